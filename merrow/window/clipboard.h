// Text to and from the system clipboard, as UTF-16; 8-bit text of any code
// page is converted on the way. Bitmaps go to it as device-independent
// bitmaps. On the NT family text goes to the clipboard
// as Unicode text; where that can't be done, as 8-bit text in the code page
// with the locale that tells other programs how to read it (CF_OEMTEXT for
// the OEM code pages). One object per process, released by the frame at exit
// (clipboard_win32.cpp).
//
// The clipboard is opened without an owner window and closed before each
// operation returns. Use on the user-interface thread.
#pragma once

#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"

class CLIPBOARD {
public:
    static CLIPBOARD *Instance();
    static void FreeInstance();

    virtual ~CLIPBOARD();

    // The clipboard's text: Unicode text, else 8-bit text read as code page
    // 1252; no text (no buffer) when it holds none.
    WSTRING ReadText();
    // length in characters, -1: up to the terminating zero; append: the
    // clipboard's text, "\r\n", then this. 1 when the clipboard took it.
    int WriteText(const wchar_t *text, int length, int codepage, int append);
    // The 8-bit text (length in bytes, -1: up to the zero) converted from the code page.
    int WriteNarrowText(const char *text, int length, int codepage, int append);

    // The bitmap (an HBITMAP, which stays the caller's and must not be
    // selected into a device context) as a device-independent bitmap
    // (CF_DIB) in its own colour depth, replacing what the clipboard held;
    // the system offers it as a bitmap too. 1 when the clipboard took it.
    int WriteBitmap(void *bitmap);

    // The clipboard format (CF_TEXT or CF_OEMTEXT) and the locale (0: none)
    // of 8-bit text in the code page.
    static void FormatOfCodePage(int codepage, unsigned int *format, unsigned long *locale);

private:
    CLIPBOARD();
    CLIPBOARD(const CLIPBOARD &);
    CLIPBOARD &operator=(const CLIPBOARD &);
};
