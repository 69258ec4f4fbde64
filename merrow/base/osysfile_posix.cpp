// Host counterpart of osysfile_win32.cpp: the file operations on POSIX, so
// that the platform-neutral modules that read and write files run natively.
// FILENAME keeps "\" as its separator everywhere; only here, at the door to
// the host file system, it becomes "/" again. Share modes are not enforced on
// the host; attributes know the folder, read-only and hidden (dot name) bits.
#include "merrow/base/osysfile.h"
#include "merrow/base/osys.h"
#include "merrow/base/arvex.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The host form of a path: every "\" becomes "/".
STRING HostPath(const char *path) {
    STRING s(path ? path : "");
    s.EnsureBuffer();
    for (int i = 0; i < s.StrLen; i++)
        if (s.Buffer[i] == '\\')
            s.Buffer[i] = '/';
    return s;
}

// The path with "." and ".." folded away; relative paths are taken from the
// current folder.
STRING AbsoluteHostPath(const char *path) {
    STRING host = HostPath(path);
    STRING joined;
    if (host.StrLen > 0 && host.Buffer[0] == '/') {
        joined = host;
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof(cwd)))
            return STRING();
        joined = STRING(cwd);
        joined.Append("/");
        joined.AppendString(host);
    }
    // Fold the parts.
    STRING result("");
    for (int n = 0;; n++) {
        STRING part = joined.Token(n, "/");
        if (!part.Buffer)
            break;
        if (part.IsEmpty() || strcmp(part.Buffer, ".") == 0)
            continue;
        if (strcmp(part.Buffer, "..") == 0) {
            int cut = result.StrLen;
            while (cut > 0 && result.Buffer[cut - 1] != '/')
                cut--;
            if (cut > 0)
                cut--; // the "/" before the part
            result.Truncate(cut);
            continue;
        }
        result.Append("/");
        result.AppendString(part);
    }
    if (result.IsEmpty())
        result = STRING("/");
    return result;
}

// The folders, user and computer names of the host layer (osys_posix.cpp).
void HostSystemPath(STRING &out, int type) { GetSystemPath(out, type); }
void HostUserName(STRING &out) { out = OSYS::GetUserName(); }
void HostComputerName(STRING &out) { out = OSYS::GetComputerName(); }

const SHELLSTRINGSOURCE kHostSource = {HostSystemPath, HostUserName, HostComputerName};

} // namespace

const SHELLSTRINGSOURCE *FILENAME::ShellStringsSystemSource() { return &kHostSource; }

int FILENAME::PathExists(const char *path) {
    STRING host = HostPath(path);
    return access(host.Buffer, F_OK) == 0 ? 1 : 0;
}

FILE *FILENAME::OpenStream(const char *path, const char *mode, int share) {
    (void)share;
    STRING host = HostPath(path);
    struct stat st;
    // A folder opens on the host but not on Windows.
    if (stat(host.Buffer, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return NULL;
    }
    return fopen(host.Buffer, mode);
}

int FILENAME::IsSameFile(const FILENAME &a, const FILENAME &b) {
    struct stat sa, sb;
    STRING ha = HostPath(a.Text()), hb = HostPath(b.Text());
    if (stat(ha.Buffer, &sa) == 0 && stat(hb.Buffer, &sb) == 0)
        return (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) ? 1 : 0;
    // The host's names depend on case.
    FILENAME fa = a.GetFullName(), fb = b.GetFullName();
    return strcmp(fa.Text(), fb.Text()) == 0 ? 1 : 0;
}

int FILENAME::DriveTypeOf(const char *) { return 3; } // no drive letters on the host

FILENAME FILENAME::GetFullName() const {
    // Like the system's, an empty path has no full form.
    STRING full = IsEmpty() ? STRING() : AbsoluteHostPath(Text());
    STRING text;
    if (full.IsEmpty()) {
        text = Path;
    } else {
        // The long form: links resolved; a file that does not exist keeps its path as given.
        char resolved[PATH_MAX];
        if (realpath(full.Buffer, resolved))
            text = STRING(resolved);
        else
            text = Path;
    }
    for (int i = 0; i < text.StrLen; i++)
        if (text.Buffer[i] == '/')
            text.Buffer[i] = '\\';
    return FILENAME(text);
}

unsigned int FILENAME::GetAttributes() const {
    STRING host = HostPath(Text());
    struct stat st;
    if (stat(host.Buffer, &st) != 0)
        return FILENAME_NOATTRIBUTES;
    unsigned int attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILENAME_ATTR_DIRECTORY;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILENAME_ATTR_READONLY;
    FILENAME name = GetFileName();
    const char *n = name.Text();
    if (n[0] == '.' && strcmp(n, ".") != 0 && strcmp(n, "..") != 0)
        attributes |= FILENAME_ATTR_HIDDEN;
    return attributes ? attributes : FILENAME_ATTR_NORMAL;
}

int FILENAME::SetAttributes(unsigned int attributes) const {
    STRING host = HostPath(Text());
    struct stat st;
    if (stat(host.Buffer, &st) != 0)
        return 0;
    // Only the read-only bit has a host form.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILENAME_ATTR_READONLY)
        mode &= (mode_t)~(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return chmod(host.Buffer, mode) == 0 ? 1 : 0;
}

unsigned long long FILENAME::GetSize() const {
    STRING host = HostPath(Text());
    struct stat st;
    if (stat(host.Buffer, &st) != 0)
        return FILENAME_NOSIZE;
    return S_ISDIR(st.st_mode) ? 0 : (unsigned long long)st.st_size;
}

int FILENAME::Delete() const {
    STRING host = HostPath(Text());
    struct stat st;
    // Windows deletes files only.
    if (lstat(host.Buffer, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return 0;
    }
    return unlink(host.Buffer) == 0 ? 1 : 0;
}

int FILENAME::MakeDirectory() const {
    STRING host = HostPath(Text());
    return mkdir(host.Buffer, 0777) == 0 ? 1 : 0;
}

int FILENAME::RemoveDirectory() const {
    STRING host = HostPath(Text());
    return rmdir(host.Buffer) == 0 ? 1 : 0;
}

// ---- status and times ---------------------------------------------------------------------

#include <sys/time.h>

int FILENAME::SystemStat(const char *path, FILENAMESTAT *out) {
    if (!path)
        return 0;
    STRING host = HostPath(path);
    struct stat st;
    if (stat(host.Buffer, &st) != 0)
        return 0;
    out->Valid = 1;
    out->Size = (unsigned long long)st.st_size;
    out->Modified = (long long)st.st_mtime;
    out->Accessed = (long long)st.st_atime;
    unsigned int attributes = S_ISDIR(st.st_mode) ? FILENAME_ATTR_DIRECTORY : 0;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILENAME_ATTR_READONLY;
    out->Attributes = attributes ? attributes : FILENAME_ATTR_NORMAL;
    return 1;
}

int FILENAME::SystemSetTimes(const char *path, long long accessed, long long modified) {
    if (!path)
        return 0;
    STRING host = HostPath(path);
    struct timeval times[2];
    times[0].tv_sec = (time_t)accessed;
    times[0].tv_usec = 0;
    times[1].tv_sec = (time_t)modified;
    times[1].tv_usec = 0;
    return utimes(host.Buffer, times) == 0 ? 1 : 0;
}
