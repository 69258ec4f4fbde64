// File and folder dialogs: the system's common dialogs behind simple calls
// (the texts they are built from are in filetypes.h).
//
// The dialogs are owned by the top-level window of the parent. The file
// dialogs start where the initial path points (filetypes.h,
// SplitInitialPath) and never change the current folder. A single result is
// returned in one process-wide buffer of 260 characters that the next call
// overwrites.
//
// Windows only.
#pragma once

#include <windows.h>

#include "merrow/base/strings.h"

// The file dialogs' flags: OFN_NOCHANGEDIR, OFN_PATHMUSTEXIST, OFN_EXPLORER
// and OFN_LONGNAMES; OFN_ALLOWMULTISELECT is added for a list.
#define FILENAMEDIALOG_FLAGS 2623496
// The longest title (characters), the size of the process-wide result and of
// a multiple selection's buffer.
#define FILENAMEDIALOG_MAXTITLE  127
#define FILENAMEDIALOG_MAXPATH   260
#define FILENAMEDIALOG_MULTISIZE 16384
// The folder dialog's flags: BIF_RETURNONLYFSDIRS and BIF_NEWDIALOGSTYLE.
#define FILENAMEDIALOG_BIFFLAGS 0x41

// The chosen file to open, or NULL when the user cancelled.
char *OpenFileNameDialog(HWND parent, const char *title, const char *initialpath, const char *types);
// The chosen file name to save to, or NULL when the user cancelled.
char *SaveFileNameDialog(HWND parent, const char *title, const char *initialpath, const char *types);
// The open (open set) or save dialog. With list: several files may be
// chosen; *list becomes an array of *count allocated full paths and a NULL
// after them (the caller frees the texts and the array with free) and the
// process-wide buffer holds the folder (several names) or the path (one).
// Without list a final "." of the chosen name is removed. Returns the
// process-wide buffer, or NULL (list NULL, count 0) when the user cancelled.
char *FileNameDialog(HWND parent, const char *title, const char *initialpath, int open, char ***list, int *count,
                     const char *types);
// The folder dialog, starting at the initial folder: *result becomes the
// chosen folder without a trailing "\" ("C:" for a drive's root), or the
// empty text when the user cancelled. Returns *result.
STRING &BrowseForFolder(STRING *result, HWND parent, const char *title, const char *initialfolder);
