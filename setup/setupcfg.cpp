// setup.cfg: reading with defaults, language variants, continuations,
// placeholders and the list layouts (setupcfg.h).
#include "setup/setupcfg.h"

#include <string.h>

namespace SETUP {

namespace {

// The keys with a listed default; the other keys read as "" and stay absent.
const struct {
    // CfgDefault compares a key with these names over their whole length, ignoring case, and takes
    // the first row that fits.
    const char *Key;
    const char *Default;
} kDefaults[] = {
    {"Advertise", ""},
    {"AskOverwrite", ""},
    {"ProtectedFiles", ""},
    {"StartmenuUninstall", "0"},
    {"DesktopIcon", "1"},
    {"NoCopyComplete", "0"},
    {"NoFinalPopup", "0"},
    {"InstallSkipInstallType", "0"},
    {"InstallSkipLicense", "0"},
    {"InstallSkipInstallDir", "0"},
    {"InstallSkipCopyComplete", "0"},
    {"InstallSkipStartMenu", "0"},
    {"InstallSkipAdvertise", "0"},
};

// Changes only "A" to "Z", whatever the locale. Bytes above 0x7F come back as they are.
int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// len bytes at text equal word, ignoring the case of ASCII letters.
int SameNoCase(const char *text, int len, const char *word) {
    // Only the first n bytes are compared, so this is a prefix test: "$PROGRAM" also matches the
    // word "$PROG". A caller that needs equality compares the lengths too, as CfgDefault and
    // AskOverwriteFor do.
    int n = (int)strlen(word);
    if (len < n)
        return 0;
    for (int i = 0; i < n; i++)
        if (Lower((unsigned char)text[i]) != Lower((unsigned char)word[i]))
            return 0;
    return 1;
}

STRING Bytes(const char *text, int len) {
    STRING s;
    s.Make(len > 0 ? len : 0, text);
    s.EnsureBuffer();
    return s;
}

// Data and Length turn a string without a buffer into "" and 0, so the scanning loops need no test
// for NULL.
const char *Data(const STRING &s) { return s.Buffer ? s.Buffer : ""; }
int Length(const STRING &s) { return s.Buffer && s.StrLen > 0 ? s.StrLen : 0; }

// The pieces of text between the separators (every byte counts, zero bytes
// included): one more piece than separators.
std::vector<STRING> Split(const STRING &text, char separator) {
    std::vector<STRING> pieces;
    const char *p = Data(text);
    int len = Length(text), start = 0;
    // The loop runs one step past the last byte so that the final piece is stored too; i == len is
    // tested first, so p[len] is not read. "a;;b" gives "a", "" and "b", and an empty text gives
    // one empty piece.
    for (int i = 0; i <= len; i++) {
        if (i == len || p[i] == separator) {
            pieces.push_back(Bytes(p + start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

STRING TrimBlanks(const STRING &text) {
    const char *p = Data(text);
    int first = 0, last = Length(text);
    while (first < last && (p[first] == ' ' || p[first] == '\t'))
        first++;
    // Stopping at first keeps the length from going negative: a text of blanks alone ends with
    // last == first and gives "".
    while (last > first && (p[last - 1] == ' ' || p[last - 1] == '\t'))
        last--;
    return Bytes(p + first, last - first);
}

// The length is tested first, so memchr gets no NULL buffer, and a zero byte inside the text does
// not end the search.
int HasByte(const STRING &text, char c) { return Length(text) && memchr(text.Buffer, c, (size_t)text.StrLen) != NULL; }

int BeginsNoCase(const STRING &text, const char *word) { return SameNoCase(Data(text), Length(text), word); }

int ContainsNoCase(const STRING &text, const char *word) {
    int len = Length(text), n = (int)strlen(word);
    for (int i = 0; i + n <= len; i++)
        if (SameNoCase(text.Buffer + i, len - i, word))
            return 1;
    return 0;
}

} // namespace

// ---- reading ------------------------------------------------------------------------------

BOOL LoadSetupCfg(HASH &cfg) { return cfg.Load(FILENAME(SETUP_CFGFILE)); }

const char *CfgDefault(const char *key) {
    if (!key)
        return NULL;
    // The prefix test needs the equal length beside it, or "DesktopIconX" would get the default of
    // "DesktopIcon".
    for (const auto &d : kDefaults)
        if (SameNoCase(key, (int)strlen(key), d.Key) && strlen(key) == strlen(d.Key))
            return d.Default;
    return NULL;
}

// A listed default of "" is still a pointer, so it is stored; a key that is not listed passes
// NULL, which stores nothing.
STRING ReadCfg(HASH &cfg, const char *key) { return ReadCfg(cfg, key, CfgDefault(key)); }

STRING ReadCfg(HASH &cfg, const char *key, const char *fallback) {
    // A key that is present with an empty value counts as found: it gives "" and not the default.
    int i = cfg.Find(key);
    if (i >= 0) {
        STRING value(*cfg.GetValueAt(i));
        value.EnsureBuffer();
        return value;
    }
    STRING value(fallback ? fallback : "");
    value.EnsureBuffer();
    // A name the record cannot hold still gets the fallback as its result, but is not stored.
    if (fallback && HASH::IsValidName(key))
        cfg[key] = value;
    return value;
}

int ReadCfgNumber(HASH &cfg, const char *key) { return ReadCfg(cfg, key).ToInt(); }

// ---- language variants and continuations ---------------------------------------------------

void SelectLanguageKeys(HASH &cfg, const char *tag) {
    // The tag is cut off by its length, so it has to carry the dot itself: ".en" (n = 3) turns
    // "AppName.en" into "AppName", while "en" would leave "AppName.".
    int n = tag ? (int)strlen(tag) : 0;
    // Step 1 on the names as they were.
    STRINGARRAY before = cfg.GetKeys();
    for (int k = 0; k < before.ItemCount; k++) {
        STRING name(*before.GetItem(k));
        int len = Length(name);
        if (!HasByte(name, '.') || cfg.Find(name.Buffer) < 0)
            continue;
        // Read before the delete, which takes away the entry it comes from.
        STRING value(*cfg.Get(name.Buffer));
        cfg.Delete(name.Buffer);
        // An empty tag matches no variant: every dotted name goes.
        if (n == 0 || len <= n || !SameNoCase(name.Buffer + len - n, n, tag))
            continue;
        STRING base = Bytes(name.Buffer, len - n);
        // A base the record cannot hold (a variant named by the tag alone)
        // is dropped with its variant.
        if (HASH::IsValidName(base.Buffer) && base.StrLen > 0 && !memchr(base.Buffer, 0, (size_t)base.StrLen))
            cfg[base.Buffer] = value;
    }
    // Step 2 on the names after step 1.
    STRINGARRAY after = cfg.GetKeys();
    for (int k = 0; k < after.ItemCount; k++) {
        STRING name(*after.GetItem(k));
        // A continuation needs its base in the record: with "Text_0" but no "Text", "Text_0" stays
        // as it is. A base that has "_" in its own name is not joined either.
        if (HasByte(name, '_') || cfg.Find(name.Buffer) < 0)
            continue;
        // With Text = "x", Text_0 = "a" and Text_2 = "b", Text becomes "xab". The numbers are
        // built without leading zeros, so "Text_05" is not found and stays.
        for (int i = 0; i <= SETUP_LASTCONTINUATION; i++) {
            STRING part(name);
            part.AppendPrintf("_%d", i);
            int at = cfg.Find(part.Buffer);
            if (at < 0)
                continue;
            STRING value(*cfg.GetValueAt(at));
            // A name the file repeats: the first value counts, every copy goes.
            while (cfg.Delete(part.Buffer))
                ;
            cfg[name.Buffer].AppendString(value);
        }
    }
}

// ---- placeholders ---------------------------------------------------------------------------

STRING ReplacePlaceholders(const STRING &text, const SETUPPLACEHOLDERS &values) {
    // Longest first: $PROGRAM before $PROG.
    const struct {
        const char *Word;
        const char *Value;
    } placeholders[] = {
        {"$PROGRAM", values.Program}, {"$PROG", values.Prog}, {"$FILE", values.File}, {"$DIR", values.Dir}};
    STRING out("");
    const char *p = Data(text);
    int len = Length(text), i = 0;
    while (i < len) {
        int matched = 0;
        if (p[i] == '$') {
            for (const auto &ph : placeholders) {
                // A prefix match is enough, with no check for the end of a word: "$DIRECTORY"
                // becomes the value of $DIR followed by "ECTORY".
                if (!SameNoCase(p + i, len - i, ph.Word))
                    continue;
                int wordlen = (int)strlen(ph.Word);
                // Without a value the word is copied from the text in its own spelling and passed
                // over whole. So "$PROGRAM" without a value is not tried again as "$PROG".
                if (ph.Value)
                    out.Append(ph.Value);
                else
                    out.Append(p + i, wordlen);
                i += wordlen;
                matched = 1;
                break;
            }
        }
        // Any other byte, a "$" that begins no placeholder included, is copied alone.
        if (!matched)
            out.AppendChar(p[i++]);
    }
    return out;
}

// ---- lists ------------------------------------------------------------------------------------

std::vector<STRING> ListEntries(const STRING &list, int trim) {
    std::vector<STRING> entries;
    // Split would give one empty piece here; an empty list has to give no entries at all.
    if (!Length(list))
        return entries;
    for (const STRING &entry : Split(list, '|'))
        entries.push_back(trim ? TrimBlanks(entry) : entry);
    return entries;
}

STRING EntryField(const STRING &entry, int n) {
    // The entry is split anew on each call. A missing field and an empty one both give "", so
    // ParseShortcut counts the fields itself for HasIcon.
    std::vector<STRING> fields = Split(entry, ';');
    if (n < 0 || n >= (int)fields.size())
        return STRING("");
    return fields[(size_t)n];
}

std::vector<SETUPFILETYPE> ParseFileTypes(const STRING &list) {
    std::vector<SETUPFILETYPE> types;
    for (const STRING &entry : ListEntries(list, 1)) {
        SETUPFILETYPE t;
        t.Extension = EntryField(entry, 0);
        STRING classfield = EntryField(entry, 1);
        const char *eq = Length(classfield) ? (const char *)memchr(classfield.Buffer, '=', (size_t)classfield.StrLen) : NULL;
        // Only the first "=" divides: "Doc=A=B" gives the class "Doc" and the description "A=B".
        // Without "=" the description is empty, and the test below skips the entry.
        if (eq) {
            int at = (int)(eq - classfield.Buffer);
            t.Class = Bytes(classfield.Buffer, at);
            t.Description = Bytes(eq + 1, classfield.StrLen - at - 1);
        } else {
            t.Class = classfield;
            t.Description = STRING("");
        }
        t.OpenCommand = EntryField(entry, 2);
        t.Icon = EntryField(entry, 3);
        t.Options = EntryField(entry, 4);
        // Options may be empty. "{null}" is a non-empty open command, so such an entry passes and
        // is marked by HasOpenCommand.
        if (!Length(t.Extension) || !Length(t.Class) || !Length(t.Description) || !Length(t.OpenCommand) ||
            !Length(t.Icon))
            continue;
        if (HasByte(t.Extension, '\\') || HasByte(t.Class, '\\'))
            continue;
        t.HasOpenCommand = t.OpenCommand.Equals("{null}") ? 0 : 1;
        t.TextEdit = ContainsNoCase(t.Options, "{textedit}");
        types.push_back(t);
    }
    return types;
}

SETUPSHORTCUT ParseShortcut(const STRING &entry) {
    SETUPSHORTCUT s;
    std::vector<STRING> fields = Split(entry, ';');
    s.Name = EntryField(entry, 0);
    s.RawTarget = EntryField(entry, 1);
    s.Arguments = EntryField(entry, 2);
    s.HasIcon = fields.size() > 3 ? 1 : 0;
    s.IconIndex = 0;
    STRING icon = EntryField(entry, 3);
    // The whole field is the file unless the number check below succeeds.
    s.IconFile = icon;
    // The index follows the last ":" when it is a number; else the whole
    // field is the file (a path with a drive letter keeps its ":").
    int len = Length(icon), colon = -1;
    for (int i = 0; i < len; i++)
        if (icon.Buffer[i] == ':')
            colon = i;
    if (colon >= 0) {
        // "app.exe:2" gives the file "app.exe" and index 2. In "C:\a.ico" letters follow the
        // colon, so the field stays whole, as it does when nothing follows the colon. A minus
        // counts only directly after the colon; blanks are allowed.
        int digits = 0, number = 1;
        for (int i = colon + 1; i < len; i++) {
            char c = icon.Buffer[i];
            if (c >= '0' && c <= '9')
                digits++;
            else if (!(c == '-' && i == colon + 1) && c != ' ')
                number = 0;
        }
        // At most nine digits, so the number fits a 32-bit int.
        if (number && digits && digits < 10) {
            s.IconFile = Bytes(icon.Buffer, colon);
            s.IconIndex = Bytes(icon.Buffer + colon + 1, len - colon - 1).ToInt();
        }
    }
    const char *t = Data(s.RawTarget);
    int tlen = Length(s.RawTarget), skip = 0;
    // Only the first character sets a flag, while the loop below removes any run of both: "*#x"
    // sets Desktop alone and leaves the target "x".
    s.Desktop = tlen && t[0] == '*';
    s.DesktopOnly = tlen && t[0] == '#';
    while (skip < tlen && (t[skip] == '*' || t[skip] == '#'))
        skip++;
    s.Target = Bytes(t + skip, tlen - skip);
    s.Internet = BeginsNoCase(s.Target, "http://") || BeginsNoCase(s.Target, "https://");
    s.OnPath = BeginsNoCase(s.Target, "%PATH%\\");
    return s;
}

std::vector<SETUPSHORTCUT> ParseShortcuts(const STRING &list) {
    std::vector<SETUPSHORTCUT> shortcuts;
    for (const STRING &entry : ListEntries(list, 1))
        if (Length(entry))
            shortcuts.push_back(ParseShortcut(entry));
    return shortcuts;
}

std::vector<SETUPASKENTRY> ParseAskOverwrite(const STRING &list) {
    std::vector<SETUPASKENTRY> entries;
    // The entries are not trimmed, so blanks belong to the member name: in "a.ini| b.ini" the
    // second member is " b.ini", which does not match "b.ini".
    for (const STRING &entry : ListEntries(list, 0)) {
        SETUPASKENTRY e;
        e.Member = EntryField(entry, 0);
        e.Display = EntryField(entry, 1);
        if (Length(e.Member))
            entries.push_back(e);
    }
    return entries;
}

int AskOverwriteFor(const STRING &list, const char *member, STRING *display) {
    if (!member)
        return 0;
    for (const SETUPASKENTRY &e : ParseAskOverwrite(list)) {
        // The equal lengths turn the prefix test into a full comparison. The parser drops entries
        // without a member, so an empty member name matches nothing.
        if (Length(e.Member) != (int)strlen(member) || !SameNoCase(e.Member.Buffer, e.Member.StrLen, member))
            continue;
        // The caller may pass NULL when only the answer matters; without a match *display stays
        // untouched.
        if (display)
            *display = Length(e.Display) ? e.Display : e.Member;
        return 1;
    }
    return 0;
}

std::vector<SETUPPROTECTED> ParseProtectedFiles(const STRING &list) {
    std::vector<SETUPPROTECTED> patterns;
    // An empty list gives no patterns, but "a|" gives two, the second one empty.
    for (const STRING &entry : ListEntries(list, 0)) {
        SETUPPROTECTED p;
        p.Pattern = EntryField(entry, 0);
        p.Wildcard = HasByte(p.Pattern, '*') || HasByte(p.Pattern, '?');
        patterns.push_back(p);
    }
    return patterns;
}

SETUPMAILSETTING ParseUninstallEmail(const STRING &setting) {
    SETUPMAILSETTING m;
    // Both parts are filled in even when the setting is refused, so a caller has to look at Valid
    // before using them. Fields after the second are ignored.
    m.Receiver = EntryField(setting, 0);
    m.Host = EntryField(setting, 1);
    m.Valid = HasByte(setting, ';') && Length(m.Receiver) && Length(m.Host);
    for (const STRING *part : {&m.Receiver, &m.Host})
        for (int i = 0; i < Length(*part); i++) {
            // Unsigned, so that bytes above 0x7F do not turn negative and count as control
            // characters.
            unsigned char c = (unsigned char)part->Buffer[i];
            if (c < 0x20 || c == 0x7F)
                m.Valid = 0;
        }
    return m;
}

} // namespace SETUP
