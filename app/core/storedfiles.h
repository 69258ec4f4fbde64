// The program's own stored files as they come from the disk: "ondel.cfg" and
// the record-list files ("recentcalls.inf", "callers.inf", "targets.inf").
//
// A file is read as bytes and checked before anything of it is used: a UTF-8
// byte-order mark at its start is read past; zero bytes (a UTF-16 file,
// garbage), a byte 0x1A with more text behind it (the text-mode reader of
// earlier versions stopped there), lines that cannot be read (no name, a
// refused name, raw control bytes), malformed section lines and record lines
// before the first section mark the file as damaged. What can be read is
// kept in Text (LF line ends, one normalised section line per record), so
// the caller loads every readable record and nothing of the damage reaches
// the record parsers.
//
// A damaged file, or a call list longer than its setting allows, is copied
// aside before the program writes the file again: KeepCopyOf.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"

struct STOREDFILE {
    int Exists;      // the file was there and its bytes could be read
    int Damaged;     // it did not read cleanly (Reason says why)
    STRING Reason;   // for the log: what was found
    STRING Text;     // what can be read, LF line ends, no byte-order mark
    int Records;     // record-list files: the records in Text
    STOREDFILE() : Exists(0), Damaged(0), Records(0) {}
};

// Checks the bytes of a stored file (recordlist: a record-list file, else a
// settings file) and fills out. Platform-neutral core of ReadStoredFile.
void CheckStoredBytes(const char *bytes, long long length, int recordlist, STOREDFILE &out);

// Reads and checks a stored file; 0 when it is missing or cannot be read
// (out.Exists 0).
int ReadStoredFile(const FILENAME &path, int recordlist, STOREDFILE &out);

// The newest records of a checked record-list text: the records are in file
// order, the newest last; keeps the last keep of them (keep >= 1). Returns
// how many records the text holds after the cut.
int KeepNewestRecords(STRING &text, int keep);

// Copies the file aside as "<name>.<kind>-<YYYY-MM-DD>" in its folder (the
// local date of now; "-2", "-3" ... appended when a different file of that
// name exists). A copy with the same bytes made before is taken as it is, so
// a file is copied aside once. Returns 1 with the copy's file name (without
// folder) in copyname, 0 when no copy could be made.
int KeepCopyOf(const FILENAME &path, const char *kind, long long now, STRING &copyname);
