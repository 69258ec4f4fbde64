// The address-book converter's reading of a CSV file of numbers and names
// into caller records (abookconv.cpp is the program around it).
//
// Each line of the file is a record of fields separated by ";" (no ";"
// inside quotes): the number, the name, and further fields that are ignored.
// Each accepted line becomes one record with "Name" and the number under
// "NumberMobile" (the name contains "Handy"), "NumberFax" (it contains "Fax")
// or "Number". Lines are read at most 511 bytes at a time; a longer line comes
// in pieces, each taken as a line of its own.
#pragma once

#include <stdio.h>

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"

// Bytes of one read: at most 511 bytes and the terminator.
#define ABOOKCSV_LINEBYTES 512

// The record of one line: FALSE (record untouched) when the line holds no ";".
BOOL AbookCsvRecord(const char *line, HASH &record);

// Reads every line of in and appends the record of each accepted line to
// list; wrongline (when given) is called with the number of each line without
// ";". Returns the number of lines read (reads that gave nothing do not count).
int AbookCsvRead(FILE *in, HASHLIST &list, void (*wrongline)(int line, void *context), void *context);
