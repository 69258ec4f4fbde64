// Code pages and the character sets of GDI fonts.
//
// Platform-neutral: no system headers. The font functions and the printer
// use it to give a font the character set of the text it shows.
#pragma once

// GDI character set numbers used here.
#define CHARSETS_ANSI         0
#define CHARSETS_DEFAULT      1
#define CHARSETS_GREEK        161
#define CHARSETS_RUSSIAN      204
#define CHARSETS_EASTEUROPE   238
#define CHARSETS_OEM          255

// The character set for text in the code page:
//   0, 850, 1000, 1252 -> 0 (ANSI); 437, 737, 852, 866 -> 255 (OEM);
//   1250 -> 238; 1251 -> 204; 1253 -> 161; -1 -> 1 (the default set);
//   any other code page -> defaultcharset.
int CharsetFromCodePage(int codepage, int defaultcharset);
