// Record list: HASHLIST, an ordered list of HASH records with its file.
//
// The file holds one section per record, in list order:
//
//   [#0]                    section line: "[#", the index, "]"
//   #Handle=3               the record's text form (hash.h)
//   Name=Office
//                           one empty line ends the record
//   [#1]
//   ...
//
// It is written with CR LF line ends; reading accepts CR LF and LF, ends at
// a byte 0x1A, reads lines of any length and a last line without a line
// feed. Empty lines never end a record, only section lines do; the section
// numbers play no part, the file order decides. A section with no lines in
// the middle gives an empty record, one at the end gives none. Malformed
// lines are reported quietly (assert.log and the log, no question): a section
// line without "#" or "]" still starts a section, and text before the first
// section line goes into the first record. A file without any section line
// gives one record of its lines.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/dynarray.h"
#include "merrow/base/hash.h"
#include "merrow/base/osysfile.h"

// Flags of HASHLIST::Compare.
#define HASHLIST_COMPARE_NUMBER 0x01   // values compared by their leading decimal numbers

class HASHLIST : public DYNARRAY<HASH> {
public:
    const char **SortKeys;   // names that order the records when sorted (not owned)
    int SortKeyCount;        // number of entries in SortKeys

    // Empty list, no sort keys.
    HASHLIST();
    // Copies of the records; the sort-key array is shared with source.
    HASHLIST(const HASHLIST &source);
    HASHLIST &operator=(const HASHLIST &source) {
        DYNARRAY<HASH>::operator=(source);
        SortKeys = source.SortKeys;
        SortKeyCount = source.SortKeyCount;
        return *this;
    }
    ~HASHLIST() override;

    // Compares two records over the sort keys in order: values as numbers
    // (HASHLIST_COMPARE_NUMBER, the difference a - b) or as bytes (unsigned,
    // first difference, case counts); the first key that differs decides. A
    // record without a sort key's name counts as having the empty value.
    int Compare(const HASH *a, const HASH *b, int flags) override;

    // Index of the first record holding name whose value equals text (exact
    // 1; the value must have a buffer) or begins with text (exact 0), ASCII
    // case ignored; -1 when none. Without the list's lock.
    int Find(const char *name, const char *text, int exact) const;
    // Find with the decimal text of number.
    int FindInt(const char *name, int number, int exact) const;
    // Index of the first record whose Handle equals handle; -1 when none.
    int FindHandle(int handle) const;

    // Writes the file through a temporary file that replaces the old one only
    // when completely written. Returns the number of records written, 1 for
    // an empty list (an empty file), 0 when the file could not be written
    // (the old file then stays as it was).
    int Save(const FILENAME &path);
    // Reads the file: its records are inserted at positions 0, 1, 2, ... in
    // file order, ahead of the records the list held. Returns the number of
    // records read (0 when the file cannot be read; the list is unchanged).
    int Load(const FILENAME &path);

    // Appends the file's text (LF line ends) to out; returns the number of records.
    int AppendText(STRING &out);
};
