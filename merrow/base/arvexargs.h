// The processed argument list of the application frame and the switch tests
// that every part of the system reads command-line switches with.
//
// The frame (arvex_win32.cpp) splits the command line, settles the folders and
// then builds the list through ARVEXAPP::CollectArguments: the real arguments
// first, then the lines of the "commandline.ini" files. From the call of the
// program's main function on the list does not change; the switch tests read
// it under the list's own lock and may be called from any thread.
//
// Switches are matched without regard to the case of ASCII letters:
//   TestArg("SERVICE")            /service, -SERVICE, /Service (not /SERVICE:1)
//   TestArgValue("LANG", n)       -LANG, or /LANG: followed by anything
//   GetArgValue("LANG", n)        /LANG:x and /LANGx give x; -LANG gives the next argument
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/strings.h"

class STRINGARRAY;

// Size of the program path buffer of SplitCommandLine, terminator included.
#define ARVEX_PROGRAMPATHSIZE 260

// Slots of the argument array that the frame splits the command line into:
// at most ARVEX_ARGSLOTS - 1 entries and the terminating NULL.
#define ARVEX_ARGSLOTS 256

// The folder that was current when the process started ("." until the frame
// settles it).
extern STRING gWorkDir;

// Splits text in place into the argument array of slots entries (at least 3)
// and returns the number of entries; the entry behind the last one is NULL.
// When programpath (ARVEX_PROGRAMPATHSIZE bytes) is given, it receives the
// program file's full path and becomes entry 0. Tokens are separated by
// blanks; a token that begins with a double quote runs to the next double
// quote and loses both. A quote inside a token does not group. When the slots
// run out, the rest of the text becomes the last entry as it stands.
int SplitCommandLine(char *text, char *programpath, char **argv, int slots);

// 1 when "/" or "-" followed by name, whole, is among the arguments.
int TestArg(const char *name);
// 1 when the list holds at least n + 1 matches (n counted from 0): "-" and
// the name whole, or "/", the name and ":" at the start of an argument.
int TestArgValue(const char *name, int n);
// The value of match n (counted from 0), a match being any argument that
// begins with "/" or "-" and the name. After "/" the value is the rest of the
// argument without one ":" that directly follows the name; after "-" it is
// the next argument. No match, or a "-" match that is the last argument,
// gives the empty text.
STRING GetArgValue(const char *name, int n);
