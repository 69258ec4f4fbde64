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
#include "merrow/base/stringarray.h"

// Flags of HASHLIST::Compare.
#define HASHLIST_COMPARE_NUMBER 0x01   // values compared by their leading decimal numbers

class HASHLIST : public DYNARRAY<HASH> {
public:
    const char **SortKeys;   // names that order the records when sorted (not owned)
    int SortKeyCount;        // number of entries in SortKeys

    // Empty list, no sort keys.
    HASHLIST();
    // The records of a text in the file's form (FromString).
    explicit HASHLIST(const STRING &text);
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
    // Reads records from len bytes of the file's text (LF line ends), as
    // Load does from a file: inserted at positions 0, 1, 2, ... ahead of the
    // records the list held. Returns the number of records read.
    int ReadText(const char *text, int len);

    // Appends the file's text (LF line ends) to out; returns the number of records.
    int AppendText(STRING &out);

    // The file's text (LF line ends) in one string that starts with a 16 KB
    // buffer and grows with STRINGFLAG_DYNABLOCK.
    STRING ToString();
    // Replaces the records by those of a text in the file's form (len -1: up
    // to the zero byte). A section is stored when the next section line
    // comes: a section line "[#n]" with n of 1 or more stores the lines
    // gathered since the last such line at index n - 1 (a well-numbered text
    // gives its records in text order); the lines after the last section
    // line are stored at its number. Lines before "[#0]" that are not empty
    // are reported quietly ("Section.Length()==0") and stay part of the
    // first record, as Load keeps them; a text without section lines is one
    // record. A number
    // above the count of section lines in the text (or below 0) is logged
    // and its section dropped, so a text never makes more records than it
    // has section lines, plus one. Places no section line named are empty
    // records. Returns the number of records in the list.
    int FromString(const char *text, int len = -1);
    int FromString(const STRING &text) { return FromString(text.Buffer ? text.Buffer : "", text.Buffer ? text.StrLen : 0); }

    // Index of the first record whose Key equals key (ASCII case ignored);
    // -1 when none.
    int FindByKey(const char *key) const;
    // Index of the first record whose Key reads as the decimal number n (it
    // begins with one: "42", " 42", "0042x"); -1 when none. Records without
    // a Key or whose Key begins with no number are passed over.
    int FindByNumber(int n) const;
    // The Keys of all records in list order (no buffer where a record has none).
    STRINGARRAY KeyNames() const;
};

// A record list named "METAHASH" whose records are found by their Key.
class METAHASH : public HASHLIST {
public:
    int NewKeysAllowed;   // Get adds a missing record; 1 at first

    METAHASH();
    METAHASH(const METAHASH &source);
    METAHASH &operator=(const METAHASH &source) {
        HASHLIST::operator=(source);
        NewKeysAllowed = source.NewKeysAllowed;
        return *this;
    }

    // The list's own record with that Key. A missing one is added first (an
    // empty record with the Key) when NewKeysAllowed is set; otherwise that
    // is reported ("this->NewKeysAllowed"), and a record that still cannot
    // be found is reported as well ("idx!=-1") and gives NULL.
    HASH *Get(const char *key);
};
