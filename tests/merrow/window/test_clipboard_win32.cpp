// The system clipboard through CLIPBOARD: Unicode round trips, appending,
// 8-bit text read as code page 1252, an empty clipboard, the 8-bit path
// with the code-page table and the locale (the version set before the NT
// family), and bitmaps. The clipboard is shared by every program on the display: the
// test holds the "clipboard" lock.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/window/clipboard.h"
#include "merrow/base/osys.h"

namespace {

std::wstring W(const WSTRING &s) { return s.WStr() ? std::wstring(s.WStr(), (size_t)s.Length()) : L"<none>"; }

// Puts raw bytes of one format on the clipboard (and nothing else).
void PutRaw(UINT format, const void *bytes, size_t size) {
    ASSERT_TRUE(OpenClipboard(NULL));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    EXPECT_TRUE(SetClipboardData(format, block));
    CloseClipboard();
}

std::string GetRaw(UINT format) {
    std::string out;
    if (!OpenClipboard(NULL))
        return "<not open>";
    HANDLE data = GetClipboardData(format);
    if (data) {
        const char *p = (const char *)GlobalLock(data);
        out.assign(p, strnlen(p, GlobalSize(data)));
        GlobalUnlock(data);
    } else {
        out = "<none>";
    }
    CloseClipboard();
    return out;
}

DWORD GetLocale() {
    DWORD id = 0;
    if (!OpenClipboard(NULL))
        return 0;
    HANDLE data = GetClipboardData(CF_LOCALE);
    if (data) {
        id = *(const DWORD *)GlobalLock(data);
        GlobalUnlock(data);
    }
    CloseClipboard();
    return id;
}

} // namespace

TEST(Clipboard, UnicodeRoundTripsAndAppending) {
    LOGCAPTURE log("clipboard.log");
    CLIPBOARD *clip = CLIPBOARD::Instance();
    EXPECT_EQ(clip, CLIPBOARD::Instance());
    EXPECT_EQ(1, clip->WriteText(L"Gr\u00fc\u00dfe \u041f\u0440\u0438\u0432\u0435\u0442 \u20ac", -1, 1252, 0));
    EXPECT_EQ(L"Gr\u00fc\u00dfe \u041f\u0440\u0438\u0432\u0435\u0442 \u20ac", W(clip->ReadText()));
    // The clipboard offers Unicode text; the system supplies the 8-bit forms.
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    CloseClipboard();
    // A length in characters.
    EXPECT_EQ(1, clip->WriteText(L"abcdef", 3, 1252, 0));
    EXPECT_EQ(L"abc", W(clip->ReadText()));
    EXPECT_EQ(1, clip->WriteText(L"second", -1, 1252, 1));
    EXPECT_EQ(L"abc\r\nsecond", W(clip->ReadText()));
    // 8-bit text from its code page.
    EXPECT_EQ(1, clip->WriteNarrowText("\x8f\xe0\xa8", -1, 866, 0));
    EXPECT_EQ(L"\u041f\u0440\u0438", W(clip->ReadText()));
    EXPECT_EQ(1, clip->WriteNarrowText("x\xe4yz", 2, 1252, 1));
    EXPECT_EQ(L"\u041f\u0440\u0438\r\nx\u00e4", W(clip->ReadText()));
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("CLIPBOARD::CLIPBOARD done"));
    EXPECT_NE(std::string::npos, text.find("CLIPBOARD::WriteText 3 bytes"));
    EXPECT_NE(std::string::npos, text.find("CLIPBOARD::WriteText CF_UNICODETEXT rclp= "));
    EXPECT_NE(std::string::npos, text.find("CLIPBOARD::ReadText returns ok= 1 (11 bytes)"));
    EXPECT_EQ(std::string::npos, text.find("CF_TEXT rclp2"));
}

TEST(Clipboard, EightBitAndEmptyClipboards) {
    LOGCAPTURE log("clipboard8.log");
    CLIPBOARD *clip = CLIPBOARD::Instance();
    // Only 8-bit text: read as code page 1252.
    PutRaw(CF_TEXT, "\xe4\xf6", 3);
    EXPECT_EQ(L"\u00e4\u00f6", W(clip->ReadText()));
    // Nothing at all.
    ASSERT_TRUE(OpenClipboard(NULL));
    EmptyClipboard();
    CloseClipboard();
    WSTRING none = clip->ReadText();
    EXPECT_TRUE(none.IsEmpty());
    // Appending to an empty clipboard still puts the line break first.
    EXPECT_EQ(1, clip->WriteText(L"tail", -1, 1252, 1));
    EXPECT_EQ(L"\r\ntail", W(clip->ReadText()));
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("CLIPBOARD::ReadText returns ok= 0 (0 bytes)"));
}

TEST(Clipboard, EightBitPathWithTheCodePageTable) {
    struct ROW {
        int CodePage;
        UINT Format;
        DWORD Locale;
        const wchar_t *Text;
        const char *Bytes;
    } rows[] = {
        {866, CF_OEMTEXT, 0x419, L"\u041f\u0440\u0438", "\x8f\xe0\xa8"},
        {437, CF_OEMTEXT, 0, L"\u00e4\u00f6", "\x84\x94"},
        {1251, CF_TEXT, 0x419, L"\u041f\u0440\u0438", "\xcf\xf0\xe8"},
        {1250, CF_TEXT, 0x415, L"\u0142\u0105", "\xb3\xb9"},
        {1253, CF_TEXT, 0x408, L"\u03b1\u03b2", "\xe1\xe2"},
        {1252, CF_TEXT, 0, L"\u00e4\u00f6", "\xe4\xf6"},
    };
    LOGCAPTURE log("clipboard_oem.log");
    int saved = OSYS::SetWindowsVersion(0);
    CLIPBOARD *clip = CLIPBOARD::Instance();
    for (const ROW &r : rows) {
        EXPECT_EQ(1, clip->WriteText(r.Text, -1, r.CodePage, 0)) << r.CodePage;
        EXPECT_EQ(r.Bytes, GetRaw(r.Format)) << r.CodePage;
        if (r.Locale) {
            EXPECT_EQ(r.Locale, GetLocale()) << r.CodePage;
        }
        // Other programs read it as Unicode with the locale's code page.
        if (r.Locale || r.CodePage == 1252 || r.CodePage == 437) {
            EXPECT_EQ(std::wstring(r.Text), W(clip->ReadText())) << r.CodePage;
        }
    }
    OSYS::SetWindowsVersion(saved);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("CLIPBOARD::WriteText CF_TEXT rclp2= "));
    EXPECT_EQ(std::string::npos, text.find("CF_UNICODETEXT rclp"));
    unsigned int format = 0;
    unsigned long locale = 1;
    CLIPBOARD::FormatOfCodePage(737, &format, &locale);
    EXPECT_EQ((unsigned)CF_OEMTEXT, format);
    EXPECT_EQ(0x408ul, locale);
    CLIPBOARD::FormatOfCodePage(852, &format, &locale);
    EXPECT_EQ((unsigned)CF_OEMTEXT, format);
    EXPECT_EQ(0x40Eul, locale);
    CLIPBOARD::FormatOfCodePage(65001, &format, &locale);
    EXPECT_EQ((unsigned)CF_TEXT, format);
    EXPECT_EQ(0ul, locale);
}

TEST(Clipboard, ReleasedAtExit) {
    LOGCAPTURE log("clipboard_exit.log");
    CLIPBOARD::Instance();
    ARVEXAPP::RunExitReleases(ARVEXAPP_RELEASE_CLIPBOARD, ARVEXAPP_RELEASE_CLIPBOARD);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("CLIPBOARD::~CLIPBOARD done"));
    // Made again on the next use.
    EXPECT_TRUE(CLIPBOARD::Instance() != NULL);
}

// The colour of pixel (x, y) from the top of a packed device-independent
// bitmap of 1 or 32 bits (0x00RRGGBB).
static DWORD DibPixel(const BITMAPINFO *info, int x, int y) {
    const BITMAPINFOHEADER &h = info->bmiHeader;
    int colours = h.biBitCount <= 8 ? (h.biClrUsed ? (int)h.biClrUsed : 1 << h.biBitCount) : 0;
    const unsigned char *bits = (const unsigned char *)info + h.biSize + colours * sizeof(RGBQUAD);
    int rowbytes = (h.biWidth * h.biBitCount + 31) / 32 * 4;
    const unsigned char *row = bits + (size_t)(h.biHeight - 1 - y) * rowbytes;
    if (h.biBitCount == 1) {
        const RGBQUAD &q = info->bmiColors[(row[x / 8] >> (7 - x % 8)) & 1];
        return ((DWORD)q.rgbRed << 16) | ((DWORD)q.rgbGreen << 8) | q.rgbBlue;
    }
    const unsigned char *p = row + x * (h.biBitCount / 8);
    return ((DWORD)p[2] << 16) | ((DWORD)p[1] << 8) | p[0];
}

TEST(Clipboard, BitmapsGoAsDeviceIndependentBitmaps) {
    CLIPBOARD *clip = CLIPBOARD::Instance();
    // A 1-bit bitmap of an odd width (rows padded to 32 bits): black where
    // x + y is a multiple of 3.
    const int w = 13, h = 5;
    unsigned char rows[h][2] = {};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((x + y) % 3 != 0)
                rows[y][x / 8] |= (unsigned char)(0x80 >> (x % 8));   // 1: white
    HBITMAP mono = CreateBitmap(w, h, 1, 1, rows);
    // A screen bitmap with a red and a blue half.
    HDC screen = GetDC(NULL);
    HBITMAP colour = CreateCompatibleBitmap(screen, 6, 4);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, colour);
    RECT left = {0, 0, 3, 4}, right = {3, 0, 6, 4};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    SelectObject(dc, old);
    DeleteObject(red);
    DeleteObject(blue);
    DeleteDC(dc);
    ReleaseDC(NULL, screen);

    clip->WriteText(L"before", -1, 1252, 0);
    ASSERT_EQ(1, clip->WriteBitmap(mono));
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "the text is replaced";
    HANDLE data = GetClipboardData(CF_DIB);
    ASSERT_NE((HANDLE)NULL, data);
    const BITMAPINFO *info = (const BITMAPINFO *)GlobalLock(data);
    EXPECT_EQ(w, info->bmiHeader.biWidth);
    EXPECT_EQ(h, info->bmiHeader.biHeight);
    EXPECT_EQ(1, info->bmiHeader.biBitCount);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            EXPECT_EQ((x + y) % 3 == 0 ? 0x000000u : 0xFFFFFFu, DibPixel(info, x, y)) << x << "," << y;
    GlobalUnlock(data);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP)) << "offered as a bitmap too";
    CloseClipboard();

    ASSERT_EQ(1, clip->WriteBitmap(colour));
    ASSERT_TRUE(OpenClipboard(NULL));
    data = GetClipboardData(CF_DIB);
    ASSERT_NE((HANDLE)NULL, data);
    info = (const BITMAPINFO *)GlobalLock(data);
    EXPECT_EQ(6, info->bmiHeader.biWidth);
    EXPECT_EQ(4, info->bmiHeader.biHeight);
    ASSERT_GE(info->bmiHeader.biBitCount, 24);
    EXPECT_EQ(0xFF0000u, DibPixel(info, 1, 2));
    EXPECT_EQ(0x0000FFu, DibPixel(info, 4, 1));
    GlobalUnlock(data);
    CloseClipboard();

    // No bitmap: nothing changes.
    EXPECT_EQ(0, clip->WriteBitmap(NULL));
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    CloseClipboard();
    DeleteObject(mono);
    DeleteObject(colour);
}
