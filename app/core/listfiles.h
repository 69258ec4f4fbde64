// Readers of the list files that come from outside the program's own record
// form: the tab-separated ".dat" files of older versions and the secondary
// caller file in CSV form. Both read the file line by line with the escapes
// resolved; any bytes are accepted and nothing in them reaches an assertion.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"

// The fields of the ".dat" files, in line order.
extern const char *const kCallListDatFields[];   // "recentcalls.Dat"
extern const int kCallListDatFieldCount;
extern const char *const kCallersDatFields[];    // "callers.dat"
extern const int kCallersDatFieldCount;
extern const char *const kTargetsDatFields[];    // "targets.dat"
extern const int kTargetsDatFieldCount;

// One ".dat" line into the record: field i (split at tabs) becomes the value
// of fields[i]. A field the line does not have is not set, so the record's
// completion gives it its default.
void DatLineToRecord(const STRING &line, const char *const *fields, int fieldcount, HASH &record);

// Reads a ".dat" file: line i becomes a record at position i of the list
// (ahead of the records it held). Returns the number of lines; -1 when the
// file holds bytes but cannot be read.
int ReadDatFile(const FILENAME &path, const char *const *fields, int fieldcount, HASHLIST &list);

// One CSV line of the secondary caller file into a completed caller entry:
// the line gets ";;;;;;;;;;" appended and is split at ";"; the fields 0 to 4
// are Number, Name, Blink, Sound and NoPopup, each without the double quotes
// at its ends; the Number loses every " ", "/", "-", "(" and ")".
void SecondaryCsvLineToEntry(const STRING &line, HASH &entry);

// Reads a secondary caller file in CSV form: line i becomes the entry at
// position i of the list. Returns the number of lines read.
int ReadSecondaryCsvFile(const FILENAME &path, HASHLIST &list);
