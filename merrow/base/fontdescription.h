// Font descriptions: the short text with which settings and windows name
// fonts. The size in points as a decimal number, any of the letters B
// (bold), I (italic) and F (fixed pitch) in upper or lower case, ".", then
// the face name: "12B.Courier New", "10.MS Shell Dlg". The letters count
// only before the first "."; everything after it is the face. A text
// without "." is read with an empty face (and its letters anywhere).
//
// Platform-neutral: no system headers. winfont_win32.cpp turns descriptions
// into the system's fonts and back through these functions.
#pragma once

#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"

struct FONTDESCRIPTIONPARTS {
    int Points;      // the leading decimal number (blanks and a sign allowed); 0 when none
    int Bold;        // 1 when B or b stands before the first "."
    int Italic;      // I or i
    int Fixed;       // F or f
    int FaceStart;   // index of the face's first character; the text's length without "."
};

// Reads the 8-bit or UTF-16 description (NULL reads as empty).
void ParseFontDescription(const char *text, FONTDESCRIPTIONPARTS *parts);
void ParseFontDescriptionWide(const UNICHAR *text, FONTDESCRIPTIONPARTS *parts);

// The face that stands for "MS Shell Dlg". anycase: ASCII case ignored.
int IsHelvFace(const char *face, int anycase);
int IsHelvFaceWide(const UNICHAR *face);

// a * b / c rounded half away from zero with a 64-bit product, as the
// system's MulDiv; -1 when c is 0 or the result does not fit 32 bits.
int FontMulDiv(int a, int b, int c);

// The description of a font's fields: size |FontMulDiv(height, 72, dpiy)|,
// "B" for a weight of 700 or more, "I" when italic is set, "F" when
// pitchandfamily has any of the family bits 0x30 (roman, swiss, modern,
// decorative), ".", the face (NULL: empty).
STRING FontDescriptionFromFields(int height, int dpiy, int weight, int italic, int pitchandfamily,
                                 const char *face);
