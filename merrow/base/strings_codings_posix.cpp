// Host counterpart of strings_codings_win32.cpp: committing a stream to the
// disk and the atomic replace of the target, on POSIX. Paths keep "\" as their
// separator up to here and become host paths only now.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "merrow/base/strings.h"

namespace {

STRING HostPath(const char *path) {
    STRING s(path ? path : "");
    s.EnsureBuffer();
    for (int i = 0; i < s.StrLen; i++)
        if (s.Buffer[i] == '\\')
            s.Buffer[i] = '/';
    return s;
}

// Commits the folder entry of a renamed file; a folder that cannot be opened
// for this is left to the system.
void CommitFolderOf(const STRING &file) {
    STRING folder(file);
    int slash = -1;
    for (int i = 0; i < folder.StrLen; i++)
        if (folder.Buffer[i] == '/')
            slash = i;
    if (slash < 0)
        folder = STRING(".");
    else
        folder.Truncate(slash > 0 ? slash : 1);
    int fd = open(folder.Buffer, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

int BINARY::CommitToDisk(void *stream) { return fsync(fileno((FILE *)stream)) == 0 ? 1 : 0; }

int BINARY::ReplaceTarget(const char *temp, const char *target) {
    STRING hosttemp = HostPath(temp), hosttarget = HostPath(target);
    struct stat st;
    if (stat(hosttarget.Buffer, &st) == 0) {
        // Like the read-only attribute on Windows, a file without write
        // permission for its owner is never replaced (root included); nor is
        // a folder.
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return 0;
        }
        if (!(st.st_mode & S_IWUSR)) {
            errno = EACCES;
            return 0;
        }
        // The new file keeps the permissions of the old one.
        chmod(hosttemp.Buffer, st.st_mode & 07777);
    }
    if (rename(hosttemp.Buffer, hosttarget.Buffer) != 0)
        return 0;
    CommitFolderOf(hosttarget);
    return 1;
}

unsigned long BINARY::LastSystemError() { return (unsigned long)errno; }

int BINARY::ProcessRuns(unsigned long pid) {
    // Only plain process ids: 0 and negative values would name process groups.
    if (pid == 0 || pid > (unsigned long)INT_MAX)
        return 0;
    int saved = errno;
    int runs = kill((pid_t)pid, 0) == 0 || errno == EPERM;
    errno = saved;
    return runs ? 1 : 0;
}
