// The area-code files beside the program ("areacodes_*.dat" and the
// language's "areacodesgerman.dat" / "areacodesenglish.dat") and the table
// items made of them.
//
// File form, one entry a line: after leading white space a run of digits (the
// country code), white space, a run of digits and "*" (the area code; a run
// that begins with "*" is the whole country), white space and the rest of the
// line (the place or country name). Lines whose first character after white
// space is ";" are comments, and so are empty lines. A line without a code, an
// area field or a name is skipped. A line feed ends a line (one carriage
// return before it is dropped); the last line needs none. Lines may be of any
// length; the bytes are taken as they are (code page 1252), a zero byte ends
// the name.
//
// Table item: code, tab, area, tab, name (a tab in the name becomes a blank).
//
// Platform-neutral: no system headers. The files come from outside the
// program: nothing in them reaches an assertion.
#pragma once

#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

// One line (without its line feed) into a table item; 0 when the line is a
// comment, empty or no entry.
int AreaCodeLineToItem(const char *line, int length, STRING &item);

// Appends an item for every entry of the file's bytes to the table; returns
// the number appended.
int ParseAreaCodeText(const char *bytes, int length, STRINGARRAY &table);

// Reads a file into the table: the number of items appended, -1 when the
// file cannot be read.
int ReadAreaCodeFile(const FILENAME &path, STRINGARRAY &table);
