// The setup program's side of archive extraction (platform-neutral, also
// native): the member table that a listing fills, the vetting of member
// names, the ProtectedFiles and AskOverwrite decisions and the question's
// text. UNZIPPER (unzipper.h) runs the extraction library around these.
//
// Member names are used as paths by setup itself (the dummy.tmp deletion,
// the uninstall's file list), so an archive holding a name that could leave
// the install folder is refused as a whole: nothing of it is extracted.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "merrow/base/strings.h"

// Limits of one archive: members, and name length (a name of
// UNZIP_NAMESIZE characters or more refuses the archive). Buffers handed to
// UNZIPPER::First/Next hold UNZIP_NAMESIZE bytes.
#define UNZIP_MAXMEMBERS 65535
#define UNZIP_NAMESIZE   260

// The process-wide member table of the last listing: names in archive
// order with "/" as separator, their uncompressed sizes and the sum.
extern std::vector<std::string> gUnzipNames;
extern std::vector<uint64_t> gUnzipSizes;
extern int64_t gUnzipTotal;

namespace UNZIPGUARD {

// Every "\" of the text turned into "/".
std::string Slashes(const char *text);

// "" when the member name (its "\" already "/") may be extracted below a
// destination folder, else why not: an empty name, an absolute one, a
// drive letter or any ":" (also alternate data streams), a ".." part, a
// control character, "*" or "?" (no Windows file name; the listing shows
// unprintable bytes as "?"), or UNZIP_NAMESIZE characters or more.
std::string VetName(const std::string &name);

// Collects one listing into the member table. Clear() empties the table;
// Add() takes the next member as the library reported it, "\" turned into
// "/" here; the first refused member or one member too many fails the
// listing for good (Failed, Reason) and Finish() then leaves the table
// empty.
class LISTING {
public:
    LISTING();
    void Add(const char *name, uint64_t size);
    // 1 when the listing stands (the library reported success and no
    // member was refused); the table is empty otherwise.
    int Finish(int libraryresult);
    int Failed;
    std::string Reason;
};

// The library's wildcard matcher ("*" any run, "*" crossing "/" too, "?"
// one character, "[...]" sets), ignoring case.
int WildMatch(const char *name, const char *pattern);

// The member as a pattern for the library's file selection that matches
// exactly this name ("[" written as the set "[[]").
std::string ExactPattern(const std::string &member);

// The ProtectedFiles decision: 1 when an entry's first ";" field matches
// the member (the wildcard matcher when it holds "*" or "?", otherwise the
// same text ignoring case; both with "\" as "/") and exists(path) says the
// file at destination + "\" + member exists.
int IsProtected(const STRING &list, const char *member, const std::string &destination,
                const std::function<int(const std::string &)> &exists);

// The file a member becomes: destination, "\" unless it ends with "\" or
// "/", the member.
std::string TargetPath(const std::string &destination, const std::string &member);

// The AskOverwrite decision for a member: 1 when an entry's first ";"
// field equals it (ignoring case, "\" as "/"), with *display the entry's
// second field, else the member's own name.
int AskFor(const STRING &list, const char *member, std::string *display);

// The question's text: the first "%s" of the format becomes the name;
// every other "%" stays as it is.
std::string AskText(const char *format, const char *name);

// The folders to create before an extraction into destination: every
// leading part ending just before a "\" or "/", except the empty one, the
// drive ("C:") and the parts of a UNC server name ("\\server"); the
// destination itself is not among them.
std::vector<std::string> ParentFolders(const std::string &destination);

} // namespace UNZIPGUARD
