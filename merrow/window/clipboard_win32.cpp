// The system clipboard's text and bitmaps.
#include <windows.h>

#include <string.h>

#include "merrow/window/clipboard.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

// Moves text and bitmaps between the program and the system clipboard through global memory
// blocks. A writer fills its block first, then opens the clipboard, empties it, hands the block
// over and closes it. From a successful SetClipboardData on the block belongs to the system; after
// a failure it is still ours and has to be freed. WriteNarrowText converts and passes on to
// WriteText, which tries Unicode first and 8-bit text second. The single object holds no data and
// is created on first use without a lock.
CLIPBOARD *gInstance = NULL;

// A new shareable movable block holding the bytes; NULL when none could be had.
HGLOBAL BlockOf(const void *bytes, size_t size) {
    // The clipboard needs movable memory, hence the lock around the copy. The caller owns the
    // block until the clipboard accepts it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
    if (!block)
        return NULL;
    void *p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return NULL;
    }
    memcpy(p, bytes, size);
    GlobalUnlock(block);
    return block;
}

} // namespace

CLIPBOARD *CLIPBOARD::Instance() {
    if (!gInstance) {
        gInstance = new CLIPBOARD();
        // Registered only when an object is created, so a process that never uses the clipboard
        // has nothing to release.
        ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_CLIPBOARD, &CLIPBOARD::FreeInstance);
    }
    return gInstance;
}

void CLIPBOARD::FreeInstance() {
    CLIPBOARD *c = gInstance;
    // The pointer is cleared first, so a later Instance call makes a new object instead of
    // returning the deleted one.
    gInstance = NULL;
    delete c;
}

CLIPBOARD::CLIPBOARD() {
    LogitPrint("CLIPBOARD::CLIPBOARD\n");
    LogitPrint("CLIPBOARD::CLIPBOARD done\n");
}

CLIPBOARD::~CLIPBOARD() {
    LogitPrint("CLIPBOARD::~CLIPBOARD\n");
    LogitPrint("CLIPBOARD::~CLIPBOARD done\n");
}

// Either output pointer may be NULL. Code page 866 gives CF_OEMTEXT with locale 0x419, 1251 gives
// CF_TEXT with the same locale, and 1252 falls to the default: CF_TEXT and no locale.
void CLIPBOARD::FormatOfCodePage(int codepage, unsigned int *format, unsigned long *locale) {
    unsigned int f = CF_TEXT;
    unsigned long l = 0;
    switch (codepage) {
    case 437: f = CF_OEMTEXT; break;
    case 737: f = CF_OEMTEXT; l = 0x408; break;
    case 852: f = CF_OEMTEXT; l = 0x40E; break;
    case 866: f = CF_OEMTEXT; l = 0x419; break;
    case 1250: l = 0x415; break;
    case 1251: l = 0x419; break;
    case 1253: l = 0x408; break;
    default: break;
    }
    if (format)
        *format = f;
    if (locale)
        *locale = l;
}

WSTRING CLIPBOARD::ReadText() {
    LogitPrint("CLIPBOARD::ReadText\n");
    WSTRING result;
    if (OpenClipboard(NULL)) {
        // Unicode text is preferred because it needs no conversion. The 8-bit branch runs only
        // when that format is absent, not when reading it fails.
        if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
            // The handle stays the clipboard's: it is locked and unlocked but not freed, and the
            // text is taken before the clipboard closes.
            HANDLE data = GetClipboardData(CF_UNICODETEXT);
            const wchar_t *p = data ? (const wchar_t *)GlobalLock(data) : NULL;
            if (p) {
                // Never past the block, whether or not it holds a zero.
                SIZE_T units = GlobalSize(data) / sizeof(wchar_t);
                SIZE_T n = 0;
                while (n < units && p[n])
                    n++;
                result = WSTRING(p, (int)n);
                GlobalUnlock(data);
            }
        } else if (IsClipboardFormatAvailable(CF_TEXT)) {
            HANDLE data = GetClipboardData(CF_TEXT);
            const char *p = data ? (const char *)GlobalLock(data) : NULL;
            if (p) {
                SIZE_T size = GlobalSize(data);
                SIZE_T n = 0;
                // The block size bounds the scan here too: a block of 8 bytes without a zero gives
                // 8 characters.
                while (n < size && p[n])
                    n++;
                result = WSTRING(p, (int)n, 1252);
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    LogitPrint("CLIPBOARD::ReadText returns ok= %d (%d bytes)\n", result.NotEmpty() ? 1 : 0, result.Length());
    return result;
}

int CLIPBOARD::WriteText(const wchar_t *text, int length, int codepage, int append) {
    LogitPrint("CLIPBOARD::WriteText %d bytes\n", length);
    if (!text)
        text = L"";
    if (length == -1)
        length = lstrlenW(text);
    WSTRING all;
    if (append) {
        // ReadText opens and closes the clipboard itself, so it has to run before the
        // OpenClipboard below. The old text must also be fetched before EmptyClipboard discards
        // it.
        all = ReadText();
        all.Append(L"\r\n");
    }
    all.Append(text, length);
    const wchar_t *units = all.WStr() ? all.WStr() : L"";
    int count = all.Length();

    if (!OpenClipboard(NULL)) {
        LogitPrint("CLIPBOARD::WriteText returns ok= %d\n", 0);
        return 0;
    }
    int ok = 0;
    if (OSYS::GetWindowsVersion() > 0) {
        // One unit more than the length takes the terminator along: 5 characters make 12 bytes.
        HGLOBAL block = BlockOf(units, ((size_t)count + 1) * sizeof(wchar_t));
        HANDLE rclp = NULL;
        if (block) {
            // Emptied only once the block exists, so a lack of memory here doesn't cost the user
            // the old content.
            EmptyClipboard();
            rclp = SetClipboardData(CF_UNICODETEXT, block);
        }
        LogitPrint("CLIPBOARD::WriteText CF_UNICODETEXT rclp= %p, LastError= %d\n", (void *)rclp,
                   (int)GetLastError());
        if (rclp)
            ok = 1;
        else if (block)
            GlobalFree(block);
    }
    // Reached when the version test fails or the Unicode attempt did; that attempt's block is
    // already freed, and the text is converted to the code page for a new one.
    if (!ok) {
        STRING narrow(all, codepage);
        unsigned int format = CF_TEXT;
        unsigned long locale = 0;
        FormatOfCodePage(codepage, &format, &locale);
        HGLOBAL block = BlockOf(narrow.Buffer ? narrow.Buffer : "", (narrow.Buffer ? (size_t)narrow.StrLen : 0) + 1);
        HANDLE rclp2 = NULL;
        if (block) {
            EmptyClipboard();
            rclp2 = SetClipboardData(format, block);
        }
        LogitPrint("CLIPBOARD::WriteText CF_TEXT rclp2= %p, LastError= %d\n", (void *)rclp2, (int)GetLastError());
        if (rclp2) {
            ok = 1;
            // The locale is an extra beside the text: if its block is refused it is freed, and the
            // result stays 1.
            if (locale) {
                DWORD id = (DWORD)locale;
                HGLOBAL localeblock = BlockOf(&id, sizeof(id));
                if (localeblock && !SetClipboardData(CF_LOCALE, localeblock))
                    GlobalFree(localeblock);
            }
        } else if (block) {
            GlobalFree(block);
        }
    }
    CloseClipboard();
    LogitPrint("CLIPBOARD::WriteText returns ok= %d\n", ok);
    return ok;
}

int CLIPBOARD::WriteNarrowText(const char *text, int length, int codepage, int append) {
    WSTRING wide(text ? text : "", length, codepage);
    // The converted text may differ in length from the bytes, so -1 lets WriteText measure it up
    // to its zero.
    return WriteText(wide.WStr() ? wide.WStr() : L"", -1, codepage, append);
}

int CLIPBOARD::WriteBitmap(void *bitmap) {
    HBITMAP hbitmap = (HBITMAP)bitmap;
    BITMAP bm;
    memset(&bm, 0, sizeof(bm));
    if (!hbitmap || !GetObjectA(hbitmap, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
        LogitPrint("CLIPBOARD::WriteBitmap no bitmap\n");
        return 0;
    }
    int bits = bm.bmBitsPixel * bm.bmPlanes;
    // Depths outside this list are stored as 32 bits, a depth GetDIBits can convert to.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24)
        bits = 32;
    // Up to 8 bits the pixels are indexes into a colour table behind the header: 8 bits need 256
    // entries of 4 bytes. Deeper images have no table.
    int colours = bits <= 8 ? 1 << bits : 0;
    size_t header = sizeof(BITMAPINFOHEADER) + (size_t)colours * sizeof(RGBQUAD);
    // Rows of a DIB are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, rounded up
    // to 4 units or 16 bytes. The cast keeps the product from overflowing an int.
    size_t rowbytes = (((size_t)bm.bmWidth * bits + 31) / 32) * 4;
    size_t image = rowbytes * (size_t)bm.bmHeight;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, header + image);
    if (!block) {
        LogitPrint("CLIPBOARD::WriteBitmap no memory for %lu bytes\n", (unsigned long)(header + image));
        return 0;
    }
    BITMAPINFO *info = (BITMAPINFO *)GlobalLock(block);
    int ok = 0;
    if (info) {
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = bm.bmWidth;
        // A positive height means the bottom row comes first in memory.
        info->bmiHeader.biHeight = bm.bmHeight;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = (WORD)bits;
        info->bmiHeader.biCompression = BI_RGB;
        info->bmiHeader.biSizeImage = (DWORD)image;
        info->bmiHeader.biClrUsed = (DWORD)colours;
        HDC screen = GetDC(NULL);
        // GetDIBits returns the number of rows copied; fewer than the full height counts as
        // failure. It also fills the colour table through info.
        ok = screen && GetDIBits(screen, hbitmap, 0, (UINT)bm.bmHeight, (char *)info + header, info,
                                 DIB_RGB_COLORS) == bm.bmHeight;
        if (screen)
            ReleaseDC(NULL, screen);
        // GetDIBits may have set these from the bitmap: the block keeps its own.
        info->bmiHeader.biClrUsed = (DWORD)colours;
        info->bmiHeader.biSizeImage = (DWORD)image;
        GlobalUnlock(block);
    }
    if (ok) {
        // So far only the image is complete; ok now starts over and tells whether the clipboard
        // took the block.
        ok = 0;
        if (OpenClipboard(NULL)) {
            EmptyClipboard();
            ok = SetClipboardData(CF_DIB, block) != NULL;
            CloseClipboard();
        }
    }
    if (!ok)
        GlobalFree(block);
    LogitPrint("CLIPBOARD::WriteBitmap %d x %d, %d bits: ok= %d\n", (int)bm.bmWidth, (int)bm.bmHeight, bits, ok);
    return ok;
}

// The OS layer's clipboard call lives here with the clipboard.
int OSYS::SetClipboardOemText(const char *text) {
    if (!text)
        text = "";
    LogitPrint("OSYS::SetClipboardOemText %d bytes\n", (int)strlen(text));
    // The bytes go out unconverted with their zero, so the text must already be in the OEM code
    // page; NULL is written as the empty text.
    HGLOBAL block = BlockOf(text, strlen(text) + 1);
    if (!block)
        return 0;
    int ok = 0;
    if (OpenClipboard(NULL)) {
        EmptyClipboard();
        ok = SetClipboardData(CF_OEMTEXT, block) != NULL;
        CloseClipboard();
    }
    if (!ok)
        GlobalFree(block);
    LogitPrint("OSYS::SetClipboardOemText returns ok= %d\n", ok);
    return ok;
}
