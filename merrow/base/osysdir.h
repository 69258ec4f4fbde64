// Folders: walking the entries of a folder (FILEFINDER), and the folder
// operations of OSYS (declared in osys.h, implemented in osysdir.cpp):
// creating a whole folder path, listing a folder tree into a STRINGARRAY,
// copying a list of files or a whole tree from one root to another, and
// deleting a tree.
//
// Links are never followed out of a tree. A link (a junction, a symbolic
// link: FILEFINDER_ATTR_REPARSEPOINT) found inside a tree is listed like the
// entry it stands for but never entered; a tree deletion removes it as a link
// and leaves its target alone, and a tree copy does not copy it. An entry
// that the system resolves to a place outside the folder being walked
// without showing itself as a link is skipped altogether. The folder named by
// the caller is walked wherever it lies, also when it is a link itself.
//
// Names found in a folder are file-system names, not shell strings: they are
// joined to their folder as they stand (no special names, no placeholders),
// so that a file named "~x" or "$(APPDATA)" stays inside its folder.
//
// The walk and the tree logic are platform-neutral; the system's search and
// the link primitives come from osysdir_win32.cpp, or osysdir_posix.cpp in the
// native host build.
//
// Include the system headers (windows.h) before this header (see osysfile.h).
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

// Attribute bits of FILEFINDER::GetAttributes (the system's values).
#define FILEFINDER_ATTR_READONLY     FILENAME_ATTR_READONLY
#define FILEFINDER_ATTR_HIDDEN       FILENAME_ATTR_HIDDEN
#define FILEFINDER_ATTR_DIRECTORY    FILENAME_ATTR_DIRECTORY
#define FILEFINDER_ATTR_NORMAL       FILENAME_ATTR_NORMAL
#define FILEFINDER_ATTR_REPARSEPOINT 0x400   // a junction or symbolic link

// One walk over the entries that match a pattern, in the order the system
// returns them, "." and ".." included. The constructor makes the first entry
// current; Next moves on.
class FILEFINDER {
public:
    void *pResult;             // the system's record of the entry found last (zero-filled at first)
    FILENAME CurrentName;      // name of the current entry; empty when none
    FILENAME CurrentFullName;  // Directory, "\" and the current name; empty when none
    FILENAME Pattern;          // the pattern as given: a folder, or a folder and a wildcard name
    FILENAME Directory;        // the pattern when it names an existing folder, else its folder part
    unsigned int Found;        // 1 while an entry is current, 0 when the walk is over
    STRING *pNameOut;          // when set, receives the current name after each step
    void *hFind;               // the open search; NULL when none

    // The pattern from text: special names and shell strings are expanded.
    explicit FILEFINDER(const char *pattern, STRING *nameout = NULL);
    // The pattern as it stands.
    explicit FILEFINDER(const FILENAME &pattern, STRING *nameout = NULL);
    ~FILEFINDER();

    // 1 when a further entry was made current, 0 at the end.
    int Next();
    // Makes name the current entry (found 1) or ends the walk (found 0).
    void SetCurrent(int found, const char *name);
    // The current entry's attribute bits (FILEFINDER_ATTR_*); 0 when none.
    unsigned int GetAttributes() const;
    // 1 when the current entry has any of the bits.
    int HasAttribute(unsigned int bits) const;

    // ---- links (the system's side) ----------------------------------------------

    // 1 when the path itself is a link (a junction or a symbolic link, also
    // one whose target is missing).
    static int IsLink(const FILENAME &path);
    // Removes the link itself, never its target; 1 on success.
    static int RemoveLink(const FILENAME &path);
    // The place the system resolves the path to (links followed), in the
    // system's form; 0 when the path cannot be resolved or the system
    // cannot tell.
    static int ResolvePath(const FILENAME &path, STRING &out);

private:
    void Start(STRING *nameout);

    // The system's search (osysdir_win32.cpp, osysdir_posix.cpp).
    static unsigned int RecordSize();
    // Starts the search on Pattern; 1 with the first entry in the record.
    int SystemFirst();
    // 1 with the next entry in the record, 0 at the end.
    int SystemNext();
    void SystemClose();
    const char *SystemName() const;
    unsigned int SystemAttributes() const;

    FILEFINDER(const FILEFINDER &);
    FILEFINDER &operator=(const FILEFINDER &);
};
