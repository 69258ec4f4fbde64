// setup.cfg: the description of one product installation, a HASH file in
// the current folder that the install wizard and the copy step read through
// gSetupCfg (setup.h).
//
//   reading        SETUP::LoadSetupCfg, and SETUP::ReadCfg, which gives a
//                  key's value and stores the key's listed default into the
//                  record when the file lacks the key (so the uninstall
//                  entry and the later steps see what was used)
//   languages      SETUP::SelectLanguageKeys: the variants of the running
//                  language (Key.en) replace their base key, the others go;
//                  Key_0 to Key_23 are joined onto Key
//   placeholders   $PROGRAM, $PROG, $FILE and $DIR in texts
//   lists          the list keys, entries at "|", fields at ";":
//                  FileTypes, StartmenuOpts, AskOverwrite, ProtectedFiles
//                  and UninstallEmail
//
// The file comes with the install medium: nothing here raises a report
// that would ask the user, whatever the file holds.
//
// Platform-neutral: no system headers.
#pragma once

#include <vector>

#include "merrow/base/hash.h"
#include "merrow/base/strings.h"

// The file, relative to the current folder.
#define SETUP_CFGFILE "setup.cfg"

// The highest n of the continuation keys Key_n.
#define SETUP_LASTCONTINUATION 23

namespace SETUP {

// ---- reading ------------------------------------------------------------------------------

// HASH::Load of SETUP_CFGFILE into cfg; FALSE (cfg unchanged) when the file
// cannot be read.
BOOL LoadSetupCfg(HASH &cfg);

// The listed default of a key (StartmenuUninstall "0", DesktopIcon "1",
// Advertise "", ...); NULL for a key without one.
const char *CfgDefault(const char *key);
// The key's value. When the record lacks the key, its listed default is
// stored and given, and a key without a default gives "" and stays absent.
STRING ReadCfg(HASH &cfg, const char *key);
// The same with a default of the caller's (stored when the key is absent).
STRING ReadCfg(HASH &cfg, const char *key, const char *fallback);
// ReadCfg read as a decimal number (empty: 0).
int ReadCfgNumber(HASH &cfg, const char *key);

// ---- language variants and continuations ---------------------------------------------------

// Step 1, on the names the record had before it: a name with "." whose last
// n characters equal the tag (ignoring case; n = the tag's length) gives
// its value to the name without them and goes; every other name with "."
// goes. Step 2, on the names after step 1: onto each name without "_" the
// values of name_0 to name_23 that exist are appended in order (a gap does
// not stop it) and those names go (a name the file repeats counts once).
// An empty tag matches no variant; a variant whose base would be empty
// goes with nothing put in its place.
void SelectLanguageKeys(HASH &cfg, const char *tag);

// ---- placeholders ---------------------------------------------------------------------------

// The values of the placeholders; NULL leaves that placeholder as it is.
struct SETUPPLACEHOLDERS {
    const char *Program = nullptr;   // $PROGRAM
    const char *Prog = nullptr;      // $PROG
    const char *File = nullptr;      // $FILE
    const char *Dir = nullptr;       // $DIR
};
// The text with the placeholders replaced, ignoring case, in one pass from
// the left ($PROGRAM before $PROG; what was put in is not looked at again).
STRING ReplacePlaceholders(const STRING &text, const SETUPPLACEHOLDERS &values);

// ---- lists ------------------------------------------------------------------------------------

// The "|" entries of a list, in order; with trim, blanks and tabs are
// removed at both ends of each entry. Empty entries are kept (the callers
// skip them as their step says).
std::vector<STRING> ListEntries(const STRING &list, int trim);
// The ";" field n of an entry; "" when it has no such field.
STRING EntryField(const STRING &entry, int n);

// A FileTypes entry: "extension;class=description;open command;icon;options".
struct SETUPFILETYPE {
    STRING Extension;
    STRING Class;
    STRING Description;   // everything after the first "=" of field 1
    STRING OpenCommand;   // relative to the install folder, or "{null}"
    STRING Icon;          // relative to the install folder
    STRING Options;
    int HasOpenCommand;   // the open command is not "{null}"
    int TextEdit;         // the options hold "{textedit}": an edit command
};
// The entries to register, in order: each entry trimmed; entries lacking
// extension, class, description, open command or icon are skipped, and so
// is one whose extension or class holds a "\" (it would name registry keys
// below another one's).
std::vector<SETUPFILETYPE> ParseFileTypes(const STRING &list);

// A StartmenuOpts entry: "name;target;arguments;iconfile:index".
struct SETUPSHORTCUT {
    STRING Name;          // may hold a sub-folder (Tools\Converter)
    STRING RawTarget;     // the target as written
    STRING Target;        // without the leading "*" and "#" characters
    STRING Arguments;
    STRING IconFile;      // field 3 up to its last ":" when a number follows it, else all of it
    int IconIndex;        // that number (0 when absent)
    int HasIcon;          // the entry has field 3
    int Desktop;          // the target begins with "*": may go on the desktop too
    int DesktopOnly;      // the target begins with "#": a desktop shortcut
    int Internet;         // the target begins with "http://" or "https://" (ignoring case)
    int OnPath;           // the target (without "*"/"#") begins with "%PATH%\"
};
// One entry (as given, not trimmed).
SETUPSHORTCUT ParseShortcut(const STRING &entry);
// The non-empty entries of the list, each trimmed, in order.
std::vector<SETUPSHORTCUT> ParseShortcuts(const STRING &list);

// An AskOverwrite entry: "member;display name".
struct SETUPASKENTRY {
    STRING Member;
    STRING Display;       // "" when the entry has none
};
// The entries with a member name, in order, not trimmed.
std::vector<SETUPASKENTRY> ParseAskOverwrite(const STRING &list);
// The name the question shows for the member: 1 and *display (the entry's
// display name, else the member) when the first entry naming the member
// (ignoring case) exists; 0 when none does.
int AskOverwriteFor(const STRING &list, const char *member, STRING *display);

// A ProtectedFiles entry: its first ";" field, a name or a pattern with
// "*" and "?".
struct SETUPPROTECTED {
    STRING Pattern;
    int Wildcard;         // the pattern holds "*" or "?"
};
// Every entry, an empty one too (it protects only an empty name).
std::vector<SETUPPROTECTED> ParseProtectedFiles(const STRING &list);

// UninstallEmail: "receiver;mail host".
struct SETUPMAILSETTING {
    STRING Receiver;
    STRING Host;
    // The setting holds ";", both parts are non-empty and neither holds a
    // control character (a line break would end an SMTP command early).
    int Valid;
};
SETUPMAILSETTING ParseUninstallEmail(const STRING &setting);

} // namespace SETUP
