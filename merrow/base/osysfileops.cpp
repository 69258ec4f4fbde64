// File names, the service program's additions: the status and times of a
// file, folder listings in the manner of opendir, the writable test, moving
// into a folder, relative paths, invalid characters, environment references
// and the shell-string form of a path. The system's side is SystemStat and
// SystemSetTimes (osysfile_win32.cpp, osysfile_posix.cpp).
//
// Platform-neutral: no system headers.
#include "merrow/base/osysfile.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysdir.h"

// ---- status and times --------------------------------------------------------------------

int FILENAME::Stat() {
    // The result is built in a local and zeroed again on failure, so Status keeps no times from an
    // earlier call. HasChanged relies on this: two failed lookups in a row compare as equal.
    FILENAMESTAT st;
    memset(&st, 0, sizeof(st));
    st.Valid = IsEmpty() ? 0 : SystemStat(Text(), &st);
    if (!st.Valid)
        memset(&st, 0, sizeof(st));
    Status = st;
    return st.Valid;
}

int FILENAME::HasChanged() {
    // The old status must be copied before Stat overwrites it. A file that appears or vanishes
    // counts as changed through Valid. Because Status is refreshed here, a second call reports 0
    // until the file changes again.
    FILENAMESTAT before = Status;
    Stat();
    return (before.Valid != Status.Valid || before.Modified != Status.Modified) ? 1 : 0;
}

int FILENAME::GetModifiedTime(OSYSDATETIME *out) const {
    FILENAMESTAT st;
    memset(&st, 0, sizeof(st));
    // Asks the system afresh and leaves Status alone, so calling this does not disturb HasChanged.
    if (IsEmpty() || !SystemStat(Text(), &st))
        return 0;
    OSYSDATETIME record = OSYS::TimeToRecord(st.Modified);
    if (out)
        *out = record;
    // A Year of 0 marks a time without a usable record; out has been written by then, but the call
    // still reports failure.
    return record.Year != 0 ? 1 : 0;
}

int FILENAME::GetModifiedTimeText(STRING &out) const {
    OSYSDATETIME t;
    if (!GetModifiedTime(&t))
        return 0;
    char buffer[64];
    SafeSnprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                 t.Second);
    out = STRING(buffer);
    return 1;
}

int FILENAME::SetModifiedTime(const OSYSDATETIME &local) const {
    long long modified = OSYS::RecordToTime(local);
    // SystemSetTimes takes both times, so the current access time is read first and handed back
    // with the new modification time. A name that cannot be looked up fails here, before anything
    // is set.
    FILENAMESTAT st;
    memset(&st, 0, sizeof(st));
    if (modified < 0 || IsEmpty() || !SystemStat(Text(), &st))
        return 0;
    return SystemSetTimes(Text(), st.Accessed, modified);
}

int FILENAME::SetTimes(long long accessed, long long modified) const {
    if (IsEmpty())
        return 0;
    return SystemSetTimes(Text(), accessed, modified);
}

// ---- folder listings ------------------------------------------------------------------------

struct FILENAMEDIR {
    // Owned by the handle: made with new in OpenDirectory and deleted in CloseDirectory.
    FILEFINDER *Finder;
    int First;                  // the finder's first entry is still to be given
    // ReadDirectory returns a pointer to this one entry, so the next read overwrites it and
    // CloseDirectory frees it. Callers copy what they want to keep.
    FILENAMEDIRENTRY Entry;
};

FILENAMEDIR *FILENAME::OpenDirectory(const FILENAME &folder) {
    FILENAMESTAT st;
    memset(&st, 0, sizeof(st));
    // Any failed lookup is reported as ENOENT, whatever its cause; a name that exists but is no
    // folder gives ENOTDIR below.
    if (folder.IsEmpty() || !SystemStat(folder.Text(), &st)) {
        errno = ENOENT;
        return NULL;
    }
    if (!(st.Attributes & FILENAME_ATTR_DIRECTORY)) {
        errno = ENOTDIR;
        return NULL;
    }
    FILENAMEDIR *dir = (FILENAMEDIR *)calloc(1, sizeof(FILENAMEDIR));
    if (!dir) {
        errno = ENOMEM;
        return NULL;
    }
    STRING pattern(folder.Text());
    pattern.Append("\\*");
    FILENAME p;
    p = pattern;
    // Constructing the finder already performs the first search, with its result in Found. First
    // tells ReadDirectory to use that result before it calls Next; otherwise the first entry would
    // be lost.
    dir->Finder = new FILEFINDER(p);
    dir->First = 1;
    errno = 0;
    return dir;
}

FILENAMEDIRENTRY *FILENAME::ReadDirectory(FILENAMEDIR *dir) {
    if (!dir || !dir->Finder) {
        errno = EBADF;
        return NULL;
    }
    // First is cleared whether or not something was found, so each later call moves the finder on.
    int found = dir->First ? (int)dir->Finder->Found : dir->Finder->Next();
    dir->First = 0;
    if (!found || dir->Finder->CurrentName.IsEmpty()) {
        // NULL with errno 0 means the end of the listing, NULL with EBADF an unusable handle.
        errno = 0;
        return NULL;
    }
    FILENAMEDIRENTRY &e = dir->Entry;
    memset(&e, 0, sizeof(e));
    SafeSnprintf(e.Name, sizeof(e.Name), "%s", dir->Finder->CurrentName.Text());
    e.Attributes = dir->Finder->GetAttributes();
    FILENAMESTAT st;
    memset(&st, 0, sizeof(st));
    // An entry whose status cannot be read, for example because it was just deleted, is still
    // returned, with Modified left at 0.
    if (SystemStat(dir->Finder->CurrentFullName.Text(), &st))
        e.Modified = st.Modified;
    errno = 0;
    return &e;
}

int FILENAME::CloseDirectory(FILENAMEDIR *dir) {
    if (!dir)
        return 0;
    // The finder goes first, as free releases only the handle's memory and runs no destructor.
    delete dir->Finder;
    free(dir);
    return 1;
}

// ---- writing and moving --------------------------------------------------------------------------

namespace {
std::atomic<unsigned int> gProbeCounter{0};
}

int FILENAME::IsWritable() const {
    if (IsFile()) {
        // The read-only attribute first: a process with every right opens
        // such a file anyway.
        unsigned int attributes = GetAttributes();
        if (attributes != FILENAME_NOATTRIBUTES && (attributes & FILENAME_ATTR_READONLY))
            return 0;
        // "rb+" neither creates nor truncates, so the test leaves the file's content as it is.
        FILE *f = fsopen(*this, "rb+", FILENAME_SHARE_DENYNO);
        if (!f)
            return 0;
        fclose(f);
        return 1;
    }
    // A new file: its folder must take one.
    FILENAME folder = GetDirectory();
    if (!folder.IsDirectory())
        return 0;
    for (int tries = 0; tries < 100; tries++) {
        STRING name;
        // Process id and counter keep probes of different processes and threads apart: process
        // 0x1a2c with counter 1 gives "~wr1a2c-1.tmp".
        name.Printf("~wr%lx-%x.tmp", OSYS::GetCurrentProcessId(), ++gProbeCounter);
        FILENAME probe;
        STRING full(folder.Text());
        full.Append("\\");
        full.AppendString(name);
        probe = full;
        // "wb" would empty an existing file, so a name already taken is skipped. Only taken names
        // use up tries; a failed open answers 0 at once.
        if (probe.Exists())
            continue;
        FILE *f = fsopen(probe, "wb", FILENAME_SHARE_DENYRW);
        if (!f)
            return 0;
        fclose(f);
        probe.Delete();
        return 1;
    }
    return 0;
}

int FILENAME::MoveToFolder(const FILENAME &folder, int replace) const {
    STRING full(folder.Text());
    full.Append("\\");
    full.AppendString(GetFileName().Path);
    FILENAME dest;
    dest = full;
    // Move replaces only once the copy is complete: a failed move keeps the
    // file that was there.
    int rc = Move(dest, replace ? 1 : 0);
    LogitPrint("FILENAME::MoveToFolder %s -> %s (replace= %d) returns %d\n", Text(), dest.Text(), replace, rc);
    return rc;
}

// ---- name forms ----------------------------------------------------------------------------------

int FILENAME::MakeRelative(const FILENAME &base) {
    STRING prefix(base.Text());
    if (prefix.IsEmpty())
        return 0;
    // The added "\" makes the match end at a folder boundary: base "C:\Data" turns
    // "C:\Data\a\b.txt" into "a\b.txt" but refuses "C:\Database\x". The base folder itself is
    // shorter than the prefix and is refused too.
    prefix.Append("\\");
    if (Path.StrLen < prefix.StrLen || !Path.Left(prefix.StrLen).EqualsString(prefix))
        return 0;
    STRING rest = Path.Mid(prefix.StrLen);
    rest.Trim('L', "\\");
    *this = rest;
    return 1;
}

int FILENAME::ReplaceInvalidChars(int keepseparators, char replacement) {
    int replaced = 0;
    Path.EnsureBuffer();
    for (int i = 0; i < Path.StrLen; i++) {
        char c = Path.Buffer[i];
        if ((c == '\\' || c == '/') && keepseparators)
            continue;
        // strchr also finds the terminating zero, so a zero byte in the path has to be excluded
        // first. The colon of a drive is replaced even with keepseparators: "C:\a?b" with '_'
        // becomes "C_\a_b".
        if (c && strchr("/\\:*?\"<>|", c)) {
            Path.Buffer[i] = replacement;
            replaced = 1;
        }
    }
    return replaced;
}

FILENAME FILENAME::FromEnvironment(const char *text) {
    const int kLimit = 256;
    STRING out("");
    const char *p = text ? text : "";
    while (*p && out.StrLen < kLimit) {
        // A reference needs at least one character between the percent signs. In "%%TEMP%" the
        // first sign is copied as text and the second opens the reference.
        const char *end = p[0] == '%' ? strchr(p + 1, '%') : NULL;
        if (end && end > p + 1) {
            STRING name;
            name.Make((int)(end - p - 1), p + 1);
            char value[1024];
            if (OSYS::GetEnv(name.Buffer, value, sizeof(value))) {
                out.Append(value);
                p = end + 1;
                continue;
            }
            // Unknown names stay as they are.
            STRING kept;
            kept.Make((int)(end - p), p);
            out.AppendString(kept);
            // The closing sign is not consumed, since it may open the next reference: in
            // "%a%TEMP%" with a unset, "%a" is kept and "%TEMP%" is still expanded.
            p = end;
            continue;
        }
        char one[2] = {*p, 0};
        out.Append(one);
        p++;
    }
    // The loop checks the limit only before each piece, so a long value can overshoot it and is
    // cut here.
    if (out.StrLen > kLimit)
        out.Truncate(kLimit);
    FILENAME result;
    result = out;
    LogitPrint("FILENAME::FromEnvironment %s -> %s\n", text ? text : "<NULL>", result.Text());
    return result;
}

STRING FILENAME::AsShellStrings(int unixform) const {
    ShellStringsInit();
    STRING text(Text());
    // The known folders, longest first: the first that begins the path.
    for (int i = 0; i < FILENAME_SHELLSTRINGS; i++) {
        STRING name, value;
        if (!ShellStringGet(i, name, value) || value.IsEmpty())
            continue;
        // Without its trailing "\" a folder value can be tested for a boundary below; one that
        // consisted only of "\" becomes empty and is skipped.
        value.Trim('R', "\\");
        if (value.IsEmpty() || text.StrLen < value.StrLen || !text.Left(value.StrLen).EqualsString(value))
            continue;
        if (text.StrLen > value.StrLen && text.Buffer[value.StrLen] != '\\')
            continue; // "C:\Users\Ann" does not begin "C:\Users\Anna"
        STRING replaced(name);
        replaced.AppendString(text.Mid(value.StrLen));
        text = replaced;
        break;
    }
    // The user's name as a folder of its own.
    STRING user("%USERNAME%");
    ExpandShellString(user);
    if (user.NotEmpty()) {
        STRING part("\\");
        part.AppendString(user);
        part.Append("\\");
        // The extra "\" lets a user folder at the very end of the path match as well. With user
        // "Anna", "D:\Home\Anna\a.txt" matches at 7 and becomes "D:\Home\%USERNAME%\a.txt".
        STRING padded(text);
        padded.Append("\\");
        int at = padded.iPos(part.Buffer);
        if (at >= 0) {
            STRING result = padded.Left(at);
            result.Append("\\%USERNAME%\\");
            result.AppendString(padded.Mid(at + part.StrLen));
            result.Truncate(result.StrLen - 1); // the "\" added above
            text = result;
        }
    }
    if (!unixform) {
        FILENAME normal;
        normal = text;
        return normal.Path;
    }
    // Either spelling of the home folder, found by the loop above or already in the path, becomes
    // "~": "%USERPROFILE%\docs" ends up as "~/docs/".
    static const char *const homes[] = {"%USERPROFILE%", "%USERHOME%", "$(USERPROFILE)", "$(USERHOME)"};
    for (const char *home : homes) {
        int n = (int)strlen(home);
        if (text.StrLen >= n && text.Left(n).EqualsString(STRING(home))) {
            STRING result("~");
            result.AppendString(text.Mid(n));
            text = result;
            break;
        }
    }
    text.EnsureBuffer();
    for (int i = 0; i < text.StrLen; i++)
        if (text.Buffer[i] == '\\')
            text.Buffer[i] = '/';
    // Every result except a bare "~" ends in "/", so an empty path gives "/".
    if (!text.Equals("~") && (text.StrLen == 0 || text.Buffer[text.StrLen - 1] != '/'))
        text.Append("/");
    return text;
}
