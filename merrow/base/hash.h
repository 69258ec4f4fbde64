// Key/value record: HASH.
//
// A HASH is a set of named text values kept in ascending order of their names
// (ASCII letters compared without regard to case, StringICompare), with a
// numeric handle and a key text. Call records, address-book entries, provider
// entries and the settings are HASHes; lists of them are HASHLISTs
// (hashlist.h).
//
// Text form, one line per entry, each line ending with a line feed:
//
//   #Handle=12              only when Handle is not 0
//   #Key=k                  only when Key has a buffer (escaped like a value)
//   Name=value              one per name, in name order
//
// Values are written in the escape form of STRING::Escape with the extra set
// "={}" (so "\", "=", "{", "}", control bytes and bytes 0x80-0xFF never stand
// raw; 0x1A is written "\z"), binary values (STRINGFLAG_BINARY) as "={{",
// their Base64 text and "}}". Reading accepts CR LF and LF line ends, skips
// empty lines, "//" lines and "#" lines other than "#Handle=" and "#Key=".
// Lines that cannot be read (no "=", a name that is refused below) are
// reported quietly (assert.log and the log, no question) and skipped: the
// text comes from files.
//
// Names are written raw, so a name must survive the line form: it must not
// contain "=", CR, LF or 0x1A and must not begin with "#", "//" or "[" (a
// section line of a record-list file). Such a name is refused (IsValidName).
//
// The keys array's lock is the lock of the whole record: every operation that
// changes names or values holds it, so holding it keeps the record still.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/dynarray.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

// The extra escape set of values and keys in the text form.
#define HASH_ESCAPESET "={}"

// Hands item (made with new) to the array as its last item; the array owns it
// from then on, as it owns the copies it makes itself. The caller holds the
// array's lock. A free slot takes the pointer at once, without a lock round
// trip and without a copy; a full slot table grows through InsertItem (which
// adds a copy; item is deleted then). Returns the item's index, -1 when it
// could not be added (item deleted).
template <class T>
int DynArrayAppendOwned(DYNARRAY<T> &array, T *item) {
    if (array.ppItems && array.ItemCount < array.MaxItems) {
        array.ppItems[array.ItemCount] = item;
        return array.ItemCount++;
    }
    int pos = array.InsertItem(array.ItemCount, *item);
    delete item;
    return pos;
}

// Hands item (made with new) to the array at pos, 0 <= pos <= ItemCount, as
// DynArrayAppendOwned does at the end: a free slot takes the pointer (the
// items from pos on move up one slot), a full slot table grows through
// InsertItem (a copy; item is deleted then). The caller holds the array's
// lock. Returns pos, -1 when it could not be added (item deleted).
template <class T>
int DynArrayInsertOwned(DYNARRAY<T> &array, int pos, T *item) {
    if (pos < 0 || pos > array.ItemCount) {
        delete item;
        return -1;
    }
    if (array.ppItems && array.ItemCount < array.MaxItems) {
        memmove(array.ppItems + pos + 1, array.ppItems + pos, (size_t)(array.ItemCount - pos) * sizeof(T *));
        array.ppItems[pos] = item;
        array.ItemCount++;
        return pos;
    }
    int at = array.InsertItem(pos, *item);
    delete item;
    return at;
}

class HASH {
public:
    int Handle;          // numeric handle; 0 = none ("#Handle=" line)
    int Reserved;        // 0 when created; copied with the record, not read here
    STRINGARRAY Keys;    // the names, ascending by StringICompare ("HASH-KEYS")
    STRINGARRAY Values;  // Values[i] belongs to Keys[i] ("HASH-VALUES")
    int LockTable;       // set: looking up a missing name is a program error
    STRING Key;          // key text ("#Key=" line); no buffer = none

    // Empty record: Handle 0, no names, LockTable 0, Key without a buffer.
    HASH();
    HASH(const HASH &source);
    // Record read from the text form (see above): up to the zero byte, all
    // of text's content, or len bytes of text.
    explicit HASH(const char *text);
    explicit HASH(const STRING &text);
    HASH(const char *text, int len);
    virtual ~HASH();

    HASH &operator=(const HASH &source) {
        Assign(source);
        return *this;
    }
    // Handle, Reserved, names, values, LockTable and Key of source.
    void Assign(const HASH &source);

    // The value of name, the record's own STRING (assign to it in place). A
    // missing name is inserted in order with a value without a buffer; with
    // LockTable set that is reported ("!this->LockTable") and done anyway.
    // A refused name (IsValidName) is reported, the record stays unchanged
    // and the answer is a scratch STRING that belongs to no name.
    STRING &operator[](const char *name);
    STRING &operator[](const STRING &name) { return (*this)[name.Buffer]; }
    // The value of a name that must exist; a missing one is reported
    // ("rcidx!=-1") and gives NULL.
    STRING *Get(const char *name);
    const STRING *Get(const char *name) const;
    // Index of name, -1 when absent.
    int Find(const char *name) const;
    BOOL Exists(const char *name) const { return Find(name) >= 0 ? TRUE : FALSE; }
    // Values[i] (NULL and a report for a bad index).
    STRING *GetValueAt(int i);
    const STRING *GetValueAt(int i) const;
    // Removes the first name equal to name with its value; 1 when found, else 0.
    int Delete(const char *name);
    // A copy of the names.
    STRINGARRAY GetKeys() const;
    // LockTable = !allow; returns the previous LockTable.
    int AllowNewKeys(int allow);
    // Key = text (CodePage 1252); NULL: no key.
    void SetKey(const char *text);
    // Orders the names (and their values with them); equal names keep their order.
    void Sort();
    // Moves the value of oldname to newname (replacing a value newname had),
    // also when the table is locked against new names. TRUE when oldname
    // existed; FALSE (nothing changed) when not, or when newname is refused
    // (IsValidName, reported).
    BOOL RenameKey(const char *oldname, const char *newname);
    // Copies every name and value of other into this record (values of names
    // it has are replaced), holding both records' locks, this one first. New
    // names in a locked table are reported as operator[] reports them.
    void Merge(const HASH &other);

    // The text form (replaces the content of result); returns result.
    STRING &SaveToString(STRING &result) const;
    // Appends the text form to out.
    void AppendText(STRING &out) const;
    // Adds the entries of len bytes of text form (len -1: up to the zero
    // byte), then sorts. Handle and Key are set by their lines.
    void ParseText(const char *text, int len);

    // Writes the text form as the file (CR LF line ends), through a temporary
    // file that replaces the old one only when completely written. FALSE when
    // the file could not be written; the old file then stays as it was.
    BOOL Save(const FILENAME &path) const;
    // Replaces the record by the one read from the file; a file without a
    // "#Key=" line keeps this record's Key; LockTable is 0 afterwards. FALSE
    // (record unchanged) when the file cannot be read.
    BOOL Load(const FILENAME &path);

    // 1 when name survives the text form (see above); NULL is refused.
    static BOOL IsValidName(const char *name);

private:
    STRING Refused;      // the answer of operator[] for a refused name

    // Position of name among Keys (the caller holds the lock): its index, or
    // -1 and in *stop the index where the scan stopped (the place to insert).
    int Lookup(const char *name, int *stop) const;
    // Sort with the locks held.
    void SortLocked();
    // ParseText for a caller that holds both locks or that no other thread
    // can reach (a record under construction).
    void ParseLines(const char *text, int len);
    void InitNames();
};
