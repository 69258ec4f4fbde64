// The texts of the file dialogs (filenamedialog_win32.cpp), free of windows.
//
// File types are given as readable text: lines separated by "\n", each
// "Description|pattern" (for example "Sound files|*.wav"). Only the first
// line may instead begin with ".": it then names the default extension (the
// text after the dot) and no type. Unless the types hold "|*.*", an "all
// files" line in the user's language is appended.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

// The "all files" lines of the two languages.
#define FILETYPES_ALLFILES_ENGLISH "\nAll Files|*.*"
#define FILETYPES_ALLFILES_GERMAN  "\nAlle Dateien|*.*"

// The system filter of the types: for each type with a description the
// description, " (", the pattern, ")", a zero byte, the pattern and a zero
// byte; then a final zero byte. The filter holds every type: its length is
// filter's StrLen (zero bytes included). The default extension (without the
// dot) goes to defext, the empty text when there is none. types NULL: the
// "all files" line alone.
void BuildFileFilter(const char *types, int german, STRING *filter, STRING *defext);

// The folder and the file name the dialog starts with: an existing folder
// (isfolder set) starts there with no name; a path with "\" starts in the
// part before the last "\" with the part after it as the name; any other
// text starts in "." with the text as the name.
void SplitInitialPath(const char *path, int isfolder, STRING *folder, STRING *name);

// The names of a multiple selection as the dialog returns them: a folder,
// a zero byte and each name followed by a zero byte, or one full path
// followed by a zero byte; a further zero byte ends the list. size: the
// buffer's size in bytes. Fills paths with the full paths (folder, "\" and
// the name, a final "." removed) and returns their number; *several is set
// when the dialog returned a folder and names.
int SplitMultiSelection(const char *buffer, int size, STRINGARRAY &paths, int *several);

// Removes one final "." of a chosen name ("name." means "name" without an
// extension).
void DropFinalDot(STRING &path);
