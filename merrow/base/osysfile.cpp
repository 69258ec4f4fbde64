// File names: normalising, joining and splitting paths, the special names,
// the shell-string table and its expansion, and the operations that only
// combine the system's primitives (osysfile_win32.cpp, osysfile_posix.cpp).
// Platform-neutral: no system headers.
#include "merrow/base/osysfile.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

// ---- small text helpers -------------------------------------------------------

void SlashesToBackslashes(STRING &s) {
    if (!s.Buffer)
        return;
    for (int i = 0; i < s.StrLen; i++)
        if (s.Buffer[i] == '/')
            s.Buffer[i] = '\\';
}

// The invariant of every FILENAME: no "/" and no trailing "\".
void Normalise(STRING &s) {
    SlashesToBackslashes(s);
    if (s.Buffer)
        s.Trim('R', "\\");
}

// s := text ("" for NULL), as a STRING with a buffer. text may point into s.
void AssignText(STRING &s, const char *text) {
    STRING copy(text ? text : "");
    copy.EnsureBuffer();
    s = copy;
}

int StartsWithI(const STRING &text, const STRING &prefix) {
    if (!text.Buffer || !prefix.Buffer || prefix.StrLen <= 0 || prefix.StrLen > text.StrLen)
        return 0;
    STRING head = text.Left(prefix.StrLen);
    return head.EqualsString(prefix) ? 1 : 0;
}

// Replaces the first n characters of text by value.
void ReplaceBeginning(STRING &text, int n, const STRING &value) {
    int codepage = text.CodePage;
    STRING rest = text.Mid(n);
    STRING result(value);
    result.AppendString(rest);
    text = result;
    text.CodePage = codepage;
}

// ---- shell-string table ---------------------------------------------------------

struct SHELLENTRY {
    STRING Name;     // "%APPDATA%"; empty for a free entry
    STRING Dollar;   // "$(APPDATA)"
    STRING Value;    // the folder with its trailing "\"
};

// The table is process-wide and lives until the process ends (it is never
// emptied, so it is not destroyed at exit either). Lock guards the entries:
// the fill holds it throughout, so a thread that needs the table while
// another fills it waits until the fill is complete. The fill logs and asks
// the system while it holds the lock: code that holds the log writer's lock
// must not expand file names.
struct SHELLTABLE {
    CRITSECT Lock;
    SHELLENTRY Entry[FILENAME_SHELLSTRINGS];
    std::atomic<int> Filled{0};
    std::atomic<unsigned long> FillingThread{0};   // the thread filling now, 0 otherwise
    const SHELLSTRINGSOURCE *Source = NULL;        // NULL: the system's source
};

SHELLTABLE &Table() {
    static SHELLTABLE *table = new SHELLTABLE;
    return *table;
}

class TABLELOCK {
public:
    TABLELOCK() { Table().Lock.Enter(); }
    ~TABLELOCK() { Table().Lock.Leave(); }
};

const SHELLSTRINGSOURCE *CurrentSource() {
    TABLELOCK lock;
    const SHELLSTRINGSOURCE *source = Table().Source;
    return source ? source : FILENAME::ShellStringsSystemSource();
}

struct SHELLDEFAULT {
    const char *Name;
    int Type;   // GetSystemPath type of the folder
};

const SHELLDEFAULT kShellDefaults[] = {
    {"%USERHOME%", 6},       {"%USERPROFILE%", 6},     {"%USERDOCUMENTS%", 14}, {"%USERDESKTOP%", 8},
    {"%APPDATA%", 5},        {"%ALLUSERAPPDATA%", 13}, {"%ALLUSERPROFILE%", 12}, {"%USERPICTURES%", 7},
};

// Stores one entry and keeps the order (caller holds the lock).
void StoreShellString(const char *name, const char *value) {
    SHELLTABLE &t = Table();
    SHELLENTRY *entry = NULL;
    for (int i = 0; i < FILENAME_SHELLSTRINGS && !entry; i++)
        if (t.Entry[i].Name.IsEmpty() || strcmp(t.Entry[i].Name.Buffer, name) == 0)
            entry = &t.Entry[i];
    if (!entry)
        return; // all entries hold other names
    AssignText(entry->Name, name);
    STRING bare(name);
    bare.Trim('B', "%");
    STRING dollar("$(");
    dollar.AppendString(bare);
    dollar.Append(")");
    entry->Dollar = dollar;
    AssignText(entry->Value, value);

    // Longest value first; equal lengths keep their order.
    for (int swapped = 1; swapped;) {
        swapped = 0;
        for (int i = 0; i + 1 < FILENAME_SHELLSTRINGS; i++) {
            if (t.Entry[i].Value.StrLen < t.Entry[i + 1].Value.StrLen) {
                SHELLENTRY keep = t.Entry[i];
                t.Entry[i] = t.Entry[i + 1];
                t.Entry[i + 1] = keep;
                swapped = 1;
            }
        }
    }
}

} // namespace

// ---- construction and assignment ----------------------------------------------------

namespace {
std::atomic<unsigned int> gTempCounter{0};
}

int FILENAME::MakeTempName(STRING &out) {
    char folder[1024];
    const char *temp = OSYS::GetEnv("TEMP", folder, sizeof(folder));
    if (!temp || !temp[0])
        return 0;
    FILENAME dir;
    dir = temp;
    unsigned long pid = OSYS::GetCurrentProcessId();
    for (int tries = 0; tries < 1000; tries++) {
        unsigned int n = ++gTempCounter;
        STRING name(dir.Text());
        name.AppendPrintf("\\%lx-%x.tmp", pid, n);
        errno = 0;
        if (PathExists(name.Buffer))
            continue; // taken: the next number
        if (errno != ENOENT)
            return 0; // the folder cannot be examined
        out = name;
        return 1;
    }
    return 0;
}

FILENAME::FILENAME() { Path.EnsureBuffer(); }

FILENAME::FILENAME(const char *text) {
    Path.EnsureBuffer();
    Set(text);
}

FILENAME::FILENAME(const STRING &text) {
    Path.EnsureBuffer();
    Set(text.Buffer);
}

FILENAME::FILENAME(const FILENAME &other) : Path(other.Path) {
    Path.EnsureBuffer();
    LogitPrint("FILENAME::FILENAME returns %s\n", Text());
}

FILENAME::~FILENAME() {}

FILENAME &FILENAME::Set(const char *text) {
    if (!text) {
        ConvertSlashes();
        return *this;
    }
    STRING work(text);
    if (work.Equals("<self>")) {
        char program[1024];
        if (OSYS::GetProgramPath(program, sizeof(program)) <= 0)
            program[0] = 0;
        AssignText(work, program);
    }
    if (work.Equals("<tmp>") || work.Equals("<temp>")) {
        STRING tempname;
        const char *fname = MakeTempName(tempname) ? tempname.Buffer : NULL;
        ARVASSERT(fname);
        // Without a name the path stays empty: the placeholder is no file name.
        AssignText(work, fname);
    }
    Path = work;
    Path.EnsureBuffer();
    ExpandShellString(Path);
    ConvertSlashes();
    return *this;
}

FILENAME &FILENAME::operator=(const char *text) {
    AssignText(Path, text);
    Normalise(Path);
    return *this;
}

FILENAME &FILENAME::operator=(const STRING &text) { return operator=(text.Buffer); }

FILENAME &FILENAME::operator=(const FILENAME &other) {
    if (this != &other)
        AssignText(Path, other.Path.Buffer);
    Normalise(Path);
    return *this;
}

void FILENAME::ConvertSlashes() { SlashesToBackslashes(Path); }

void FILENAME::Join(const char *dir, const char *name) {
    Path.EnsureBuffer();
    FILENAME n;
    n.Set(name);
    if (!dir || !dir[0])
        dir = ".";
    ExpandShellString(n.Path);
    n.ConvertSlashes();
    if (n.IsAbsolute()) {
        Path = n.Path;
    } else {
        STRING folder(dir);
        Normalise(folder);
        folder.Append("\\");
        folder.AppendString(n.Path);
        Path = folder;
    }
    ExpandShellString(Path);
    ConvertSlashes();
    LogitPrint("FILENAME::FILENAME returns %s\n", Text());
}

// ---- parts of a path ------------------------------------------------------------------

int FILENAME::IsAbsolute() const {
    const char *p = Text();
    return (p[0] == '\\' || p[0] == '/' || (p[0] && p[1] == ':') || p[0] == '~') ? 1 : 0;
}

namespace {
// Position of the last separator: "\" or "/" anywhere, ":" as the second
// character, "~" as the first; -1 when there is none.
int LastSeparator(const char *p, int len) {
    for (int n = len - 1; n >= 0; n--) {
        char c = p[n];
        if (c == '\\' || c == '/' || (n == 1 && c == ':') || (n == 0 && c == '~'))
            return n;
    }
    return -1;
}
} // namespace

FILENAME FILENAME::GetDirectory() const {
    FILENAME result;
    int n = LastSeparator(Text(), Path.Buffer ? Path.StrLen : 0);
    if (n >= 0)
        result = Path.Left(n + 1);
    else
        result = ".";
    return result;
}

FILENAME FILENAME::GetFileName() const {
    FILENAME result;
    int n = LastSeparator(Text(), Path.Buffer ? Path.StrLen : 0);
    STRING name = n >= 0 ? Path.Mid(n + 1) : STRING(Text());
    name.Trim('L', "\\");
    result = name;
    return result;
}

// ---- operations built on the system's primitives ------------------------------------

int FILENAME::Exists() const {
    errno = 0;
    if (PathExists(Text()))
        return 1;
    int error = errno;
    LogitPrint("FILENAME::Exists '%s' returns %s\n", Text(), strerror(error));
    errno = error;
    return 0;
}

int FileExists(const char *text) { return FILENAME(text).Exists(); }

int FILENAME::IsDirectory() const {
    unsigned int attributes = GetAttributes();
    return (attributes != FILENAME_NOATTRIBUTES && (attributes & FILENAME_ATTR_DIRECTORY)) ? 1 : 0;
}

int FILENAME::IsFile() const { return (Exists() && !IsDirectory()) ? 1 : 0; }

int FILENAME::SetHidden(int hidden) const {
    unsigned int attributes = GetAttributes();
    if (attributes == FILENAME_NOATTRIBUTES)
        return 0;
    unsigned int changed = hidden ? (attributes | FILENAME_ATTR_HIDDEN) : (attributes & ~FILENAME_ATTR_HIDDEN);
    // "Normal" is valid only alone.
    if (changed & ~FILENAME_ATTR_NORMAL)
        changed &= ~FILENAME_ATTR_NORMAL;
    else
        changed = FILENAME_ATTR_NORMAL;
    return SetAttributes(changed);
}

int FILENAME::Copy(const FILENAME &dest, int overwrite) const {
    if (!overwrite && dest.Exists())
        return 0;
    // Opening the destination empties it: were it the source, the source
    // would be lost.
    if (IsSameFile(*this, dest)) {
        LogitPrint("FILENAME::Copy %s to %s refused: the same file\n", Text(), dest.Text());
        return 0;
    }
    FILE *in = OpenStream(Text(), "rb", FILENAME_SHARE_DENYNO);
    // Without a source the destination is left alone.
    FILE *out = in ? OpenStream(dest.Text(), "wb", FILENAME_SHARE_DENYNO) : NULL;
    int result = 0;
    if (in && out) {
        char block[4096];
        size_t got, put;
        do {
            got = fread(block, 1, sizeof(block), in);
            put = got ? fwrite(block, 1, got, out) : 0;
        } while (got == sizeof(block) && put == sizeof(block));
        // A short read that was an error is no end of file.
        result = (got == put && !ferror(in)) ? 1 : 0;
    }
    if (in)
        fclose(in);
    // Data still buffered is written by the close: a failed close is a failed copy.
    if (out && fclose(out) != 0)
        result = 0;
    return result;
}

int FILENAME::Move(const FILENAME &dest, int overwrite) const {
    LogitPrint("FILENAME::Move %s to %s overwrite= %d\n", Text(), dest.Text(), overwrite);
    int existed = dest.Exists();
    unsigned long long size = GetSize();
    int copied = size != FILENAME_NOSIZE && Copy(dest, overwrite);
    // The copy counts only when it holds every byte of the source.
    if (copied && dest.GetSize() != size) {
        LogitPrint("FILENAME::Move the copy of %s is incomplete\n", Text());
        copied = 0;
    }
    if (!copied) {
        // A destination this move made is no copy of anything: it goes again.
        if (!existed && dest.Exists() && !IsSameFile(*this, dest))
            dest.Delete();
        LogitPrint("FILENAME::Move %s not moved\n", Text());
        return 0;
    }
    int deleted = Delete();
    LogitPrint("FILENAME::Move %s returns %d\n", Text(), deleted);
    return deleted;
}

int FILENAME::IsOnNetwork() const {
    LogitPrint("FILENAME::IsOnNetwork file= %s\n", Text());
    int result = 0;
    FILENAME fullname;
    // An empty path names no file and so no drive: not on a network.
    if (NotEmpty()) {
        fullname = GetFullName();
        const char *f = fullname.Text();
        if (fullname.IsEmpty()) {
            ARVASSERT(fullname.NotEmpty());
        } else if (f[1] == ':' && f[2] == '\\') {
            char root[4] = {f[0], ':', '\\', 0};
            int rc = DriveTypeOf(root);
            // A drive letter that names no drive comes from the path, not from
            // a fault of the program: logged, and not on a network.
            if (rc == 0 || rc == 1)
                LogitPrint("FILENAME::IsOnNetwork drive %s has type %d\n", root, rc);
            result = rc == 4 ? 1 : 0;
        }
    }
    LogitPrint("FILENAME::IsOnNetwork fullname %s returns %d\n", fullname.Text(), result);
    return result;
}

FILE *FILENAME::fsopen(const FILENAME &path, const char *mode, int share) {
    const char *modetext = mode ? mode : "<NULL>";
    LogitPrint("FILENAME::fsopen(%s, %s, %d)\n", path.Text(), modetext, share);
    FILE *f = NULL;
    if (mode) {
        int code = share;
        if (share == FILENAME_SHARE_AUTO) {
            int reads = strchr(mode, 'r') != NULL;
            if (strchr(mode, 'w') || strchr(mode, 'a') || (reads && strchr(mode, '+')))
                code = FILENAME_SHARE_DENYRW;
            else if (reads)
                code = FILENAME_SHARE_DENYWR;
            else
                code = 0;
        }
        f = OpenStream(path.Text(), mode, code);
        if (f && strchr(mode, 'a'))
            fseek(f, 0, SEEK_END);
    }
    LogitPrint("FILENAME::fsopen(%s, %s, %d) returns f= %p, fd= %d\n", path.Text(), modetext, share, (void *)f,
               f ? fileno(f) : -1);
    return f;
}

// ---- shell strings ------------------------------------------------------------------------

int FILENAME::ShellStringSet(const char *name, const char *value) {
    if (!name)
        name = "";
    if (!value)
        value = "";
    LogitPrint("FILENAME::ShellStringSet %s %s\n", name, value);
    ShellStringsInit();
    TABLELOCK lock;
    StoreShellString(name, value);
    return 1;
}

int FILENAME::ShellStringsInit() {
    SHELLTABLE &t = Table();
    if (t.Filled.load(std::memory_order_acquire))
        return 0;
    unsigned long self = OSYS::GetCurrentThreadId();
    // The fill's own definitions come back here.
    if (t.FillingThread.load(std::memory_order_acquire) == self)
        return 0;
    TABLELOCK lock;
    if (t.Filled.load(std::memory_order_acquire))
        return 0; // filled by another thread while this one waited
    t.FillingThread.store(self, std::memory_order_release);
    LogitPrint("FILENAME::ShellStringsInit\n");
    const SHELLSTRINGSOURCE *source = t.Source ? t.Source : ShellStringsSystemSource();
    for (const SHELLDEFAULT &d : kShellDefaults) {
        STRING value;
        if (source && source->SystemPath)
            source->SystemPath(value, d.Type);
        ShellStringSet(d.Name, value.Buffer);
    }
    t.Filled.store(1, std::memory_order_release);
    t.FillingThread.store(0, std::memory_order_release);
    LogitPrint("FILENAME::ShellStringsInit done\n");
    return 1;
}

STRING &FILENAME::ExpandShellString(STRING &text) {
    if (text.NotEmpty()) {
        char first = text.Buffer[0];
        int names = text.iPos("%USERNAME%") >= 0 || text.iPos("%COMPUTERNAME%") >= 0;
        if (first == '%' || first == '~' || first == '$' || names) {
            STRING before(text);
            ShellStringsInit();
            SlashesToBackslashes(text);
            if (text.StrLen >= 2 && text.Buffer[0] == '~' && text.Buffer[1] == '\\')
                ReplaceBeginning(text, 1, STRING("%USERHOME%"));

            const SHELLSTRINGSOURCE *source = CurrentSource();
            if (text.iPos("%USERNAME%") >= 0) {
                STRING user;
                if (source && source->UserName)
                    source->UserName(user);
                text.Replace("%USERNAME%", user.Buffer ? user.Buffer : "", FALSE);
            }
            if (text.iPos("%COMPUTERNAME%") >= 0) {
                STRING computer;
                if (source && source->ComputerName)
                    source->ComputerName(computer);
                text.Replace("%COMPUTERNAME%", computer.Buffer ? computer.Buffer : "<N/A>", FALSE);
            }

            {
                TABLELOCK lock;
                SHELLTABLE &t = Table();
                for (int i = 0; i < FILENAME_SHELLSTRINGS; i++) {
                    const SHELLENTRY &e = t.Entry[i];
                    if (e.Name.IsEmpty() || e.Value.IsEmpty())
                        continue;
                    STRING v(e.Value);
                    v.Trim('R', "\\/");
                    if (StartsWithI(text, e.Name))
                        ReplaceBeginning(text, e.Name.StrLen, v);
                    if (StartsWithI(text, e.Dollar))
                        ReplaceBeginning(text, e.Dollar.StrLen, v);
                }
            }
            LogitPrint("FILENAME::ExpandShellString %s -> %s\n", before.Buffer, text.Buffer ? text.Buffer : "");
        }
    }
    Normalise(text);
    return text;
}

int FILENAME::ShellStringGet(int index, STRING &name, STRING &value) {
    if (index < 0 || index >= FILENAME_SHELLSTRINGS)
        return 0;
    TABLELOCK lock;
    const SHELLENTRY &e = Table().Entry[index];
    if (e.Name.IsEmpty())
        return 0;
    name = e.Name;
    value = e.Value;
    return 1;
}

void FILENAME::ShellStringsUseSource(const SHELLSTRINGSOURCE *source) {
    TABLELOCK lock;
    SHELLTABLE &t = Table();
    for (SHELLENTRY &e : t.Entry) {
        AssignText(e.Name, "");
        AssignText(e.Dollar, "");
        AssignText(e.Value, "");
    }
    t.Source = source;
    t.Filled.store(0, std::memory_order_release);
}
