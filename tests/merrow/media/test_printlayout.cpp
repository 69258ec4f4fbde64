// The printer's page layout on the recording print device: margins, fonts,
// text runs with wrapping and control characters, page breaks with the page
// header, bitmaps fitted onto the page, and the printer dialog's request and
// answer. Also the code-page to character-set table of the fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assertrecorder.h"
#include "printrecorder.h"

#include "merrow/base/charsets.h"
#include "merrow/base/osys.h"
#include "merrow/media/printlayout.h"

using std::string;
using std::vector;

namespace {

// A printer with a device context, 15/15/5/15 mm margins and a 10-point
// fixed-pitch print font, in a started document. The recording device
// measures every character as CharW x CharH.
struct PRINTJOB {
    RECORDINGPRINTDEVICE Device;
    PRINTER *Printer = nullptr;

    explicit PRINTJOB(int horz = 4800, int vert = 6800, int dpix = 600, int dpiy = 600) {
        Device.HorzRes = horz;
        Device.VertRes = vert;
        Device.DpiX = dpix;
        Device.DpiY = dpiy;
        Printer = new PRINTER(Device);
    }
    ~PRINTJOB() { delete Printer; }

    void Start(int lfflag = 0, int l = 15, int t = 15, int r = 5, int b = 15) {
        ASSERT_TRUE(Printer->PrinterDialog(nullptr, nullptr, nullptr, -1, nullptr, TRUE, FALSE, nullptr));
        Printer->SetMargins(l, t, r, b);
        Printer->SetFont("Courier New", 10, FALSE, FALSE, TRUE, 1252);
        Printer->StartDoc("Anrufliste", lfflag);
    }
};

struct PLACED {
    string Text;
    int X, Y;
};

bool operator==(const PLACED &a, const PLACED &b) { return a.Text == b.Text && a.X == b.X && a.Y == b.Y; }

std::ostream &operator<<(std::ostream &os, const PLACED &p) {
    return os << "\"" << p.Text << "\"@" << p.X << "," << p.Y;
}

// The body text (drawn at the current position) of a page, or of all pages.
vector<PLACED> Body(const RECORDINGPRINTDEVICE &device, int page = 0) {
    vector<PLACED> out;
    for (const PRINTRECORD &r : device.Of("Text", page))
        if (r.Align & PRINTALIGN_UPDATECP)
            out.push_back({r.Text, r.X, r.Y});
    return out;
}

vector<PRINTRECORD> Headers(const RECORDINGPRINTDEVICE &device, int page) {
    vector<PRINTRECORD> out;
    for (const PRINTRECORD &r : device.Of("Text", page))
        if (!(r.Align & PRINTALIGN_UPDATECP))
            out.push_back(r);
    return out;
}

} // namespace

TEST(CharsetFromCodePage, Table) {
    struct CASE {
        int CodePage, Default, Charset;
    } cases[] = {
        {0, 0, 0},     {850, 0, 0},    {1000, 0, 0},   {1252, 0, 0},   {437, 0, 255}, {737, 0, 255},
        {852, 0, 255}, {866, 0, 255},  {1250, 0, 238}, {1251, 0, 204}, {1253, 0, 161}, {-1, 0, 1},
        {65001, 0, 0}, {65001, 77, 77}, {1254, 3, 3},   {1252, 77, 0},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(CharsetFromCodePage(c.CodePage, c.Default), c.Charset) << "code page " << c.CodePage;
}

TEST(PrinterLayout, MarginsInDevicePixels) {
    struct CASE {
        int Horz, Vert, DpiX, DpiY;
        int L, T, R, B;
        int Left, Top, Right, Bottom;
    } cases[] = {
        // The call list's margins on a 600-dpi printer.
        {4800, 6800, 600, 600, 15, 15, 5, 15, 354, 354, 4800 - 118, 6800 - 354},
        // Different resolutions across and down: each margin takes its own axis.
        {2400, 6800, 300, 600, 15, 10, 5, 20, 177, 236, 2400 - 59, 6800 - 472},
        {1000, 1000, 96, 96, 0, 0, 0, 0, 0, 0, 1000, 1000},
    };
    for (const CASE &c : cases) {
        PRINTJOB job(c.Horz, c.Vert, c.DpiX, c.DpiY);
        ASSERT_TRUE(job.Printer->PrinterDialog(nullptr, nullptr, nullptr, -1, nullptr, TRUE, FALSE, nullptr));
        job.Printer->SetMargins(c.L, c.T, c.R, c.B);
        EXPECT_EQ(job.Printer->Margins.left, c.Left);
        EXPECT_EQ(job.Printer->Margins.top, c.Top);
        EXPECT_EQ(job.Printer->Margins.right, c.Right);
        EXPECT_EQ(job.Printer->Margins.bottom, c.Bottom);
        job.Printer->EndDoc();
    }
}

TEST(PrinterLayout, PrintFont) {
    struct CASE {
        const char *Face;
        int Points;
        BOOL Bold, Italic, Fixed;
        int CodePage;
        int Height, Weight, PitchAndFamily, Charset, ItalicByte;
    } cases[] = {
        {"Courier New", 10, TRUE, FALSE, TRUE, 1251, 83, 700, 0x31, 204, 0},
        {"Arial", 12, FALSE, TRUE, FALSE, 1252, 100, 400, 0, 0, 1},
        {"Lucida Console", 9, FALSE, FALSE, TRUE, 437, 75, 400, 0x31, 255, 0},
    };
    for (const CASE &c : cases) {
        PRINTJOB job;
        ASSERT_TRUE(job.Printer->PrinterDialog(nullptr, nullptr, nullptr, -1, nullptr, TRUE, FALSE, nullptr));
        job.Printer->SetFont(c.Face, c.Points, c.Bold, c.Italic, c.Fixed, c.CodePage);
        ASSERT_EQ(job.Device.CreatedFonts.size(), 1u);
        const PRINTLOGFONT &f = job.Device.CreatedFonts[0];
        EXPECT_STREQ(f.lfFaceName, c.Face);
        EXPECT_EQ(f.lfHeight, c.Height) << c.Face;
        EXPECT_EQ(f.lfWeight, c.Weight) << c.Face;
        EXPECT_EQ(f.lfPitchAndFamily, c.PitchAndFamily) << c.Face;
        EXPECT_EQ(f.lfCharSet, c.Charset) << c.Face;
        EXPECT_EQ(f.lfItalic, c.ItalicByte) << c.Face;
        EXPECT_EQ(job.Printer->CodePage, c.CodePage);
        EXPECT_EQ(job.Printer->hFont, (void *)1);
        job.Printer->EndDoc();
    }
}

TEST(PrinterLayout, ChangingTheFontFreesThePreviousOneAfterTheNewOneIsSelected) {
    PRINTJOB job;
    ASSERT_TRUE(job.Printer->PrinterDialog(nullptr, nullptr, nullptr, -1, nullptr, TRUE, FALSE, nullptr));
    job.Printer->SetFont("Arial", 10, FALSE, FALSE, FALSE, 1252);
    job.Printer->SetFont("Courier New", 10, FALSE, FALSE, TRUE, 1252);
    EXPECT_EQ(job.Device.LiveFonts(), 1u);
    {
        // A font that cannot be made: reported, the print font stays.
        AssertRecorder asserts;
        job.Device.FailFonts = 1;
        job.Printer->SetFont("Nothing", 10, FALSE, FALSE, FALSE, 1252);
        EXPECT_EQ(asserts.CountOf("this->hFont"), 1u);
        job.Device.FailFonts = 0;
    }
    EXPECT_EQ(job.Printer->hFont, (void *)2);
    job.Printer->StartDoc("fonts", 0);
    job.Printer->EndDoc();
    delete job.Printer;
    job.Printer = nullptr;
    EXPECT_EQ(job.Device.LiveFonts(), 0u);
    EXPECT_TRUE(job.Device.Errors.empty()) << job.Device.Errors[0];
}

// Runs of text and the control characters, at a character width of 50 and a
// height of 100 from the left margin 354.
TEST(PrinterLayout, TextRunsAndControlCharacters) {
    struct CASE {
        const char *Text;
        int LineFeedKeepsColumn;
        vector<PLACED> Expected;
    } cases[] = {
        {"a\tb", 0, {{"a", 354, 354}, {"b", 354 + 400, 354}}},
        {"ab\tc", 0, {{"ab", 354, 354}, {"c", 754, 354}}},
        {"abcdefghi\tj", 0, {{"abcdefghi", 354, 354}, {"j", 354 + 800, 354}}},
        {"\t\tx", 0, {{"x", 354 + 800, 354}}},
        {"a\nb", 0, {{"a", 354, 354}, {"b", 354, 454}}},
        {"a\nb", 1, {{"a", 354, 354}, {"b", 404, 454}}},
        {"a\r\nb", 1, {{"a", 354, 354}, {"b", 354, 454}}},
        {"ab\rc", 0, {{"ab", 354, 354}, {"c", 354, 354}}},
        {"ab\bc", 0, {{"ab", 354, 354}, {"c", 404, 354}}},
        // One character on the line: a backspace keeps the column.
        {"a\bc", 0, {{"a", 354, 354}, {"c", 404, 354}}},
        {"a\x01\x1b" "b", 0, {{"a", 354, 354}, {"b", 404, 354}}},
        {"", 0, {}},
    };
    for (const CASE &c : cases) {
        PRINTJOB job;
        job.Start(c.LineFeedKeepsColumn);
        job.Printer->NewPage();
        EXPECT_TRUE(job.Printer->WriteText(c.Text));
        EXPECT_EQ(Body(job.Device), c.Expected) << "text \"" << c.Text << "\"";
        job.Printer->EndDoc();
    }
}

TEST(PrinterLayout, EightBitTextIsConvertedWithThePrintCodePage) {
    PRINTJOB job;
    job.Start();
    job.Printer->SetFont("Courier New", 10, FALSE, FALSE, TRUE, 1251);
    job.Printer->NewPage();
    job.Printer->WriteText("\xc0\xc1\xc2", 2);
    static const UNICHAR wide[] = {0x20AC, 'x', 0};
    job.Printer->WriteTextWide(wide);
    EXPECT_EQ(Body(job.Device), (vector<PLACED>{{"\xd0\x90\xd0\x91", 354, 354}, {"\xe2\x82\xac" "x", 454, 354}}));
    job.Printer->EndDoc();
}

// The printable width from 354 to 4682 holds 86 characters of 50 pixels.
TEST(PrinterLayout, LongLinesWrapAtACharacterBoundary) {
    PRINTJOB job;
    job.Start();
    job.Printer->NewPage();
    job.Printer->WriteText(string(100, 'x').c_str());
    job.Printer->WriteText("ab");
    job.Printer->WriteText(string(90, 'y').c_str());
    EXPECT_EQ(Body(job.Device), (vector<PLACED>{
                                    {string(86, 'x'), 354, 354},
                                    {string(14, 'x'), 354, 454},
                                    {"ab", 354 + 14 * 50, 454},
                                    // The rest of the line holds (4682 - 1154) / 50 = 70.
                                    {string(70, 'y'), 1154, 454},
                                    {string(20, 'y'), 354, 554},
                                }));
    // A run that ends exactly at the right limit is taken for one that does
    // not fit: it is drawn whole and followed by a new line.
    PRINTJOB exact(354 + 100 + 118);
    exact.Start();
    exact.Printer->NewPage();
    exact.Printer->WriteText("ab");
    exact.Printer->WriteText("c");
    EXPECT_EQ(Body(exact.Device), (vector<PLACED>{{"ab", 354, 354}, {"c", 354, 454}}));
    exact.Printer->EndDoc();
    job.Printer->EndDoc();
}

// Pages of three lines: the bottom limit is 3 lines below the top margin.
TEST(PrinterLayout, FormFeedAndBottomMarginStartPagesWithHeaders) {
    static const OSYSCLOCK kClock = {[]() -> long long { return 1700000000LL; }, nullptr, nullptr, nullptr,
                                     nullptr};
    const OSYSCLOCK *previous = OSYS::SetClock(&kClock);
    PRINTJOB job(4800, 354 + 300 + 354);
    job.Start();
    job.Printer->HeaderLeft.FromUtf8("%USERNAME% am %DATE%");
    job.Printer->HeaderCenter.FromUtf8("Seite %PAGE%");
    job.Printer->HeaderRight.FromUtf8("%COMPUTERNAME% %TIME%");
    job.Printer->NewPage();
    job.Printer->WriteText("1\n2\n3\n4\n5\n6\n7\f8");
    job.Printer->EndDoc();

    EXPECT_EQ(job.Printer->PageNumber, 4);
    EXPECT_EQ(job.Device.Of("BeginPage").size(), 4u);
    EXPECT_EQ(job.Device.Of("FinishPage").size(), 4u);
    EXPECT_EQ(Body(job.Device, 1), (vector<PLACED>{{"1", 354, 354}, {"2", 354, 454}, {"3", 354, 554}}));
    EXPECT_EQ(Body(job.Device, 2), (vector<PLACED>{{"4", 354, 354}, {"5", 354, 454}, {"6", 354, 554}}));
    EXPECT_EQ(Body(job.Device, 3), (vector<PLACED>{{"7", 354, 354}}));
    EXPECT_EQ(Body(job.Device, 4), (vector<PLACED>{{"8", 354, 354}}));

    const string user = OSYS::GetUserName().Buffer ? OSYS::GetUserName().Buffer : "";
    const string computer = OSYS::GetComputerName().Buffer;
    const string date = OSYS::GetDateString().Buffer;
    const string time = OSYS::GetTimeString().Buffer;
    for (int page = 1; page <= 4; page++) {
        vector<PRINTRECORD> h = Headers(job.Device, page);
        ASSERT_EQ(h.size(), 3u) << "page " << page;
        // 8 mm down; left at the left margin, the centre 3 mm left of the
        // middle, the right 8 mm inside the right limit.
        EXPECT_EQ(h[0].Text, user + " am " + date);
        EXPECT_EQ(h[0].X, 354);
        EXPECT_EQ(h[0].Align, (unsigned)PRINTALIGN_LEFT);
        EXPECT_EQ(h[1].Text, "Seite " + std::to_string(page));
        EXPECT_EQ(h[1].X, (354 + 4682) / 2 - 70);
        EXPECT_EQ(h[1].Align, (unsigned)PRINTALIGN_CENTER);
        EXPECT_EQ(h[2].Text, computer + " " + time);
        EXPECT_EQ(h[2].X, 4682 - 188);
        EXPECT_EQ(h[2].Align, (unsigned)PRINTALIGN_RIGHT);
        for (const PRINTRECORD &r : h) {
            EXPECT_EQ(r.Y, 188);
            EXPECT_STREQ(r.Font.lfFaceName, "Arial");
            EXPECT_EQ(r.Font.lfHeight, 80);
            EXPECT_EQ(r.Font.lfPitchAndFamily, 0x20);
        }
        // The body is in the print font again.
        for (const PRINTRECORD &r : job.Device.Of("Text", page)) {
            if (r.Align & PRINTALIGN_UPDATECP) {
                EXPECT_STREQ(r.Font.lfFaceName, "Courier New");
            }
        }
    }
    OSYS::SetClock(previous);

    // The device's order: document, pages, end; nothing drawn outside a page.
    ASSERT_FALSE(job.Device.Records.empty());
    EXPECT_EQ(job.Device.Records.front().Op, "BeginDoc");
    EXPECT_EQ(job.Device.Records.front().Text, "Anrufliste");
    EXPECT_EQ(job.Device.Records.back().Op, "FreeDC");
    EXPECT_EQ(job.Printer->hDC, nullptr);
    EXPECT_TRUE(job.Device.Errors.empty()) << job.Device.Errors[0];
    // Only the print font is left; the destructor frees it.
    EXPECT_EQ(job.Device.LiveFonts(), 1u);
    delete job.Printer;
    job.Printer = nullptr;
    EXPECT_EQ(job.Device.LiveFonts(), 0u);
}

TEST(PrinterLayout, StartDocEmptiesTheHeadersAndCountsPagesAgain) {
    PRINTJOB job;
    job.Start();
    job.Printer->HeaderCenter.FromUtf8("%PAGE%");
    job.Printer->NewPage();
    job.Printer->NewPage();
    EXPECT_EQ(job.Printer->PageNumber, 2);
    job.Printer->StartDoc("second", 0);
    EXPECT_EQ(job.Printer->PageNumber, 0);
    EXPECT_TRUE(job.Printer->HeaderCenter.IsEmpty());
    EXPECT_TRUE(job.Printer->FirstPage);
}

// Margins that leave less than one character, and a font that measures
// nothing: every line takes one character, and the text ends.
TEST(PrinterLayout, NarrowMarginsAndEmptyCharactersStillEnd) {
    {
        PRINTJOB job(354 + 30 + 118);
        job.Start();
        job.Printer->NewPage();
        job.Printer->WriteText("abc\td");
        // A run that fills its line is followed by a new line; the tab
        // then lies beyond the right limit, and "d" starts a line again.
        EXPECT_EQ(Body(job.Device),
                  (vector<PLACED>{{"a", 354, 354}, {"b", 354, 454}, {"c", 354, 554}, {"d", 354, 754}}));
        job.Printer->EndDoc();
        EXPECT_TRUE(job.Device.Errors.empty()) << job.Device.Errors[0];
    }
    {
        // A right limit left of the left margin.
        PRINTJOB job(300);
        job.Start();
        job.Printer->NewPage();
        job.Printer->WriteText("ab");
        EXPECT_EQ(Body(job.Device), (vector<PLACED>{{"a", 354, 354}, {"b", 354, 454}}));
        job.Printer->EndDoc();
    }
    {
        // A page whose bottom limit lies above the top margin: every run
        // and every line feed ends its page.
        PRINTJOB job(4800, 600);
        job.Start();
        job.Printer->NewPage();
        job.Printer->WriteText("a\nb\nc");
        EXPECT_EQ(job.Printer->PageNumber, 6);
        EXPECT_EQ(Body(job.Device, 3), (vector<PLACED>{{"b", 354, 354}}));
        EXPECT_EQ(Body(job.Device, 5), (vector<PLACED>{{"c", 354, 354}}));
        job.Printer->EndDoc();
    }
    {
        // A font without width or height.
        PRINTJOB job;
        job.Device.CharW = 0;
        job.Device.CharH = 0;
        job.Start();
        job.Printer->NewPage();
        EXPECT_EQ(job.Printer->CharWidth, 1);
        EXPECT_EQ(job.Printer->CharHeight, 1);
        job.Printer->WriteText("a\tb\nc");
        EXPECT_EQ(Body(job.Device), (vector<PLACED>{{"a", 354, 354}, {"b", 362, 354}, {"c", 354, 355}}));
        job.Printer->EndDoc();
    }
}

TEST(PrinterLayout, MisuseIsReported) {
    RECORDINGPRINTDEVICE device;
    PRINTER printer(device);
    AssertRecorder asserts;
    printer.SetMargins(10, 10, 10, 10);
    printer.StartDoc("x", 0);
    printer.NewPage();
    EXPECT_TRUE(printer.WriteText("x"));
    printer.EndDoc();
    EXPECT_EQ(asserts.CountOf("this->hDC"), 5u);
    EXPECT_TRUE(device.Records.empty());

    // A bottom limit below 1.
    asserts.Clear();
    device.VertRes = 100;
    ASSERT_TRUE(printer.PrinterDialog(nullptr, nullptr, nullptr, -1, nullptr, TRUE, FALSE, nullptr));
    printer.SetMargins(15, 15, 5, 15);
    printer.StartDoc("x", 0);
    printer.NewPage();
    printer.WriteText("x");
    EXPECT_GE(asserts.CountOf("this->Margins.bottom>0"), 1u);
    // A second dialog while the device context is held.
    printer.PrinterDialog(nullptr, nullptr, nullptr, -1, nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(asserts.CountOf("!this->hDC"), 1u);
}

TEST(PrinterLayout, DrawBitmapFitsThePage) {
    struct CASE {
        int Horz, Vert, DpiX, DpiY;
        int W, H, XPercent, YPercent, Scale;
        int X, Y, Width, Height;
    } cases[] = {
        // A fax page on a printer with equal resolutions: fit factor 277.
        {4800, 6800, 600, 600, 1728, 2291, 0, 0, 100, 0, 0, 4786, 6346},
        // Half the resolution down: the page height counts in horizontal
        // pixels (2200), fit factor 96.
        {1700, 4400, 200, 400, 1728, 2291, 50, 10, 100, 850, 220, 1658, 2199},
        {4800, 6800, 600, 600, 1728, 2291, 10, 20, 50, 480, 1360, 2393, 3173},
        // Nothing to draw.
        {4800, 6800, 600, 600, 0, 2291, 0, 0, 100, 0, 0, 0, 0},
    };
    for (const CASE &c : cases) {
        PRINTJOB job(c.Horz, c.Vert, c.DpiX, c.DpiY);
        job.Start();
        job.Printer->NewPage();
        void *source = (void *)0x5eed;
        job.Printer->DrawBitmap(source, c.W, c.H, TRUE, c.XPercent, c.YPercent, c.Scale);
        vector<PRINTRECORD> s = job.Device.Of("Stretch");
        vector<PRINTRECORD> f = job.Device.Of("Frame");
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(s[0].Source, source);
        EXPECT_EQ(s[0].X, c.X);
        EXPECT_EQ(s[0].Y, c.Y);
        EXPECT_EQ(s[0].Width, c.Width) << c.W << "x" << c.H;
        EXPECT_EQ(s[0].Height, c.Height) << c.W << "x" << c.H;
        EXPECT_EQ(f[0].X, c.X);
        EXPECT_EQ(f[0].Y, c.Y);
        EXPECT_EQ(f[0].Width, c.Width);
        EXPECT_EQ(f[0].Height, c.Height);
        job.Printer->DrawBitmap(source, c.W, c.H, FALSE, c.XPercent, c.YPercent, c.Scale);
        EXPECT_EQ(job.Device.Of("Frame").size(), 1u);
        job.Printer->EndDoc();
    }
}

TEST(PrinterLayout, DialogRequestAndAnswer) {
    {
        // The default printer: no pages, no copies.
        RECORDINGPRINTDEVICE device;
        PRINTER printer(device);
        EXPECT_TRUE(printer.PrinterDialog((void *)0x1234, nullptr, nullptr, -1, nullptr, TRUE, FALSE, nullptr));
        ASSERT_EQ(device.Requests.size(), 1u);
        EXPECT_EQ(device.Requests[0].Owner, (void *)0x1234);
        EXPECT_EQ(device.Requests[0].Flags, (unsigned)PRINTDIALOG_DEFAULTPRINTER);
        EXPECT_EQ(printer.hDC, device.GetDC());
        EXPECT_TRUE(printer.FirstPage);
    }
    {
        // Pages 1 to 5 and 2 copies asked; the user takes pages 2 to 3 and 4 copies.
        RECORDINGPRINTDEVICE device;
        device.AnswerPages = device.AnswerCopies = 1;
        device.Answer.FromPage = 2;
        device.Answer.ToPage = 3;
        device.Answer.Copies = 4;
        PRINTER printer(device);
        int first = 1, last = 5, copies = 2;
        BOOL selection = TRUE;
        EXPECT_TRUE(printer.PrinterDialog(nullptr, &first, &last, 3, &copies, FALSE, TRUE, &selection));
        const PRINTDIALOGREQUEST &r = device.Requests.at(0);
        EXPECT_EQ(r.Flags, (unsigned)(PRINTDIALOG_SETUP | PRINTDIALOG_PAGES | PRINTDIALOG_COPIES));
        EXPECT_EQ(r.FromPage, 1);
        EXPECT_EQ(r.MinPage, 1);
        EXPECT_EQ(r.ToPage, 5);
        EXPECT_EQ(r.MaxPage, 5);
        EXPECT_EQ(r.Copies, 2);
        EXPECT_EQ(first, 2);
        EXPECT_EQ(last, 3);
        EXPECT_EQ(copies, 4);
        EXPECT_FALSE(selection);
    }
    {
        // The selection: both pages become the current page.
        RECORDINGPRINTDEVICE device;
        device.Answer.Selection = 1;
        PRINTER printer(device);
        int first = 1, last = 5;
        BOOL selection = FALSE;
        EXPECT_TRUE(printer.PrinterDialog(nullptr, &first, &last, 7, nullptr, FALSE, FALSE, &selection));
        EXPECT_EQ(first, 7);
        EXPECT_EQ(last, 7);
        EXPECT_TRUE(selection);
        printer.EndDoc();
        AssertRecorder asserts;
        first = 1;
        last = 5;
        EXPECT_TRUE(printer.PrinterDialog(nullptr, &first, &last, -1, nullptr, FALSE, FALSE, &selection));
        EXPECT_EQ(asserts.CountOf("current != -1"), 1u);
    }
    {
        // Cancelled: no device context, nothing written back; the dialog
        // cleared margins and line-feed flag.
        RECORDINGPRINTDEVICE device;
        device.DialogGivesDC = 0;
        PRINTER printer(device);
        printer.LineFeedFlag = 1;
        printer.Margins.left = 9;
        int first = 1, last = 5, copies = 2;
        EXPECT_FALSE(printer.PrinterDialog(nullptr, &first, &last, 3, &copies, FALSE, FALSE, nullptr));
        EXPECT_EQ(printer.hDC, nullptr);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, 5);
        EXPECT_EQ(copies, 2);
        EXPECT_EQ(printer.LineFeedFlag, 0);
        EXPECT_EQ(printer.Margins.left, 0);
    }
}

TEST(PrinterLayout, DestructorEndsNoDocumentAndKeepsTheDeviceContext) {
    RECORDINGPRINTDEVICE device;
    {
        PRINTER printer(device);
        ASSERT_TRUE(printer.PrinterDialog(nullptr, nullptr, nullptr, -1, nullptr, TRUE, FALSE, nullptr));
        printer.SetMargins(15, 15, 5, 15);
        printer.StartDoc("x", 0);
        printer.NewPage();
        printer.WriteText("x");
    }
    EXPECT_TRUE(device.HasDC());
    EXPECT_TRUE(device.Of("FinishPage").empty());
    EXPECT_TRUE(device.Of("FinishDoc").empty());
    EXPECT_TRUE(device.Of("FreeDC").empty());
}

// The lock is the owner thread's: another thread waits while this one prints,
// and the calls within one another (WriteText, NewPage, PrintHeader) do not.
TEST(PrinterLayout, LockIsReentrantForItsOwner) {
    PRINTJOB job(4800, 354 + 100 + 354);
    job.Start();
    job.Printer->NewPage();
    ASSERT_TRUE(job.Printer->Lock.Obtain(0));
    job.Printer->WriteText("a\nb\fc");
    EXPECT_EQ(job.Printer->PageNumber, 3);
    struct ARG {
        PRINTER *Printer;
        int Got;
    } arg = {job.Printer, -1};
    void *thread = OSYS::CreateThread(
        [](void *p) -> unsigned int {
            ARG *a = (ARG *)p;
            a->Got = a->Printer->Lock.Obtain(50);
            if (a->Got)
                a->Printer->Lock.Release();
            return 0;
        },
        &arg);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(OSYS::WaitThread(thread, 30000));
    EXPECT_EQ(arg.Got, 0);
    job.Printer->Lock.Release();
    job.Printer->EndDoc();
}
