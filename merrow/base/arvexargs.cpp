// Application frame, the platform-neutral half: splitting the command line,
// the processed argument list with the "commandline.ini" files, the switch
// tests, the folders and the release slots of the process-wide objects.
// Platform-neutral: no system headers.
#include "merrow/base/arvexargs.h"

#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"

// Turns the raw command line into one process-wide argument list and answers switch queries from
// it. SplitCommandLine cuts the text in place; CollectArguments puts such entries into the list,
// adds the lines of the ini files behind them and then reads two switches back out. TestArg,
// TestArgValue and GetArgValue scan the list under its lock, so they find nothing until it has
// been filled. gWorkDir and gProgramFolder must be settled before CollectArguments, which looks
// for the ini files there. The release slots are a separate callback table, filled by
// SetExitRelease and emptied by RunExitReleases.
STRING gWorkDir(".");

namespace {

STRING gProgramFolder(".");
// Static storage starts zeroed, so a slot nobody has set reads as NULL and is skipped at release
// time.
ARVEXAPP::RELEASEFN gRelease[ARVEXAPP_RELEASE_SLOTS];

// The processed arguments; created on first use, lives until the process ends.
STRINGARRAY &ArgList() {
    // A function-local static is built on the first call, so code that runs during the
    // construction of other globals can already use the list.
    static STRINGARRAY list(64);
    return list;
}

inline char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c; }

// 1 when text begins with prefix (ASCII case ignored).
int StartsWithNoCase(const char *text, const char *prefix) {
    // A text shorter than the prefix stops the loop at its terminator, which differs from the
    // prefix character there, so nothing behind the text is read. An empty prefix matches any
    // text.
    for (; *prefix; text++, prefix++)
        if (FoldChar(*text) != FoldChar(*prefix))
            return 0;
    return 1;
}

int EqualsNoCase(const char *text, const char *word) {
    // The index is within the text because the prefix test has already matched strlen(word)
    // characters.
    return StartsWithNoCase(text, word) && text[strlen(word)] == 0;
}

inline int IsSwitchChar(char c) { return c == '/' || c == '-'; }

// A missing item or one without a buffer reads as "", so callers can look at the first character
// without a test of their own.
const char *ItemText(const STRINGARRAY &list, int i) {
    const STRING *item = list.GetItem(i);
    return (item && item->Buffer) ? item->Buffer : "";
}

// 1 when text ends with suffix (ASCII case ignored).
int EndsWithNoCase(const STRING &text, const char *suffix) {
    int n = (int)strlen(suffix);
    // Without the length test the pointer below would start before the buffer.
    if (!text.Buffer || text.StrLen < n)
        return 0;
    return EqualsNoCase(text.Buffer + text.StrLen - n, suffix);
}

} // namespace

// ---- splitting the command line ----------------------------------------------------

int SplitCommandLine(char *text, char *programpath, char **argv, int slots) {
    // Three slots are the least that hold a program path, one entry with the remaining text and
    // the closing NULL.
    if (!argv || slots < 3) {
        ARVASSERTINFO(argv && slots>=3, "slots= %d", slots);
        if (argv && slots > 0)
            argv[0] = NULL;
        return 0;
    }
    int count = 0;
    if (programpath) {
        FILENAME self("<self>");
        snprintf(programpath, ARVEX_PROGRAMPATHSIZE, "%s", self.Text());
        argv[count++] = programpath;
    }
    static char empty[1] = {0};
    char *p = text ? text : empty;
    while (*p == ' ')
        p++;
    size_t len = strlen(p);
    while (len > 0 && p[len - 1] == ' ')
        p[--len] = 0;

    // Two slots stay reserved, one for the rest of the text and one for the NULL. With 4 slots and
    // no program path, "a b c d" gives "a", "b" and "c d".
    while (count < slots - 2) {
        char *separator;
        if (*p == '"') {
            // The opening quote is skipped before the search, so a token whose closing quote is
            // missing becomes the last entry without its opening quote, blanks included.
            p++;
            separator = strchr(p, '"');
        } else {
            separator = strchr(p, ' ');
        }
        if (!separator)
            break;
        argv[count++] = p;
        *separator++ = 0;
        // Runs of blanks between tokens are swallowed here, so they make no empty entries; an
        // explicit "" still makes one.
        while (*separator == ' ')
            *separator++ = 0;
        p = separator;
    }
    if (*p)
        argv[count++] = p;
    argv[count] = NULL;
    return count;
}

// ---- the argument list ---------------------------------------------------------------

void ARVEXAPP::SetArguments(int count, const char *const *args) {
    STRINGARRAY &list = ArgList();
    list.Lock();
    list.Clear();
    // A NULL args leaves the list empty, and a NULL entry becomes an empty argument so that the
    // later positions do not shift.
    for (int i = 0; i < count && args; i++) {
        STRING item(args[i] ? args[i] : "");
        item.EnsureBuffer();
        list.AddItem(item);
    }
    list.Unlock();
}

const STRINGARRAY &ARVEXAPP::GetArguments() { return ArgList(); }

STRING ARVEXAPP::LogSwitches() {
    STRING result("");
    STRINGARRAY &list = ArgList();
    list.Lock();
    for (int i = 0; i < list.GetItemCount(); i++) {
        const STRING *arg = list.GetItem(i);
        const char *a = arg && arg->Buffer ? arg->Buffer : "";
        // Matches by prefix, so longer switches that begin with LOG are collected too, each with
        // its "/" or "-" and its value, joined by single blanks.
        if ((a[0] == '/' || a[0] == '-') && strlen(a) >= 4 && StartsWithNoCase(a + 1, "LOG")) {
            if (result.Buffer && result.Buffer[0])
                result += " ";
            result += a;
        }
    }
    list.Unlock();
    return result;
}

namespace {

inline int IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline int IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

} // namespace

// Item 0 is the called name, with a leading "!" kept, and the arguments follow. "!Run(1, 'a b')"
// gives "!Run", "1" and "a b" and returns 3. The name is added even when it is empty, so only a
// NULL text returns 0.
int ARVEXAPP::ParseCall(const char *text, STRINGARRAY &out, char quote) {
    out.Clear();
    if (!text)
        return 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    const char *start = p;
    if (*p == '!')
        p++;
    while (IsNameChar(*p))
        p++;
    STRING name("");
    name.Append(start, (int)(p - start));
    out.AddItem(name);
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == '(')
        p++;
    // The arguments up to ")"; a text without it ends the list at its end.
    for (;;) {
        // Separators are skipped as a run, so "f(1,,2)" has two arguments; an empty argument has
        // to be written as a pair of quotes.
        while (IsSeparator(*p))
            p++;
        if (!*p || *p == ')')
            break;
        STRING item("");
        // Inside quotes blanks, commas and ")" are plain text. A missing closing quote lets the
        // item run to the end of the text; quote adds one more quote character, 0 adds none.
        if (*p == '\'' || *p == '"' || (quote && *p == quote)) {
            char q = *p++;
            const char *from = p;
            while (*p && *p != q)
                p++;
            item.Append(from, (int)(p - from));
            if (*p)
                p++;
        } else {
            const char *from = p;
            while (*p && !IsSeparator(*p) && *p != ')')
                p++;
            item.Append(from, (int)(p - from));
        }
        out.AddItem(item);
    }
    return out.GetItemCount();
}

void ARVEXAPP::CollectArguments(int argc, char **argv, const char *programpath, int isservice,
                                int defaultlanguage) {
    // The candidate files: "commandline.ini" and "<program>_commandline.ini",
    // beside the program and in the start folder, each existing file once.
    STRING path(programpath ? programpath : "");
    path.EnsureBuffer();
    path.Trim('R', "/.");
    STRING prefixed(".");
    // Both endings are four characters long, which is what the cut below relies on: "prog.exe"
    // leads to "prog_commandline.ini".
    if (EndsWithNoCase(path, ".exe") || EndsWithNoCase(path, ".app")) {
        FILENAME name = FILENAME(path).GetFileName();
        prefixed = name.Path.Left(name.Path.StrLen - 4);
        prefixed.Append("_commandline.ini");
    }
    STRINGARRAY files;
    AddExistingFile(files, FILENAME(gProgramFolder, "commandline.ini"));
    AddExistingFile(files, FILENAME(gProgramFolder, prefixed));
    AddExistingFile(files, FILENAME(gWorkDir, "commandline.ini"));
    AddExistingFile(files, FILENAME(gWorkDir, prefixed));

    STRINGARRAY &list = ArgList();
    // The lock is held until the whole list is built, so a switch test in another thread does not
    // see it half filled.
    list.Lock();
    list.Clear();
    // The real arguments go in first. The switch tests count matches from the front, so for match
    // 0 a command-line switch wins over the same switch in a file.
    for (int i = 0; i < argc && argv; i++) {
        const char *arg = argv[i] ? argv[i] : "";
        LogitOption(arg);
        STRING item(arg);
        item.EnsureBuffer();
        list.AddItem(item);
    }
    for (int f = 0; f < files.GetItemCount(); f++) {
        const char *file = ItemText(files, f);
        STRINGARRAY lines;
        lines.Load(FILENAME(file), 0);
        // Each line becomes one argument and is not split at blanks. "/LANG:GER" works on one
        // line, while "-LANG" needs its value on the next line.
        for (int i = 0; i < lines.GetItemCount(); i++) {
            STRING line(ItemText(lines, i));
            if (line.StrLen <= 0)
                continue;
            // A line of only blanks stays as an empty argument.
            line.Trim('B', " \t\r");
            line.EnsureBuffer();
            if (!isservice)
                LogitOption(line.Buffer);
            list.AddItem(line);
        }
        LogitPrint("ARVEXAPP processing of %s done\n", file);
    }
    LogitPrint("ARVEXAPP arguments acquired\n");
    for (int i = 0; i < list.GetItemCount(); i++)
        LogitPrint("ARVEXAPP program argument %d= '%s'\n", i, ItemText(list, i));
    list.Unlock();

    // Runs after the unlock above, since the switch tests take the list's lock themselves. The
    // value counts seconds: 3 waits 3000 ms.
    if (TestArgValue("STARTUPDELAY", 0)) {
        LogitPrint("ARVEXAPP sleeping for startupdelay\n");
        // The value comes from the command line or a file: a negative value
        // waits not at all, a huge one at most as long as a wait can last.
        long long ms = (long long)GetArgValue("STARTUPDELAY", 0).ToInt64() * 1000;
        if (ms < 0)
            ms = 0;
        if (ms > 0x7FFFFFFF)
            ms = 0x7FFFFFFF;
        OSYS::Sleep((int)ms);
    }

    STRING lang = GetArgValue("LANG", 0);
    const char *value = lang.Buffer ? lang.Buffer : "";
    // The value must match a whole word, in any case; a missing or unknown value falls back to
    // defaultlanguage.
    if (EqualsNoCase(value, "GER"))
        gLocale = 7;
    else if (EqualsNoCase(value, "ENGL"))
        gLocale = 9;
    else if (EqualsNoCase(value, "FRENCH"))
        gLocale = 12;
    else if (EqualsNoCase(value, "HUNGARIAN"))
        gLocale = 14;
    else
        gLocale = defaultlanguage;
    LogitPrint("ARVEXAPP gLocale= %d\n", gLocale);
}

// ---- switch tests ----------------------------------------------------------------------

int TestArg(const char *name) {
    if (!name) {
        ARVASSERT(name);
        return 0;
    }
    const STRINGARRAY &list = ArgList();
    int found = 0;
    list.Lock();
    for (int i = 0; i < list.GetItemCount() && !found; i++) {
        const char *arg = ItemText(list, i);
        // Whatever follows the name defeats the match, so a switch written with a value is not
        // found here.
        found = IsSwitchChar(arg[0]) && EqualsNoCase(arg + 1, name);
    }
    list.Unlock();
    LogitPrint("TestArg(\"%s\") returned %d\n", name, found);
    return found;
}

int TestArgValue(const char *name, int n) {
    if (!name) {
        ARVASSERT(name);
        return 0;
    }
    const STRINGARRAY &list = ArgList();
    size_t namelen = strlen(name);
    int matches = 0, found = 0;
    list.Lock();
    for (int i = 0; i < list.GetItemCount() && !found; i++) {
        const char *arg = ItemText(list, i);
        // The character behind the name is read only after the prefix has matched, which keeps the
        // index inside the argument. The "-" form needs the whole name, as its value is a separate
        // argument.
        int match = (arg[0] == '-' && EqualsNoCase(arg + 1, name)) ||
                    (arg[0] == '/' && StartsWithNoCase(arg + 1, name) && arg[1 + namelen] == ':');
        // matches++ compares the number of earlier matches: for n = 1 the first hit compares 0 and
        // the second compares 1 and is found.
        if (match && matches++ == n)
            found = 1;
    }
    list.Unlock();
    LogitPrint("TestArgValue(\"%s\", %d) returned %d\n", name, n, found);
    return found;
}

STRING GetArgValue(const char *name, int n) {
    STRING value("");
    if (!name) {
        ARVASSERT(name);
        return value;
    }
    const STRINGARRAY &list = ArgList();
    size_t namelen = strlen(name);
    int matches = 0;
    list.Lock();
    int count = list.GetItemCount();
    for (int i = 0; i < count; i++) {
        const char *arg = ItemText(list, i);
        // Only the prefix counts here, so the numbering can differ from TestArgValue. With
        // "/LANGX:1" before "/LANG:GER", match 0 is "X:1" here, while TestArgValue counts only the
        // second argument.
        if (!IsSwitchChar(arg[0]) || !StartsWithNoCase(arg + 1, name))
            continue;
        if (matches++ != n)
            continue;
        if (arg[0] == '/') {
            const char *rest = arg + 1 + namelen;
            if (*rest == ':')
                rest++;
            // Taken while the lock is held, because rest points into the list's own text.
            value = STRING(rest);
        } else if (i + 1 < count) {
            value = STRING(ItemText(list, i + 1));
        }
        break;
    }
    list.Unlock();
    value.EnsureBuffer();
    LogitPrint("GetArgValue(\"%s\", %d) returned %s\n", name, n, value.StrLen > 0 ? value.Buffer : "<NULL>");
    return value;
}

// ---- folders ---------------------------------------------------------------------------

STRING ARVEXAPP::StripBuildFolder(const STRING &folder) {
    STRING result(folder);
    FILENAME parent = FILENAME(folder).GetDirectory();
    // Folders are stripped only inside a source tree, recognized by one of these files in the
    // parent; elsewhere a folder that happens to be named Release is kept.
    if (!FILENAME(parent, "main.cpp").Exists() && !FILENAME(parent, "approot.cpp").Exists())
        return result;
    static const char *const kBuildFolders[] = {"\\Debug", "\\Debug2", "\\Release", "\\Release2"};
    STRING normal = FILENAME(folder).Path;
    for (const char *suffix : kBuildFolders) {
        // The backslash belongs to the suffix, so a folder such as "MyDebug" does not match.
        if (EndsWithNoCase(normal, suffix)) {
            result = normal.Left(normal.StrLen - (int)strlen(suffix));
            break;
        }
    }
    return result;
}

// The pointer leads into gProgramFolder, so it should not be kept across a call of
// SetProgramFolder.
const char *ARVEXAPP::ProgramFolder() { return gProgramFolder.Buffer ? gProgramFolder.Buffer : "."; }

void ARVEXAPP::SetProgramFolder(const char *folder) {
    gProgramFolder = STRING(folder ? folder : ".");
    gProgramFolder.EnsureBuffer();
}

// ---- release slots -----------------------------------------------------------------------

ARVEXAPP::RELEASEFN ARVEXAPP::SetExitRelease(int slot, RELEASEFN fn) {
    if (slot < 0 || slot >= ARVEXAPP_RELEASE_SLOTS) {
        ARVASSERTINFO(slot>=0 && slot<ARVEXAPP_RELEASE_SLOTS, "slot= %d", slot);
        return NULL;
    }
    // The previous function is handed back so that the caller can restore it; NULL means an empty
    // slot or a slot number out of range.
    RELEASEFN old = gRelease[slot];
    gRelease[slot] = fn;
    return old;
}

void ARVEXAPP::RunExitReleases(int first, int last) {
    for (int slot = first; slot <= last; slot++) {
        if (slot < 0 || slot >= ARVEXAPP_RELEASE_SLOTS)
            continue;
        RELEASEFN fn = gRelease[slot];
        // Cleared before the call, so a registration runs at most once, even if the function
        // itself starts another run. Slots run in ascending order, last included.
        gRelease[slot] = NULL;
        if (fn)
            fn();
    }
}
