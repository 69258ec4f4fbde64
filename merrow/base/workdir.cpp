// The work folder, the platform-neutral part: folder texts, full folder
// paths, the protected folders, the data move and the relocation of stored
// paths. The registry, the shell folders and the boxes are in
// workdir_win32.cpp.
// Platform-neutral: no system headers.
#include "merrow/base/workdir.h"

#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysdir.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"

namespace {

const char *TextOf(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// A path text with "/" turned into "\" and trailing "\" removed.
STRING Normalised(const char *text) {
    STRING s(text ? text : "");
    s.EnsureBuffer();
    for (int i = 0; i < s.StrLen; i++)
        if (s.Buffer[i] == '/')
            s.Buffer[i] = '\\';
    s.Trim('R', "\\");
    return s;
}

// 1 for "X:" alone: FILENAME keeps a drive root in this form, which the
// system reads as the current folder of that drive.
int IsDriveOnly(const STRING &text) {
    return (text.Buffer && text.StrLen == 2 && text.Buffer[1] == ':') ? 1 : 0;
}

// The text as a FILENAME, as it stands (no special names, no shell strings).
FILENAME AsIs(const char *text) {
    FILENAME f;
    f = text ? text : "";
    return f;
}

// Length of the root part of a full path: "X:\" 3, "\\server\share\" up to
// and including the backslash behind the share (the whole text when there is
// none), "\" 1; 0 for a relative path.
int RootLength(const STRING &full) {
    const char *p = TextOf(full);
    int len = full.StrLen;
    if (len >= 2 && p[1] == ':')
        return (len >= 3 && p[2] == '\\') ? 3 : 2;
    if (len >= 2 && p[0] == '\\' && p[1] == '\\') {
        int seps = 0;
        for (int i = 2; i < len; i++)
            if (p[i] == '\\' && ++seps == 2)
                return i + 1;
        return len;
    }
    if (len >= 1 && p[0] == '\\')
        return 1;
    return 0;
}

// Resolves "." and ".." parts and doubled separators below the root.
STRING ResolveDots(const STRING &full) {
    int rootlen = RootLength(full);
    STRING root = full.Left(rootlen);
    root.EnsureBuffer();
    if (rootlen == 2 && root.Buffer[1] == ':')
        root.Append("\\");
    STRINGARRAY parts;
    const char *p = TextOf(full) + rootlen;
    while (*p) {
        const char *end = strchr(p, '\\');
        int n = end ? (int)(end - p) : (int)strlen(p);
        STRING part;
        part.Make(n, p);
        if (n == 0 || strcmp(TextOf(part), ".") == 0) {
            // nothing
        } else if (strcmp(TextOf(part), "..") == 0) {
            if (parts.GetItemCount() > 0)
                parts.DeleteItem(parts.GetItemCount() - 1);
        } else {
            parts.AddItem(part);
        }
        p += n;
        if (*p == '\\')
            p++;
    }
    STRING result(root);
    for (int i = 0; i < parts.GetItemCount(); i++) {
        if (i > 0)
            result.Append("\\");
        result.AppendString(*parts.GetItem(i));
    }
    // A share root without a folder below has no trailing "\"; a drive root keeps it.
    if (parts.GetItemCount() == 0 && result.StrLen > 3)
        result.Trim('R', "\\");
    return result;
}

// 1 for a drive root, a share root (\\server or \\server\share) and "\".
int IsRootPath(const STRING &full) {
    STRING t = Normalised(TextOf(full));
    if (t.StrLen == 0 || IsDriveOnly(t))
        return 1;
    if (t.StrLen >= 2 && t.Buffer[0] == '\\' && t.Buffer[1] == '\\') {
        int seps = 0;
        for (int i = 2; i < t.StrLen; i++)
            if (t.Buffer[i] == '\\')
                seps++;
        return seps <= 1 ? 1 : 0;
    }
    return 0;
}

// 1 when every entry of the source tree (files matching pattern, folders)
// exists below to: folders as folders, files with the size of the source.
int CopyIsComplete(const FILENAME &from, const FILENAME &to, const char *pattern) {
    if (!to.IsDirectory()) {
        LogitPrint("WORKDIR::MoveData check: %s is no folder\n", to.Text());
        return 0;
    }
    STRINGARRAY list;
    OSYS::ListFiles(from, pattern, &list, 1);
    const int fromlen = from.Path.StrLen;
    for (int i = 0; i < list.GetItemCount(); i++) {
        const STRING *item = list.GetItem(i);
        STRING entry(item && item->Buffer ? item->Buffer : "");
        STRING rest = entry.Mid(fromlen);
        if (!entry.Left(fromlen).EqualsString(from.Path) || !rest.Buffer || rest.Buffer[0] != '\\') {
            LogitPrint("WORKDIR::MoveData check: %s lies outside %s\n", TextOf(entry), from.Text());
            return 0;
        }
        STRING target(to.Text());
        target.AppendString(rest);
        FILENAME src = AsIs(TextOf(entry));
        FILENAME dest = AsIs(TextOf(target));
        if (src.IsDirectory()) {
            if (!dest.IsDirectory()) {
                LogitPrint("WORKDIR::MoveData check: folder %s missing\n", dest.Text());
                return 0;
            }
            continue;
        }
        unsigned long long size = src.GetSize();
        if (size == FILENAME_NOSIZE || !dest.IsFile() || dest.GetSize() != size) {
            LogitPrint("WORKDIR::MoveData check: %s is missing or differs from %s\n", dest.Text(), src.Text());
            return 0;
        }
    }
    LogitPrint("WORKDIR::MoveData check: %d entries complete in %s\n", list.GetItemCount(), to.Text());
    return 1;
}

} // namespace

// ---- folder texts ---------------------------------------------------------------------

int WORKDIR::IsUsableFolderText(const STRING &text) {
    if (!text.Buffer || text.StrLen <= 0 || text.StrLen > 259)
        return 0;
    if ((int)strlen(text.Buffer) != text.StrLen)
        return 0;
    for (int i = 0; i < text.StrLen; i++) {
        unsigned char c = (unsigned char)text.Buffer[i];
        if (c < 0x20 || strchr("*?\"<>|", c))
            return 0;
        if (c == ':') {
            unsigned char d = (unsigned char)text.Buffer[0];
            int letter = (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
            if (i != 1 || !letter)
                return 0;
        }
    }
    return 1;
}

STRING WORKDIR::FullFolderPath(const char *path) {
    FILENAME probe = AsIs(path);
    if (probe.IsEmpty())
        return STRING("");
    // The deepest existing part in the system's full, long form; the parts
    // that do not exist yet are appended as they stand.
    STRING rest("");
    STRING full;
    for (int depth = 0;; depth++) {
        if (IsDriveOnly(probe.Path)) {
            full = probe.Path;
            full.Append("\\");
            break;
        }
        if (probe.Exists()) {
            full = probe.GetFullName().Path;
            break;
        }
        FILENAME dir = probe.GetDirectory();
        if (depth > 256 || dir.IsEmpty() || dir.Path.EqualsString(probe.Path)) {
            full = probe.GetFullName().Path;
            break;
        }
        STRING name("\\");
        name.AppendString(probe.GetFileName().Path);
        name.AppendString(rest);
        rest = name;
        probe = dir;
    }
    full.EnsureBuffer();
    full.AppendString(rest);
    return ResolveDots(Normalised(TextOf(full)));
}

int WORKDIR::IsSameOrInside(const char *folder, const char *path) {
    STRING f = Normalised(folder), p = Normalised(path);
    if (f.StrLen == 0 || p.StrLen == 0)
        return 0;
    if (p.EqualsString(f))
        return 1;
    if (p.StrLen > f.StrLen && p.Buffer[f.StrLen] == '\\' && p.Left(f.StrLen).EqualsString(f))
        return 2;
    return 0;
}

int WORKDIR::IsProtectedFolder(const char *folder) {
    STRING full = FullFolderPath(folder);
    if (full.IsEmpty() || IsRootPath(full)) {
        LogitPrint("WORKDIR::IsProtectedFolder %s (%s): a root\n", folder ? folder : "<NULL>", TextOf(full));
        return WORKDIR_PROTECT_ANCESTOR;
    }
    FILENAME program = AsIs(TextOf(OSYS::GetProgramPath()));
    STRING candidates[3] = {program.GetDirectory().Path, STRING(ARVEXAPP::ProgramFolder()), STRING(".")};
    int result = WORKDIR_PROTECT_NONE;
    for (int i = 0; i < 3; i++) {
        if (candidates[i].IsEmpty())
            continue;
        STRING place = FullFolderPath(TextOf(candidates[i]));
        int r = IsSameOrInside(TextOf(full), TextOf(place));
        if (r == 2) {
            LogitPrint("WORKDIR::IsProtectedFolder %s contains %s\n", TextOf(full), TextOf(place));
            return WORKDIR_PROTECT_ANCESTOR;
        }
        if (r == 1)
            result = WORKDIR_PROTECT_PROGRAM;
    }
    if (result)
        LogitPrint("WORKDIR::IsProtectedFolder %s is the program or current folder\n", TextOf(full));
    return result;
}

// ---- moving the data ------------------------------------------------------------------

int WORKDIR::MoveData(const FILENAME &from, const FILENAME &to, const char *pattern) {
    const char *pat = (pattern && *pattern) ? pattern : "*.*";
    LogitPrint("WORKDIR::MoveData %s -> %s (%s)\n", from.Text(), to.Text(), pat);
    if (!IsUsableFolderText(from.Path) || !IsUsableFolderText(to.Path)) {
        LogitPrint("WORKDIR::MoveData refused: no usable folder names\n");
        return WORKDIR_MOVE_FAILED;
    }
    if (!from.IsDirectory()) {
        LogitPrint("WORKDIR::MoveData refused: %s is no folder\n", from.Text());
        return WORKDIR_MOVE_FAILED;
    }
    STRING fullfrom = FullFolderPath(from.Text());
    STRING fullto = FullFolderPath(to.Text());
    int nested = IsSameOrInside(TextOf(fullfrom), TextOf(fullto));
    if (!nested && IsSameOrInside(TextOf(fullto), TextOf(fullfrom)))
        nested = 3;
    if (nested) {
        LogitPrint("WORKDIR::MoveData refused: %s and %s are %s\n", TextOf(fullfrom), TextOf(fullto),
                   nested == 1 ? "the same folder" : "nested");
        return WORKDIR_MOVE_FAILED;
    }
    int protect = IsProtectedFolder(from.Text());
    if (protect == WORKDIR_PROTECT_ANCESTOR) {
        LogitPrint("WORKDIR::MoveData refused: %s is a root or contains the program\n", TextOf(fullfrom));
        return WORKDIR_MOVE_FAILED;
    }
    if (to.Exists() && !to.IsDirectory()) {
        LogitPrint("WORKDIR::MoveData refused: %s is a file\n", to.Text());
        return WORKDIR_MOVE_FAILED;
    }
    if (!OSYS::CopyDirectory(from, to, pat, 1, 0)) {
        LogitPrint("WORKDIR::MoveData copy %s -> %s failed, the source stays\n", from.Text(), to.Text());
        return WORKDIR_MOVE_FAILED;
    }
    if (!CopyIsComplete(from, to, pat)) {
        LogitPrint("WORKDIR::MoveData copy %s -> %s incomplete, the source stays\n", from.Text(), to.Text());
        return WORKDIR_MOVE_FAILED;
    }
    if (protect == WORKDIR_PROTECT_PROGRAM) {
        LogitPrint("WORKDIR::MoveData %s copied; it holds the program and is kept\n", from.Text());
        return WORKDIR_MOVE_KEPT;
    }
    OSYS::DeleteDirectory(from, pat, 1);
    if (from.Exists())
        LogitPrint("WORKDIR::MoveData %s could not be deleted completely\n", from.Text());
    LogitPrint("WORKDIR::MoveData %s -> %s done\n", from.Text(), to.Text());
    return WORKDIR_MOVE_DONE;
}

// ---- stored paths -----------------------------------------------------------------------

int WORKDIR::RelocatePath(const char *oldprefix, const char *newprefix, STRING &path) {
    STRING oldp = Normalised(oldprefix), newp = Normalised(newprefix);
    if (oldp.IsEmpty() || newp.IsEmpty() || path.IsEmpty())
        return 0;
    FILENAME file = AsIs(path.Buffer);
    FILENAME dir = file.GetDirectory();
    if (!IsSameOrInside(TextOf(oldp), dir.Text()))
        return 0;
    // The folder part begins with the prefix, so the path does: behind the
    // prefix a separator must follow ("C:" must not take "C:name").
    char behind = path.StrLen > oldp.StrLen ? path.Buffer[oldp.StrLen] : 0;
    if (behind != '\\' && behind != '/')
        return 0;
    STRING result(newp);
    result.AppendString(path.Mid(oldp.StrLen));
    LogitPrint("WORKDIR::RelocatePath %s -> %s\n", path.Buffer, TextOf(result));
    path = result;
    return 1;
}
