// String arrays: STRINGARRAY, a dynamic array of STRING that splits a text
// into fields and reads a text file line by line, and WSTRINGARRAY, its
// UTF-16 twin.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/dynarray.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"

// Modes of STRINGARRAY::Find.
#define STRINGARRAY_FIND_EQUAL    0   // the item equals the text (ASCII case ignored)
#define STRINGARRAY_FIND_BEGINS   1   // the item begins with the text (ASCII case ignored)
#define STRINGARRAY_FIND_CONTAINS 2   // the text occurs in the item (ASCII case ignored)
#define STRINGARRAY_FIND_NUMBER   3   // the leading decimal numbers are equal

// Flags of STRINGARRAY::Compare and WSTRINGARRAY::Compare.
#define STRINGARRAY_COMPARE_NUMBER 0x01   // by the leading decimal numbers
#define STRINGARRAY_COMPARE_NOCASE 0x10   // texts, ASCII case ignored
// Neither: texts, unsigned bytes (units), first difference.

class STRINGARRAY : public DYNARRAY<STRING> {
public:
    // initial slots; grows by 64.
    explicit STRINGARRAY(int initial = 0);
    // The fields of source split at every byte of the token set, empty fields
    // included; a source without a buffer gives none, the empty text one.
    STRINGARRAY(const STRING &source, const char *token, int initial = 0);
    // The items and sizes of source; the copy carries no name.
    STRINGARRAY(const STRINGARRAY &source) : DYNARRAY<STRING>(source) {}
    STRINGARRAY &operator=(const STRINGARRAY &source) {
        DYNARRAY<STRING>::operator=(source);
        return *this;
    }
    ~STRINGARRAY() override;

    // flags STRINGARRAY_COMPARE_*.
    int Compare(const STRING *a, const STRING *b, int flags) override;

    // Index of the first item that matches text in the mode
    // (STRINGARRAY_FIND_*), or -1. Items without a buffer match nothing in
    // the text modes.
    int Find(const char *text, int mode = STRINGARRAY_FIND_EQUAL) const;

    // Reads a text file (CR LF or LF line ends, 0x1A ends it) and inserts one
    // item per line, in file order, ahead of the items the array held; with
    // unescape each line is decoded from the escape form first. Returns the
    // number of lines read (0 when the file cannot be opened).
    int Load(const FILENAME &path, int unescape = 0);

    // All items, each followed by "\n", without the line feeds at the end.
    STRING Join() const;
    // Writes one item per line in text mode (CR LF in the file), each in the
    // escape form of STRING::Escape with escape, through a temporary file
    // that replaces the old one only when completely written. Returns the
    // number of lines written, 1 for an empty list (an empty file), 0 when
    // the file cannot be written (the old file then stays as it was).
    int Save(const FILENAME &path, int escape = 0) const;
};

// The UTF-16 twin of STRINGARRAY: items are WSTRINGs.
class WSTRINGARRAY : public DYNARRAY<WSTRING> {
public:
    // initial slots; grows by 64.
    explicit WSTRINGARRAY(int initial = 0);
    WSTRINGARRAY(const WSTRINGARRAY &source) : DYNARRAY<WSTRING>(source) {}
    WSTRINGARRAY &operator=(const WSTRINGARRAY &source) {
        DYNARRAY<WSTRING>::operator=(source);
        return *this;
    }
    ~WSTRINGARRAY() override;

    // The flags of STRINGARRAY::Compare on UTF-16 units.
    int Compare(const WSTRING *a, const WSTRING *b, int flags) override;
};
