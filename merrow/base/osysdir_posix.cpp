// Host counterpart of osysdir_win32.cpp: the folder search behind FILEFINDER
// and the link primitives on POSIX, so that the platform-neutral modules
// walk, copy and delete folders natively. Patterns follow the system's rules
// as far as the modules use them: "*" and "?", letters matched without
// regard to case, "*.*" for every name, a name without wildcards for that
// one entry. Symbolic links are the host's links (FILEFINDER_ATTR_REPARSEPOINT).
#include "merrow/base/osysdir.h"
#include "merrow/base/arvex.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The entry found last.
struct HOSTRECORD {
    char Name[NAME_MAX + 1];
    unsigned int Attributes;
};

// One open search.
struct HOSTSEARCH {
    DIR *Dir;            // NULL for a pattern without wildcards (one entry)
    STRING Folder;       // host form of the folder
    STRING NamePattern;  // the wildcard name
};

// The host form of a path: every "\" becomes "/".
STRING HostPath(const char *path) {
    STRING s(path ? path : "");
    s.EnsureBuffer();
    for (int i = 0; i < s.StrLen; i++)
        if (s.Buffer[i] == '\\')
            s.Buffer[i] = '/';
    return s;
}

unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c; }

int MatchFrom(const char *p, const char *n) {
    for (; *p; p++, n++) {
        if (*p == '*') {
            while (*p == '*')
                p++;
            if (!*p)
                return 1;
            for (; *n; n++)
                if (MatchFrom(p, n))
                    return 1;
            return 0;
        }
        if (!*n)
            return 0;
        if (*p != '?' && Fold((unsigned char)*p) != Fold((unsigned char)*n))
            return 0;
    }
    return *n == 0;
}

// "*" and "?" without regard to case; a trailing ".*" also matches no
// extension at all, so that "*.*" takes every name.
int Matches(const char *pattern, const char *name) {
    if (MatchFrom(pattern, name))
        return 1;
    size_t len = strlen(pattern);
    if (len >= 2 && strcmp(pattern + len - 2, ".*") == 0) {
        STRING shorter(pattern);
        shorter.Truncate((int)len - 2);
        return MatchFrom(shorter.Buffer, name);
    }
    return 0;
}

unsigned int AttributesOf(const char *hostpath, const char *name) {
    struct stat st;
    if (lstat(hostpath, &st) != 0)
        return 0;
    unsigned int attributes = 0;
    if (S_ISLNK(st.st_mode)) {
        attributes |= FILEFINDER_ATTR_REPARSEPOINT;
        struct stat target;
        if (stat(hostpath, &target) == 0 && S_ISDIR(target.st_mode))
            attributes |= FILEFINDER_ATTR_DIRECTORY;
    } else {
        if (S_ISDIR(st.st_mode))
            attributes |= FILEFINDER_ATTR_DIRECTORY;
        if (!(st.st_mode & S_IWUSR))
            attributes |= FILEFINDER_ATTR_READONLY;
    }
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        attributes |= FILEFINDER_ATTR_HIDDEN;
    return attributes ? attributes : FILEFINDER_ATTR_NORMAL;
}

// Fills the record with the entry name of the folder; 0 when it is gone.
int Fill(HOSTRECORD *record, const STRING &folder, const char *name) {
    size_t len = strlen(name);
    if (len >= sizeof(record->Name))
        return 0;
    STRING path(folder);
    path.Append("/");
    path.Append(name);
    unsigned int attributes = AttributesOf(path.Buffer, name);
    if (!attributes)
        return 0;
    memcpy(record->Name, name, len + 1);
    record->Attributes = attributes;
    return 1;
}

} // namespace

// ---- the search -------------------------------------------------------------------------

unsigned int FILEFINDER::RecordSize() { return (unsigned int)sizeof(HOSTRECORD); }

int FILEFINDER::SystemFirst() {
    HOSTRECORD *record = (HOSTRECORD *)pResult;
    FILENAME folder = Pattern.GetDirectory();
    FILENAME name = Pattern.GetFileName();
    if (Pattern.IsEmpty() || name.IsEmpty())
        return 0;
    HOSTSEARCH *search = new HOSTSEARCH;
    search->Dir = NULL;
    // "\x" has the empty folder part: the root.
    search->Folder = HostPath(folder.IsEmpty() && Pattern.Text()[0] == '\\' ? "/" : folder.Text());
    search->NamePattern = name.Path;
    if (!strpbrk(name.Text(), "*?")) {
        if (!Fill(record, search->Folder, name.Text())) {
            delete search;
            return 0;
        }
        hFind = search;
        return 1;
    }
    search->Dir = opendir(search->Folder.Buffer);
    if (!search->Dir) {
        delete search;
        return 0;
    }
    hFind = search;
    return SystemNext();
}

int FILEFINDER::SystemNext() {
    HOSTSEARCH *search = (HOSTSEARCH *)hFind;
    if (!search || !search->Dir)
        return 0;
    for (;;) {
        struct dirent *entry = readdir(search->Dir);
        if (!entry)
            return 0;
        if (Matches(search->NamePattern.Buffer, entry->d_name) &&
            Fill((HOSTRECORD *)pResult, search->Folder, entry->d_name))
            return 1;
    }
}

void FILEFINDER::SystemClose() {
    HOSTSEARCH *search = (HOSTSEARCH *)hFind;
    if (search) {
        if (search->Dir)
            closedir(search->Dir);
        delete search;
    }
    hFind = NULL;
}

const char *FILEFINDER::SystemName() const { return ((HOSTRECORD *)pResult)->Name; }

unsigned int FILEFINDER::SystemAttributes() const { return ((HOSTRECORD *)pResult)->Attributes; }

// ---- links ------------------------------------------------------------------------------

int FILEFINDER::IsLink(const FILENAME &path) {
    STRING host = HostPath(path.Text());
    struct stat st;
    return (lstat(host.Buffer, &st) == 0 && S_ISLNK(st.st_mode)) ? 1 : 0;
}

int FILEFINDER::RemoveLink(const FILENAME &path) {
    if (!IsLink(path))
        return 0;
    STRING host = HostPath(path.Text());
    return unlink(host.Buffer) == 0 ? 1 : 0;
}

int FILEFINDER::ResolvePath(const FILENAME &path, STRING &out) {
    if (path.IsEmpty())
        return 0;
    STRING host = HostPath(path.Text());
    char resolved[PATH_MAX];
    if (!realpath(host.Buffer, resolved))
        return 0;
    out = STRING(resolved);
    for (int i = 0; i < out.StrLen; i++)
        if (out.Buffer[i] == '/')
            out.Buffer[i] = '\\';
    return 1;
}
