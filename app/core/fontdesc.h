// Font descriptions from the binary LOGFONTs that older versions stored in
// the settings ("PopupFont", "ListFont").
//
// A font description is the size in points, any of the letters B (bold),
// I (italic) and F (fixed pitch), ".", and the face name: "12B.Courier New";
// the library's FontDescriptionFromFields (merrow/fontdescription.h) writes it.
//
// Platform-neutral: no system headers. The image is the byte layout of a
// LOGFONTA (60 bytes, little-endian): lfHeight, lfWidth, lfEscapement,
// lfOrientation, lfWeight (32 bits each), lfItalic, lfUnderline,
// lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality,
// lfPitchAndFamily (one byte each) and the face name (32 bytes).
#pragma once

#include "merrow/base/strings.h"

#define LOGFONTA_IMAGESIZE 60

// The description of a LOGFONTA image: size = |MulDiv(lfHeight, 72, dpiy)|
// (dpiy 0 or less counts as 96), "B" for a weight of 700 or more, "I" when
// lfItalic is set, "F" when lfPitchAndFamily has any of the bits 0x30, then
// "." and the face up to its first zero byte. An image of another size gives
// no text at all.
STRING FontDescriptionFromLogfontImage(const STRING &image, int dpiy);

// The description with its leading size replaced by points ("9B.Tahoma"
// with 12: "12B.Tahoma"); a description without a leading size gets one.
STRING FontDescriptionWithSize(const STRING &description, int points);
