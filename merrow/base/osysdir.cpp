// Folders: the walk over a folder's entries (FILEFINDER) and the tree
// operations of OSYS built on it: creating a folder path, listing, copying
// and deleting a tree. The system's search and the link primitives come from
// osysdir_win32.cpp and osysdir_posix.cpp.
// Platform-neutral: no system headers.
#include "merrow/base/osysdir.h"

#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

// A text for the log and for the walk: "<NULL>" for a missing one.
const char *TextOf(const char *text, const char *tag) {
    const char *p = CheckNullText(text, tag);
    return p ? p : "<NULL>";
}

// folder, "\" and name as they stand: names found in a folder are no shell
// strings and no special names, and an absolute-looking name ("~x") stays
// inside its folder.
FILENAME JoinAsIs(const FILENAME &folder, const char *name) {
    STRING text(folder.Text());
    text.EnsureBuffer();
    text.Append("\\");
    text.Append(name ? name : "");
    FILENAME result;
    result = text;
    return result;
}

// 1 when the resolved entry lies below the resolved root (both in the
// system's form with "\" separators).
int LiesBelow(const STRING &root, const STRING &entry) {
    STRING prefix(root);
    prefix.Trim('R', "\\");
    prefix.Append("\\");
    if (!entry.Buffer || entry.StrLen <= prefix.StrLen)
        return 0;
    return entry.Left(prefix.StrLen).EqualsString(prefix) ? 1 : 0;
}

// 1 when the relative rest of a list entry climbs out of its root: a ".."
// part anywhere.
int ClimbsOut(const STRING &rest) {
    for (int n = 0;; n++) {
        STRING part = rest.Token(n, "\\");
        if (!part.Buffer)
            return 0;
        if (strcmp(part.Buffer, "..") == 0)
            return 1;
    }
}

} // namespace

// ---- FILEFINDER ---------------------------------------------------------------------

FILEFINDER::FILEFINDER(const char *pattern, STRING *nameout)
    : pResult(NULL), Pattern(pattern), Found(0), pNameOut(NULL), hFind(NULL) {
    Start(nameout);
}

FILEFINDER::FILEFINDER(const FILENAME &pattern, STRING *nameout)
    : pResult(NULL), Found(0), pNameOut(NULL), hFind(NULL) {
    Pattern = pattern;
    Start(nameout);
}

void FILEFINDER::Start(STRING *nameout) {
    if (Pattern.IsDirectory())
        Directory = Pattern;
    else
        Directory = Pattern.GetDirectory();
    Found = 0;
    pNameOut = nameout;
    pResult = calloc(1, RecordSize());
    ARVASSERT(this->pResult);
    int found = pResult ? SystemFirst() : 0;
    SetCurrent(found, found ? SystemName() : NULL);
}

FILEFINDER::~FILEFINDER() {
    SystemClose();
    hFind = NULL;
    free(pResult);
    pResult = NULL;
}

int FILEFINDER::Next() {
    int found = (Found && pResult && hFind) ? SystemNext() : 0;
    SetCurrent(found, found ? SystemName() : NULL);
    return found;
}

void FILEFINDER::SetCurrent(int found, const char *name) {
    if (found && name) {
        CurrentName = name;
        CurrentFullName = JoinAsIs(Directory, name);
        Found = 1;
    } else {
        CurrentName = "";
        CurrentFullName = "";
        Found = 0;
    }
    if (pNameOut)
        *pNameOut = CurrentName.Path;
}

unsigned int FILEFINDER::GetAttributes() const { return (Found && pResult) ? SystemAttributes() : 0; }

int FILEFINDER::HasAttribute(unsigned int bits) const { return (GetAttributes() & bits) ? 1 : 0; }

// ---- OSYS: folder paths -------------------------------------------------------------------

int OSYS::CreateDirectoryPath(const FILENAME &path) {
    const STRING &text = path.Path;
    STRING built("");
    int n = 0;
    if (text.StrLen >= 2 && text.Buffer[0] == '\\' && text.Buffer[1] == '\\') {
        // A UNC name: the server is no folder; its share is tested like any other part.
        built = STRING("\\\\");
        built.AppendString(text.Token(2, "\\", STRINGTOKEN_EMPTYTEXT));
        built.Append("\\");
        n = 3;
    }
    for (;; n++) {
        STRING field = text.Token(n, "\\");
        if (!field.Buffer)
            break;
        built.AppendString(field);
        FILENAME folder;
        folder = built;
        if (built.NotEmpty() && !folder.IsDirectory()) {
            int ok = folder.MakeDirectory();
            LogitPrint("OSYS::CreateDirectoryPath mkdir %s returns ok= %d\n", built.Buffer, ok);
            if (!ok)
                return 0;
        }
        built.Append("\\");
    }
    return path.IsDirectory() ? 1 : 0;
}

// ---- OSYS: listing ------------------------------------------------------------------------

int OSYS::ListFiles(const FILENAME &folder, const char *pattern, STRINGARRAY *list, int recurse) {
    const char *pat = TextOf(pattern, "ListFiles pattern");
    LogitPrint("OSYS::ListFiles %s/%s\n", folder.Text(), pat);
    int count = 0;
    // Where the folder really is: entries the system puts elsewhere are no
    // part of it. Without an answer (the system cannot tell) the check is off.
    STRING root;
    int checked = FILEFINDER::ResolvePath(folder, root);
    for (FILEFINDER find(JoinAsIs(folder, pat)); find.Found; find.Next()) {
        const char *name = find.CurrentName.Text();
        int isfolder = find.HasAttribute(FILEFINDER_ATTR_DIRECTORY);
        int islink = find.HasAttribute(FILEFINDER_ATTR_REPARSEPOINT);
        // ".", ".." and every other dot-name folder, and all folders without recursion.
        if (isfolder && (name[0] == '.' || !recurse))
            continue;
        if (checked && !islink) {
            STRING place;
            if (!FILEFINDER::ResolvePath(find.CurrentFullName, place) || !LiesBelow(root, place)) {
                LogitPrint("OSYS::ListFiles %s/%s skips '%s': it lies outside the folder (%s)\n", folder.Text(), pat,
                           name, place.Buffer ? place.Buffer : "not resolved");
                continue;
            }
        }
        if (!isfolder) {
            count++;
            if (list) {
                LogitPrint("OSYS::ListFiles %s/%s found '%s'\n", folder.Text(), pat, name);
                list->AddItem(find.CurrentFullName.Path);
            }
            continue;
        }
        if (islink)
            LogitPrint("OSYS::ListFiles %s/%s does not enter the link '%s'\n", folder.Text(), pat, name);
        else
            count += ListFiles(find.CurrentFullName, pat, list, recurse);
        if (list)
            list->AddItem(find.CurrentFullName.Path);
        count++;
    }
    LogitPrint("OSYS::ListFiles %s/%s done, howmany= %d\n", folder.Text(), pat, count);
    return count;
}

// ---- OSYS: copying ------------------------------------------------------------------------

int OSYS::CopyFileList(const FILENAME &from, const FILENAME &to, const STRINGARRAY &list, int keepexisting) {
    int result = 1;
    const int fromlen = from.Path.StrLen;
    list.Lock();
    for (int i = list.GetItemCount() - 1; i >= 0; i--) {
        const STRING *item = list.GetItem(i);
        STRING source(item && item->Buffer ? item->Buffer : "");
        if (!source.Left(fromlen).EqualsString(from.Path)) {
            AssertFailedInfo(0, "source.Left((STRING_SIZE_T)fromlen)==from", __FILE__, __LINE__, 0, "%s::%s",
                             source.Buffer, from.Text());
            result = 0;
            continue;
        }
        // The rest must continue the root with a folder step and stay below
        // it: "C:\fromX\a" begins with "C:\from" but is no entry of it.
        STRING rest = source.Mid(fromlen);
        if ((rest.NotEmpty() && rest.Buffer[0] != '\\') || ClimbsOut(rest)) {
            LogitPrint("OSYS::CopyFileList %s lies outside %s, not copied\n", source.Buffer, from.Text());
            result = 0;
            continue;
        }
        STRING target(to.Text());
        target.EnsureBuffer();
        target.AppendString(rest);
        FILENAME src, dest;
        src = source;
        dest = target;
        if (FILEFINDER::IsLink(src)) {
            // Its target may lie anywhere: links are not followed.
            LogitPrint("OSYS::CopyFileList %s is a link, not copied\n", src.Text());
            result = 0;
        } else if (src.IsDirectory()) {
            CreateDirectoryPath(dest);
        } else if (!src.Copy(dest, keepexisting ? 0 : 1)) {
            result = 0;
        }
    }
    list.Unlock();
    return result;
}

int OSYS::CopyDirectory(const FILENAME &from, const FILENAME &to, const char *pattern, int recurse,
                        int keepexisting) {
    STRINGARRAY list;
    ListFiles(from, pattern, &list, recurse);
    list.AddItem(from.Path);
    return CopyFileList(from, to, list, keepexisting);
}

// ---- OSYS: deleting -----------------------------------------------------------------------

int OSYS::DeleteDirectory(const FILENAME &folder, const char *pattern, int recurse) {
    STRINGARRAY list;
    ListFiles(folder, pattern, &list, recurse);
    list.AddItem(folder.Path);

    // Files and links first: a link goes as a link, its target stays.
    for (int i = 0; i < list.GetItemCount();) {
        FILENAME entry;
        entry = *list.GetItem(i);
        if (FILEFINDER::IsLink(entry)) {
            int ok = FILEFINDER::RemoveLink(entry);
            LogitPrint("OSYS::DeleteDirectory link %s removed ok= %d\n", entry.Text(), ok);
            list.DeleteItem(i);
        } else if (entry.Exists() && !entry.IsDirectory()) {
            entry.Delete();
            list.DeleteItem(i);
        } else {
            i++;
        }
    }
    // Then the folders, deeper ones before their parents.
    int count = list.GetItemCount();
    for (int i = 0; i < count; i++) {
        FILENAME entry;
        entry = *list.GetItem(i);
        entry.RemoveDirectory();
    }
    return count;
}
