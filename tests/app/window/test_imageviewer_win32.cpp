// The fax viewer as real windows under Xvfb, with the program's English
// language module, on faxes written by the project's SFF encoder: the
// commands' states read from the menu and the toolbar, the view mode and
// the position in the registry, rotation, the fit-width geometry and
// scrolling, printing through the recording print device, saving through
// the system's save dialog, the delete request to the main window, dropped
// files, an undecodable fax, the clipboard and the drawing of a known page.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "app/window/approot.h"
#include "app/window/imageviewer.h"
#include "app/window/imageviewlayout.h"
#include "assertrecorder.h"
#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/winseams.h"
#include "merrow/media/images.h"
#include "merrow/window/statusbar.h"
#include "merrow/window/wintoolbar.h"
#include "printrecorder.h"

namespace {

// ---- the language module --------------------------------------------------------------

std::string ExeFolder() {
    // The returned length excludes the terminating zero, so the string is made from n characters.
    // The folder comes back without a trailing backslash, which EnglishModule adds.
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

HMODULE EnglishModule() {
    // Loaded once, on the first call. A failed load is remembered as NULL too, and SetUp stops on
    // it.
    static HMODULE module = LoadLibraryA((ExeFolder() + "\\" ONDEL_APP_RELDIR "\\ondelenglish.dll").c_str());
    return module;
}

// ---- faxes ------------------------------------------------------------------------------

const int kWidth = 1728;

// A page: a black block at x 100-299, y 50-149 (from the top), as many
// bars as the page's number, so that pages and turns can be told apart, and
// a mark at the bottom right.
struct PAGEPLAN {
    // Counted in rows as stored, so a normal-resolution page of 600 rows has 300 different lines.
    int Height;
    // 1 gives each row a line of its own; 0 makes rows come in equal pairs. WriteFax also passes
    // it to AppendPage.
    int Fine;
    int Bars;
};

// The page's rows, bottom row first, 1 black. Rows of a normal-resolution
// page come in equal pairs, as the decoder gives them back.
std::vector<unsigned char> PageRows(const PAGEPLAN &p) {
    // 1728 pixels at one bit each are 216 bytes, with no padding between the rows.
    const int rb = kWidth / 8;
    std::vector<unsigned char> rows((size_t)p.Height * rb, 0);
    for (int y = 0; y < p.Height; y++) {
        int line = p.Fine ? y : (y & ~1);
        // y counts from the top while the buffer starts with the bottom row: y = 0 lands in the
        // last 216 bytes.
        unsigned char *row = &rows[(size_t)(p.Height - 1 - y) * rb];
        // Sets pixels a up to but not including b, leftmost pixel in the highest bit. For x = 100
        // that is byte 12 and bit 0x80 >> 4 = 0x08.
        auto black = [row](int a, int b) {
            for (int x = a; x < b; x++)
                row[x / 8] |= (unsigned char)(0x80 >> (x % 8));
        };
        if (line >= 50 && line < 150)
            black(100, 300);
        for (int k = 0; k < p.Bars; k++)
            if (line >= 200 + 30 * k && line < 210 + 30 * k)
                black(100, 1600);
        // A mark on the last line: the encoder leaves out blank lines at
        // the end of a page.
        if (y >= p.Height - 2)
            black(1700, 1720);
    }
    return rows;
}

// Draws the pages into a BASEIMAGE, encodes that into an SFFIMAGE and saves it. The function
// returns nothing because a fatal assertion leaves it with a plain return.
void WriteFax(const std::string &path, const std::vector<PAGEPLAN> &pages) {
    BASEIMAGE base("IMAGE BASE:", 4096);
    for (const PAGEPLAN &p : pages) {
        std::vector<unsigned char> rows = PageRows(p);
        base.AppendPage(kWidth, p.Height, p.Fine, rows.data());
    }
    SFFIMAGE sff("IMAGE SFF:", 4096);
    sff.FromBase(&base);
    ASSERT_TRUE(sff.Save(FILENAME(path.c_str())));
}

// Binary mode keeps a line feed as one byte; text mode would add a carriage return to it and
// change the damaged fax's bytes.
void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected contents
// fails instead of stopping the test.
std::string ReadBytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The decoded pages of an SFF file, each as its page BMP.
std::vector<std::string> DecodedPages(const std::string &path) {
    // A file that does not load gives an empty list. A page that does not decode still gets an
    // empty entry, so that the pages behind it keep their positions in the comparison.
    SFFIMAGE sff("IMAGE SFF:", 4096);
    std::vector<std::string> pages;
    if (!sff.Load(FILENAME(path.c_str())))
        return pages;
    // The result can be null, which the loop condition covers, and it belongs to this function,
    // which deletes it once the page bytes have been copied into strings.
    BASEIMAGE *base = sff.ToBase();
    for (int i = 0; base && i < base->GetPageCount(); i++) {
        base->SelectPage(i);
        int size = 0;
        const unsigned char *page = base->CurrentPageBytes(&size);
        pages.push_back(page ? std::string((const char *)page, size) : std::string());
    }
    delete base;
    return pages;
}

std::string gFolder;   // the test's files, full path
std::string gOne, gTwo, gFive, gDamaged, gText;
// Five different heights, so a test can tell from the height alone which page is shown or printed:
// 340 can only be the third.
const int kFiveHeights[5] = {300, 320, 340, 360, 380};

void WriteFixtures() {
    // The relative name is made absolute once, so the paths stay right in the viewer and the save
    // dialog even if the current folder changes.
    char full[MAX_PATH];
    GetFullPathNameA("viewerfiles", sizeof(full), full, NULL);
    gFolder = full;
    // The call simply fails when the folder is left from an earlier run; its files are then
    // written over.
    CreateDirectoryA(gFolder.c_str(), NULL);
    gOne = gFolder + "\\one.sff";
    gTwo = gFolder + "\\two.sff";
    gFive = gFolder + "\\five.sff";
    gDamaged = gFolder + "\\damaged.sff";
    gText = gFolder + "\\notes.txt";
    WriteFax(gOne, {{2000, 1, 1}});
    // Normal resolution, two pages of the same height; the one bar and the two bars make them
    // differ.
    WriteFax(gTwo, {{600, 0, 1}, {600, 0, 2}});
    // Page i + 1 has i + 1 bars and its own height from kFiveHeights.
    std::vector<PAGEPLAN> five;
    for (int i = 0; i < 5; i++)
        five.push_back({kFiveHeights[i], 1, i + 1});
    WriteFax(gFive, five);
    // A received file broken in its first page header (a width of 9999):
    // the document holds no page that decodes.
    std::string damaged("Sfff\x01\x00\x00\x00\x00\x00\x14\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
    // The length is given because the data contains zero bytes; a string made from the bare
    // literal would end at the first of them.
    damaged += std::string("\xFE\x10\x01\x00\x00\x00\x0F\x27\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 18);
    damaged += std::string("\x05\x12\x34\x56\x78\x9A\xFE\x00", 8);
    WriteBytes(gDamaged, damaged);
    WriteBytes(gText, "not a fax\r\n");
}

// ---- boxes ------------------------------------------------------------------------------

std::vector<std::string> gBoxes;   // "title|text"
std::deque<int> gAnswers;          // the next boxes' answers; IDNO when none is left

// Stands in for the message box, so nothing blocks waiting for a click. It notes title and text,
// then answers from the front of gAnswers. With no answer queued it says No, the choice that
// neither deletes nor overwrites.
int RecordBox(void *, const char *text, const char *title, unsigned int) {
    gBoxes.push_back(std::string(title ? title : "") + "|" + (text ? text : ""));
    if (gAnswers.empty())
        return IDNO;
    int a = gAnswers.front();
    gAnswers.pop_front();
    return a;
}

// ---- the registry -----------------------------------------------------------------------

const char kKey[] = "Software\\Arvex\\Ondel";

// Present = false stands for a value that is not there. WriteValue deletes the value in that case,
// so a read followed by a write restores a missing value as missing.
struct VALUE {
    bool Present = false;
    DWORD Type = 0;
    std::vector<BYTE> Data;
};

// A key or value that does not exist gives a VALUE with Present false, the same as a default one.
VALUE ReadValue(const char *name) {
    VALUE v;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    BYTE buffer[256];
    DWORD size = sizeof(buffer), type = 0;
    if (RegQueryValueExA(key, name, NULL, &type, buffer, &size) == ERROR_SUCCESS) {
        v.Present = true;
        v.Type = type;
        v.Data.assign(buffer, buffer + size);
    }
    RegCloseKey(key);
    return v;
}

// Creates the key when needed, so a stored mode or position can be prepared before a viewer has
// ever written one.
void WriteValue(const char *name, const VALUE &v) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
        return;
    if (v.Present)
        RegSetValueExA(key, name, 0, v.Type, v.Data.data(), (DWORD)v.Data.size());
    else
        RegDeleteValueA(key, name);
    RegCloseKey(key);
}

VALUE Binary(std::vector<BYTE> bytes) {
    VALUE v;
    v.Present = true;
    v.Type = REG_BINARY;
    v.Data = std::move(bytes);
    return v;
}

// The form the tests expect for a position: left, top, right, bottom as four bytes each, lowest
// byte first. 700 is 0x2BC and becomes BC 02 00 00; the whole value has 16 bytes.
VALUE StoredRect(int left, int top, int right, int bottom) {
    std::vector<BYTE> b;
    for (int n : {left, top, right, bottom})
        for (int i = 0; i < 4; i++)
            b.push_back((BYTE)((unsigned)n >> (8 * i)));
    return Binary(b);
}

// SetUp saves and clears these values and TearDown writes them back by index, so Saved and this
// list have to stay in the same order.
const char *const kValues[] = {IMAGEVIEWER_VALUE_MODE, IMAGEVIEWER_VALUE_POSITION, "ImageWinMaximized"};

// ---- the viewer -------------------------------------------------------------------------

IMAGEVIEWER *Open(const std::string &path, const char *caption, int record) {
    // The result of Load is not checked on purpose: a test opens the damaged fax this way and
    // expects a viewer without pages. The window is shut later by WM_CLOSE, in the test or in
    // TearDown.
    BASEIMAGE *image = CreateImage("IMAGE SFF:");
    image->Load(FILENAME(path.c_str()));
    IMAGEVIEWER *viewer = new IMAGEVIEWER(image, caption, NULL, record);
    DrainMessages();
    return viewer;
}

// Walks the top-level windows by handing the last one found back to FindWindowExA. Viewers of
// other processes on the same display are left out. TearDown closes windows only after the walk
// has ended, so the walk is not upset by windows going away.
std::vector<HWND> ViewerWindows() {
    std::vector<HWND> out;
    HWND w = NULL;
    while ((w = FindWindowExA(NULL, w, IMAGEVIEWER_CLASS, NULL)) != NULL) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId())
            out.push_back(w);
    }
    return out;
}

// Sent, so the command has been carried out when Cmd returns and its effects can be checked on the
// next line. The other side of this: a command that opens a modal dialog blocks here until that
// dialog is closed.
void Cmd(IMAGEVIEWER *v, int id) { SendMessageA(v->hWnd, WM_COMMAND, (WPARAM)id, 0); }
// Keys go straight to the page window, which has the focus in a running viewer, without passing
// through a message loop.
void Key(IMAGEVIEWER *v, int vk) { SendMessageA(v->pChild->hWnd, WM_KEYDOWN, (WPARAM)vk, 1); }

// For an id that is not in the menu GetMenuState returns all bits set: Enabled then says false,
// but Checked says true.
UINT MenuState(IMAGEVIEWER *v, int id) { return GetMenuState(GetMenu(v->hWnd), (UINT)id, MF_BYCOMMAND); }
bool Enabled(IMAGEVIEWER *v, int id) { return !(MenuState(v, id) & (MF_GRAYED | MF_DISABLED)); }
bool Checked(IMAGEVIEWER *v, int id) { return (MenuState(v, id) & MF_CHECKED) != 0; }
// Looks at the toolbar object's own button record. A command without a button counts as disabled,
// so the tests leave such ids out of their button checks.
bool ButtonEnabled(IMAGEVIEWER *v, int id) {
    int i = v->pToolbar->FindButton(id);
    return i >= 0 && (v->pToolbar->Buttons[i].State & TBB_ENABLED);
}

// SB_GETTEXTA is not told the size of the buffer, so the length is asked for first; a text that
// would not fit comes back as "".
std::string Status(IMAGEVIEWER *v, int part) {
    char text[512] = "";
    if (LOWORD(SendMessageA(v->pStatusBar->hWnd, SB_GETTEXTLENGTHA, part, 0)) < sizeof(text))
        SendMessageA(v->pStatusBar->hWnd, SB_GETTEXTA, part, (LPARAM)text);
    return text;
}

// Paging, turning, printing, copying and saving; deleting is its own.
const int kPageCommands[] = {1105, 1106, 1107, 1108, 1109, 1110, 1112};

// Comparing positions as text makes a failed check print both rectangles, for example "100,120
// 600x500".
std::string Where(const RECT &r) {
    std::ostringstream s;
    s << r.left << "," << r.top << " " << r.right - r.left << "x" << r.bottom - r.top;
    return s.str();
}

SIZE Client(HWND hwnd) {
    RECT c;
    GetClientRect(hwnd, &c);
    return {c.right - c.left, c.bottom - c.top};
}

// The pixels of a w x h area of a device context, read through a 32-bit
// bitmap (top row first; 0x00RRGGBB).
std::vector<DWORD> Pixels(HDC source, int x, int y, int w, int h) {
    // The screen context is only needed to create a matching memory context and can be released
    // straight away.
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    ReleaseDC(NULL, screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so pixel (x, y) is found at y * w + x without
    // turning the rows round.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = NULL;
    HBITMAP dib = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    // When the source is a one-bit context, the copy paints its 0 bits in the target's text colour
    // and its 1 bits in the background colour. Setting black and white fixes what PageBits reads.
    SetTextColor(memory, RGB(0, 0, 0));
    SetBkColor(memory, RGB(255, 255, 255));
    BitBlt(memory, 0, 0, w, h, source, x, y, SRCCOPY);
    // GDI may still hold back drawing calls; they have to be finished before the bitmap's memory
    // is read directly.
    GdiFlush();
    // Copied before the bitmap is deleted, as its memory goes with it. Rows of 32-bit pixels have
    // no padding, so the area is one run of w * h values.
    std::vector<DWORD> out((DWORD *)bits, (DWORD *)bits + (size_t)w * h);
    // The bitmap has to be out of the context before it can be deleted, hence the old one is
    // selected back first.
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    return out;
}

// The page the child holds, as 0 white and 1 black per pixel, top row first.
std::vector<unsigned char> PageBits(IMAGEVIEWERCHILD *c) {
    std::vector<DWORD> px = Pixels(c->hPageDC, 0, 0, c->PageWidth, c->PageHeight);
    std::vector<unsigned char> bits(px.size());
    // The highest byte of a 32-bit pixel carries no colour, so it is masked off before the
    // comparison with black.
    for (size_t i = 0; i < px.size(); i++)
        bits[i] = (px[i] & 0xFFFFFF) == 0 ? 1 : 0;
    return bits;
}

// The child drawn into a 32-bit bitmap as it draws on the screen.
std::vector<DWORD> Drawn(IMAGEVIEWERCHILD *c) {
    // The bitmap takes the size of the client area, so a position in it is the same as a client
    // coordinate of the child.
    SIZE s = Client(c->hWnd);
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    ReleaseDC(NULL, screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = s.cx;
    bi.bmiHeader.biHeight = -s.cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = NULL;
    HBITMAP dib = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    // Paint is called directly with the memory context, so the result does not depend on other
    // windows covering the viewer or on what part of it needs repainting.
    c->Paint(memory);
    GdiFlush();
    std::vector<DWORD> out((DWORD *)bits, (DWORD *)bits + (size_t)s.cx * s.cy);
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    return out;
}

// A COLORREF keeps red in the lowest byte, the bitmaps here keep blue there. Red and blue change
// places: 0x00112233 becomes 0x00332211.
DWORD Rgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
// The plain mean of the three colours, from 0 to 255; the unused top byte does not enter it.
int Grey(DWORD p) { return (int)(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3; }

// Builds a shell drop of the files and hands it to the window.
void Drop(HWND hwnd, const std::vector<std::string> &files) {
    // The list holds the names one after another, each with a zero at its end. Widening byte by
    // byte is right for plain ASCII paths, which is what the fixtures use.
    std::wstring list;
    for (const std::string &f : files) {
        list += std::wstring(f.begin(), f.end());
        list.push_back(0);
    }
    // One more zero, an empty name, marks the end of the whole list.
    list.push_back(0);
    size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    DROPFILES *df = (DROPFILES *)GlobalLock(mem);
    // The offset of the names from the start of the structure; they follow directly behind it.
    // fWide announces them as 16-bit characters.
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    memcpy((char *)df + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(mem);
    SendMessageA(hwnd, WM_DROPFILES, (WPARAM)mem, 0);   // the window's DragFinish frees it
}

// The explorer-style save dialog's file name box.
const int kNameBox = 0x47C;

// The way out for SaveWithDialog: cancels whichever dialog is open, so that the blocked save
// command can return.
void EndAnyDialog() {
    HWND d = FindDialogOfThread();
    if (d)
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
}

// Set by CancelDialogs as proof that a dialog did come up; the test clears it before it sends the
// commands.
bool gDialogSeen = false;
// A timer without a window, so any message loop of the thread calls this, a modal dialog's own
// loop included. That lets it cancel a dialog that is holding up the test.
void CALLBACK CancelDialogs(HWND, UINT, UINT_PTR, DWORD) {
    HWND d = FindDialogOfThread();
    if (d) {
        gDialogSeen = true;
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    }
}

// Runs the save command while steps type the name into the dialog and
// press OK (an empty name cancels it); the dialog's title into *title.
void SaveWithDialog(IMAGEVIEWER *v, const std::string &name, std::string *title) {
    // Static, because the waiting step captures nothing and still has to fill it. It is cleared on
    // each call so that a handle from the previous dialog is not used again.
    static HWND dialog;
    dialog = NULL;
    STEPDRIVER steps(&EndAnyDialog, 30000);
    // Waits for the name box as well as for the dialog, since the window can be there before its
    // controls are.
    steps.Until("the dialog is up", [] { return (dialog = FindDialogOfThread()) != NULL && GetDlgItem(dialog, kNameBox); })
        .Then("read it", [title] {
            char text[256] = "";
            GetWindowTextA(dialog, text, sizeof(text));
            *title = text;
        })
        .Then("type", [name] {
            if (name.empty()) {
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            } else {
                SetDlgItemTextA(dialog, kNameBox, name.c_str());
                // Posted, so the step is over before the dialog acts on OK, which may bring up the
                // question about an existing file.
                PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dialog, IDOK));
            }
        });
    // The steps have to be running before the command is sent: Cmd returns only after the dialog
    // has closed.
    steps.Start();
    Cmd(v, 1112);
    // Tells a dialog that was driven to its last step from one that was cancelled on the way or
    // did not appear at all.
    EXPECT_TRUE(steps.Finished()) << "the save dialog was not driven to its end";
}

// ---- fixture ----------------------------------------------------------------------------

class Viewer : public GUITEST {
protected:
    // This static function hides the base class's one, so that has to be called by name. The fax
    // files are written once and shared by the tests, which therefore write only to copies.
    static void SetUpTestSuite() {
        GUITEST::SetUpTestSuite();
        WriteFixtures();
    }
    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, EnglishModule());
        ARVEXAPP::SetResourceModule(EnglishModule());
        // The two box lists are globals and outlive a fixture, so texts and answers left by the
        // previous test are dropped here.
        gBoxes.clear();
        gAnswers.clear();
        PreviousBox = WINSEAMS::SetMessageBox(&RecordBox);
        // The viewer now prints through a member of this fixture. The previous device has to be
        // back before the fixture is destroyed, which TearDown sees to.
        PreviousDevice = IMAGEVIEWER::SetPrintDevice(&Printer);
        // A class of the test's own: no program's main window, and nothing
        // that a program starting on this display takes for one.
        PreviousClass = gMainWindowClass;
        gMainWindowClass = STRING("ArvexOndelWinClassViewerTest");
        PreviousDocuments = gDocumentsDir;
        // The folder in which the save test expects a file saved under a bare name.
        gDocumentsDir = gFolder.c_str();
        // Read first, then deleted: the test starts without a stored mode or position, and the
        // user's own values can be put back afterwards.
        for (const char *name : kValues) {
            Saved.push_back(ReadValue(name));
            WriteValue(name, VALUE());
        }
    }
    // The order matters. Closing a viewer stores its position, so the windows have to be gone
    // before the saved registry values are written back; the other way round the test's position
    // would stay behind.
    void TearDown() override {
        for (HWND w : ViewerWindows())
            SendMessageA(w, WM_CLOSE, 0, 0);
        DrainMessages();
        EXPECT_EQ(0, IMAGEVIEWER::OpenCount);
        for (size_t i = 0; i < Saved.size(); i++)
            WriteValue(kValues[i], Saved[i]);
        gDocumentsDir = PreviousDocuments;
        gMainWindowClass = PreviousClass;
        IMAGEVIEWER::SetPrintDevice(PreviousDevice);
        WINSEAMS::SetMessageBox(PreviousBox);
        GUITEST::TearDown();
    }

    RECORDINGPRINTDEVICE Printer;
    WINSEAMS::MESSAGEBOXFN PreviousBox = NULL;
    PRINTDEVICE *PreviousDevice = NULL;
    STRING PreviousClass;
    FILENAME PreviousDocuments;
    // Runs parallel to kValues: entry i is what the registry held for kValues[i] before the test.
    std::vector<VALUE> Saved;
};

} // namespace

// ---- start-up ---------------------------------------------------------------------------

TEST_F(Viewer, WindowsAndCommandStatesAtStart) {
    struct Case {
        std::string File;
        const char *Caption;
        int Record;
        bool Next, Delete;
        const char *Part1, *Part3;
    } cases[] = {
        {gOne, "Fax from 040 5555", -1, false, false, "Fax from 040 5555", "Page 1 of 1"},
        {gFive, "", 42, true, true, "Unknown", "Page 1 of 5"},
    };
    // Each round closes its viewer before the next one opens, so the count of open viewers has to
    // be 0 after the loop.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.File);
        IMAGEVIEWER *v = Open(c.File, c.Caption, c.Record);
        char text[128] = "";
        GetClassNameA(v->hWnd, text, sizeof(text));
        EXPECT_STREQ(IMAGEVIEWER_CLASS, text);
        GetWindowTextA(v->hWnd, text, sizeof(text));
        EXPECT_STREQ("Ondel fax viewer", text);
        LONG style = GetWindowLongA(v->hWnd, GWL_STYLE);
        EXPECT_EQ(WS_OVERLAPPEDWINDOW, style & WS_OVERLAPPEDWINDOW);
        EXPECT_EQ(WS_CLIPCHILDREN | WS_CLIPSIBLINGS, style & (WS_CLIPCHILDREN | WS_CLIPSIBLINGS));
        EXPECT_TRUE(IsWindowVisible(v->hWnd));
        HWND child = GetDlgItem(v->hWnd, IMAGEVIEWER_CHILDID);
        ASSERT_NE((HWND)NULL, child);
        GetClassNameA(child, text, sizeof(text));
        EXPECT_STREQ(IMAGEVIEWERCHILD_CLASS, text);
        EXPECT_EQ(child, GetFocus()) << "the frame hands the focus to the page";

        // Previous page never, next page with more than one page, delete
        // with a record; the rest with any page.
        EXPECT_FALSE(Enabled(v, 1105));
        EXPECT_EQ(c.Next, Enabled(v, 1106));
        // Decided by the record alone: -1 means that no call record belongs to the fax, 42 is one.
        EXPECT_EQ(c.Delete, Enabled(v, 1111));
        for (int id : {1107, 1108, 1109, 1110, 1112})
            EXPECT_TRUE(Enabled(v, id)) << id;
        // 1110, the copy command, is missing from this list because the toolbar has no button for
        // it; ButtonEnabled would say false for it while the menu item is enabled.
        for (int id : {1105, 1106, 1107, 1108, 1109, 1111, 1112})
            EXPECT_EQ(Enabled(v, id), ButtonEnabled(v, id)) << "button " << id;
        // No stored mode: the whole page, in the menu and on the toolbar.
        for (int id = 1101; id <= 1104; id++) {
            EXPECT_EQ(id == 1103, Checked(v, id)) << id;
            EXPECT_EQ(id == 1103, v->pToolbar->IsButtonChecked(id) != 0) << "button " << id;
        }
        // The toolbar's buttons in their order with their icons.
        const int order[] = {1112, 1109, 1111, 1105, 1106, 1101, 1102, 1103, 1104, 1107, 1108};
        // Matched to the commands by index: the first button is 1112 with icon 2072.
        const int icons[] = {2072, 2080, 2067, 2082, 2081, 2085, 2086, 2088, 2087, 2083, 2084};
        ASSERT_EQ(11, v->pToolbar->ButtonCount);
        for (int i = 0; i < 11; i++) {
            EXPECT_EQ(order[i], v->pToolbar->Buttons[i].CommandId) << i;
            EXPECT_EQ(icons[i], v->pToolbar->Buttons[i].IconId) << i;
        }
        // Has any outstanding painting done now, so that the status bar is read after the page has
        // been drawn.
        UpdateWindow(child);
        EXPECT_EQ(c.Part1, Status(v, 1));
        EXPECT_EQ(c.Part3, Status(v, 3));
        // The expected percentage is worked out from the child's own widths, since the size of the
        // window depends on the screen.
        EXPECT_EQ(std::to_string(ImageViewPercent(v->pChild->DisplayWidth, v->pChild->PageWidth)) + " %",
                  Status(v, 2));
        // The child fills the frame between toolbar and status bar.
        RECT frame, bar, status, page;
        GetClientRect(v->hWnd, &frame);
        GetWindowRect(v->pToolbar->hWnd, &bar);
        GetWindowRect(v->pStatusBar->hWnd, &status);
        GetWindowRect(child, &page);
        // The bars are measured in screen coordinates and the frame in client coordinates, so only
        // heights are compared here. The next check can use the edges directly because both are
        // screen coordinates.
        EXPECT_EQ(frame.bottom - (bar.bottom - bar.top) - (status.bottom - status.top), page.bottom - page.top);
        EXPECT_EQ(bar.bottom, page.top);
        SendMessageA(v->hWnd, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(0, IMAGEVIEWER::OpenCount);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_TRUE(Printer.Requests.empty());
}

TEST_F(Viewer, PagingKeysFollowTheCommandsStates) {
    IMAGEVIEWER *v = Open(gFive, "five", -1);
    IMAGEVIEWERCHILD *c = v->pChild;
    // Actual size, a quarter turn and a scroll down give the page change below something to reset.
    Cmd(v, 1101);
    Cmd(v, 1108);
    SendMessageA(c->hWnd, WM_VSCROLL, SB_PAGEDOWN, 0);
    ASSERT_EQ(1, c->Rotation);
    // Page Down pages on and resets turn and scrolling.
    Key(v, VK_NEXT);
    EXPECT_EQ(1, c->Page);
    EXPECT_EQ(0, c->Rotation);
    EXPECT_EQ(0, c->VPos);
    // The height shows that the second page itself was loaded and not only its number changed: 320
    // instead of 300.
    EXPECT_EQ(kFiveHeights[1], c->PageHeight);
    EXPECT_TRUE(Enabled(v, 1105));
    EXPECT_EQ("Page 2 of 5", Status(v, 3));
    // From index 1, three of the five key presses reach the last page, index 4; the other two have
    // to be without effect.
    for (int i = 0; i < 5; i++)
        Key(v, VK_NEXT);
    EXPECT_EQ(4, c->Page) << "not past the last page";
    EXPECT_FALSE(Enabled(v, 1106));
    EXPECT_FALSE(ButtonEnabled(v, 1106));
    EXPECT_EQ("Page 5 of 5", Status(v, 3));
    Key(v, VK_PRIOR);
    // Again more presses than pages: three lead from index 3 back to 0, two are left over.
    EXPECT_EQ(3, c->Page);
    EXPECT_TRUE(Enabled(v, 1106));
    for (int i = 0; i < 5; i++)
        Key(v, VK_PRIOR);
    EXPECT_EQ(0, c->Page);
    EXPECT_FALSE(Enabled(v, 1105));
    // A switched-off command from elsewhere does nothing either.
    Cmd(v, 1105);
    EXPECT_EQ(0, c->Page);
    // A command the viewer does not know is a fault of its sender.
    AssertRecorder asserts;
    // The recorder has to be in place before this command, so that the assertion is counted
    // instead of being raised.
    Cmd(v, 4711);
    EXPECT_EQ(1u, asserts.CountOf("FALSE"));
    // Together with the check before it: the one assertion recorded is the expected one and
    // nothing else went off.
    EXPECT_EQ(1u, asserts.Count());
}

TEST_F(Viewer, ViewModeComesFromTheRegistryAndGoesBack) {
    struct Case {
        VALUE Stored;
        int Checked;
    } cases[] = {
        {Binary({1, 0, 0, 0}), 1101},
        {Binary({4, 0, 0, 0}), 1104},
        {Binary({2, 0}), 1103},                         // not 4 bytes
        {Binary({9, 0, 0, 0}), 1103},                   // 1109 would print
        {Binary({11, 0, 0, 0}), 1103},                  // 1111 would delete
    };
    // The viewer takes the mode from the registry when it opens, so each value is written before
    // Open.
    for (const Case &c : cases) {
        WriteValue(IMAGEVIEWER_VALUE_MODE, c.Stored);
        // Opened with a record, so that the delete command is enabled. If a stored 11 were carried
        // out as command 1111, its question would show up in gBoxes, which is checked after the
        // loop.
        IMAGEVIEWER *v = Open(gOne, "mode", 7);
        for (int id = 1101; id <= 1104; id++) {
            EXPECT_EQ(id == c.Checked, Checked(v, id)) << (int)c.Stored.Data[0] << " item " << id;
            EXPECT_EQ(id == c.Checked, v->pToolbar->IsButtonChecked(id) != 0)
                << (int)c.Stored.Data[0] << " button " << id;
        }
        // The mode is the command id less 1100, so the default command 1103 is mode 3.
        EXPECT_EQ(c.Checked - 1100, v->pChild->Mode);
        SendMessageA(v->hWnd, WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(Printer.Requests.empty());
    EXPECT_TRUE(gBoxes.empty());

    // A change is stored at once, as 4 bytes.
    IMAGEVIEWER *v = Open(gOne, "mode", -1);
    Cmd(v, 1102);
    VALUE stored = ReadValue(IMAGEVIEWER_VALUE_MODE);
    ASSERT_TRUE(stored.Present);
    EXPECT_EQ(std::vector<BYTE>({2, 0, 0, 0}), stored.Data);
    for (int id = 1101; id <= 1104; id++)
        EXPECT_EQ(id == 1102, Checked(v, id)) << id;
    // Half of the page's 1728 x 2000 pixels, which no longer depends on the size of the window.
    EXPECT_EQ(864, v->pChild->DisplayWidth);
    EXPECT_EQ(1000, v->pChild->DisplayHeight);
    UpdateWindow(v->pChild->hWnd);
    EXPECT_EQ("50 %", Status(v, 2));
    // A 4-byte number of another type is read as well.
    SendMessageA(v->hWnd, WM_CLOSE, 0, 0);
    // Same four bytes, but as a DWORD instead of binary data: the length decides, not the type.
    VALUE dword;
    dword.Present = true;
    dword.Type = REG_DWORD;
    dword.Data = {1, 0, 0, 0};
    WriteValue(IMAGEVIEWER_VALUE_MODE, dword);
    v = Open(gOne, "mode", -1);
    EXPECT_TRUE(Checked(v, 1101));
}

TEST_F(Viewer, PlacesTheSecondViewerBesideTheFirstAndStoresPositions) {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int W = work.right - work.left, H = work.bottom - work.top;
    // The default window takes seven eighths of the work area and is centred in it. On 1024 x 768
    // that is 896 x 672 at 64,48. The division comes first: a width of 1015 gives 7 * 126 = 882,
    // not 888.
    RECT expected = {work.left + (W - 7 * (W / 8)) / 2, work.top + (H - 7 * (H / 8)) / 2, 0, 0};
    expected.right = expected.left + 7 * (W / 8);
    expected.bottom = expected.top + 7 * (H / 8);

    struct Case {
        const char *What;
        VALUE Stored;
        RECT First;
    } cases[] = {
        {"default", VALUE(), expected},
        {"stored", StoredRect(100, 120, 700, 620), {100, 120, 700, 620}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // An absent value, as in the first case, deletes what an earlier round stored, so the
        // default placing is really tested.
        WriteValue(IMAGEVIEWER_VALUE_POSITION, c.Stored);
        // The order of opening counts: the second viewer takes its place from the first, which has
        // to be open by then.
        IMAGEVIEWER *first = Open(gOne, "first", -1);
        IMAGEVIEWER *second = Open(gTwo, "second", -1);
        EXPECT_EQ(2, IMAGEVIEWER::OpenCount);
        RECT a, b;
        GetWindowRect(first->hWnd, &a);
        GetWindowRect(second->hWnd, &b);
        EXPECT_EQ(Where(c.First), Where(a));
        // All four edges move by 20, so the size stays: 100,120,700,620 becomes 120,140,720,640.
        RECT moved = {c.First.left + 20, c.First.top + 20, c.First.right + 20, c.First.bottom + 20};
        EXPECT_EQ(Where(moved), Where(b));
        // Closing (here by the close command) stores the viewer's own position.
        Cmd(second, 1299);
        DrainMessages();
        EXPECT_EQ(1, IMAGEVIEWER::OpenCount);
        // The second viewer writes its own rectangle, although the first one is still open at
        // another place.
        EXPECT_EQ(StoredRect(b.left, b.top, b.right, b.bottom).Data, ReadValue(IMAGEVIEWER_VALUE_POSITION).Data);
        SendMessageA(first->hWnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(0, IMAGEVIEWER::OpenCount);
        // The viewer closed last has the last word: the first one's rectangle replaces that of the
        // second.
        EXPECT_EQ(StoredRect(a.left, a.top, a.right, a.bottom).Data, ReadValue(IMAGEVIEWER_VALUE_POSITION).Data);
        EXPECT_TRUE(ViewerWindows().empty());
    }
}

// ---- what the page looks like -----------------------------------------------------------

TEST_F(Viewer, TurnsThePageAndBackAgain) {
    IMAGEVIEWER *v = Open(gOne, "turn", -1);
    IMAGEVIEWERCHILD *c = v->pChild;
    ASSERT_EQ(kWidth, c->PageWidth);
    ASSERT_EQ(2000, c->PageHeight);
    std::vector<unsigned char> original = PageBits(c);
    // Pixel (200, 100) lies inside the block of x 100-299 and y 50-149. The turned pages are
    // checked at the place where this same pixel has to end up.
    ASSERT_EQ(1, original[(size_t)100 * kWidth + 200]) << "the block at the top left";

    // A quarter turn against the clock: the top left comes to the bottom left.
    Cmd(v, 1108);
    EXPECT_EQ(1, c->Rotation);
    EXPECT_EQ(2000, c->PageWidth);
    EXPECT_EQ(kWidth, c->PageHeight);
    EXPECT_EQ("", Status(v, 0)) << "the rotation note is gone";
    std::vector<unsigned char> quarter = PageBits(c);
    // A quarter turn moves (x, y) to (y, 1727 - x), so (200, 100) goes to (100, 1527). Rows are
    // 2000 pixels long now, which is why the factor changes.
    EXPECT_EQ(1, quarter[(size_t)(kWidth - 1 - 200) * 2000 + 100]);
    // At the block's old place there is now the pixel that was at (1627, 200), to the right of the
    // bar, which ends at 1599: white.
    EXPECT_EQ(0, quarter[(size_t)100 * 2000 + 200]);
    SaveScreenshot(v->hWnd, "viewer-quarter-turn");
    // Three more turns bring the count from 1 to 4, which has to read as 0 again.
    for (int i = 0; i < 3; i++)
        Cmd(v, 1108);
    EXPECT_EQ(0, c->Rotation);
    EXPECT_TRUE(original == PageBits(c)) << "four quarter turns";

    Cmd(v, 1107);
    EXPECT_EQ(2, c->Rotation);
    EXPECT_EQ(kWidth, c->PageWidth);
    std::vector<unsigned char> half = PageBits(c);
    // A half turn moves (200, 100) to (1527, 1899); width and height stay as they were.
    EXPECT_EQ(1, half[(size_t)(2000 - 1 - 100) * kWidth + (kWidth - 1 - 200)]) << "the block at the bottom right";
    Cmd(v, 1107);
    EXPECT_EQ(0, c->Rotation);
    EXPECT_TRUE(original == PageBits(c)) << "two half turns";
}

TEST_F(Viewer, FitWidthKeepsThePageAtThirtyAndScrollsOnlyDownwards) {
    IMAGEVIEWER *v = Open(gOne, "width", -1);
    IMAGEVIEWERCHILD *c = v->pChild;
    Cmd(v, 1104);
    // Two widths, so that the geometry is seen to follow a resize and not only the first layout.
    for (int width : {1100, 900}) {
        SCOPED_TRACE(width);
        MoveWindow(v->hWnd, 40, 40, width, 500, TRUE);
        DrainMessages();
        SIZE client = Client(c->hWnd);
        EXPECT_EQ(30, c->PageRect.left);
        // A margin of 30 on each side. With a client width of 1060 the page is 1000 wide and 1000
        // * 2000 / 1728 = 1157 high, rounded down.
        EXPECT_EQ(client.cx - 60, c->DisplayWidth);
        EXPECT_EQ(client.cx - 30, c->PageRect.right);
        EXPECT_EQ(c->DisplayWidth * 2000 / kWidth, c->DisplayHeight);
        LONG style = GetWindowLongA(c->hWnd, GWL_STYLE);
        EXPECT_EQ(0, style & WS_HSCROLL) << "no horizontal scrolling";
        EXPECT_NE(0, style & WS_VSCROLL);
        SCROLLINFO si = {};
        si.cbSize = sizeof(si);
        si.fMask = SIF_ALL;
        GetScrollInfo(c->hWnd, SB_VERT, &si);
        EXPECT_EQ(0, si.nMin);
        // The scrolled height is the page and 30 above and below it. nMax is itself a valid
        // position, so it is that height less one: DisplayHeight + 60 - 1.
        EXPECT_EQ(c->DisplayHeight + 59, si.nMax);
        EXPECT_EQ((UINT)client.cy, si.nPage);

        // A page, a line up, the bottom, the wheel, the thumb, the top.
        SendMessageA(c->hWnd, WM_VSCROLL, SB_PAGEDOWN, 0);
        EXPECT_EQ(client.cy, c->VPos);
        // The page rectangle moves against the scroll position: it starts at the margin of 30 and
        // goes up by VPos.
        EXPECT_EQ(30 - client.cy, c->PageRect.top);
        Key(v, VK_UP);
        // A line is a quarter of the client height, rounded down: 401 gives steps of 100.
        EXPECT_EQ(client.cy - client.cy / 4, c->VPos);
        Key(v, VK_DOWN);
        EXPECT_EQ(client.cy - client.cy / 4 + client.cy / 4, c->VPos);
        SendMessageA(c->hWnd, WM_VSCROLL, SB_BOTTOM, 0);
        // The furthest position is the scrolled height less one client height, so that the lower
        // margin ends at the window's edge.
        int bottom = c->DisplayHeight + 60 - client.cy;
        EXPECT_EQ(bottom, c->VPos);
        si.fMask = SIF_POS;
        GetScrollInfo(c->hWnd, SB_VERT, &si);
        EXPECT_EQ(bottom, si.nPos);
        SendMessageA(c->hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(100, 100));
        EXPECT_EQ(bottom - client.cy / 4, c->VPos);
        // Two notches down from one step above the bottom would overshoot by one step, so the
        // position has to be held at the bottom.
        SendMessageA(c->hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-240), MAKELPARAM(100, 100));
        EXPECT_EQ(bottom, c->VPos) << "kept within the range";
        SendMessageA(v->hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(100, 100));
        EXPECT_EQ(bottom, c->VPos) << "the frame swallows the wheel";
        // The thumb's position travels in the high word of the parameter, here 123.
        SendMessageA(c->hWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 123), 0);
        EXPECT_EQ(123, c->VPos);
        SendMessageA(c->hWnd, WM_VSCROLL, SB_TOP, 0);
        EXPECT_EQ(0, c->VPos);
        // In this mode the page always fits sideways, so a horizontal scroll message has to leave
        // position and page alone.
        SendMessageA(c->hWnd, WM_HSCROLL, SB_PAGEDOWN, 0);
        EXPECT_EQ(0, c->HPos);
        EXPECT_EQ(30, c->PageRect.left);
    }
    // At actual size the page is wider than the window: it scrolls sideways.
    Cmd(v, 1101);
    // Measured again because the horizontal scroll bar, present in this mode only, takes its share
    // of the client area.
    SIZE client = Client(c->hWnd);
    EXPECT_NE(0, GetWindowLongA(c->hWnd, GWL_STYLE) & WS_HSCROLL);
    SendMessageA(c->hWnd, WM_HSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(client.cx / 4, c->HPos);
    EXPECT_EQ(30 - client.cx / 4, c->PageRect.left);
    SaveScreenshot(v->hWnd, "viewer-actual-size");
}

TEST_F(Viewer, DrawsAKnownPage) {
    IMAGEVIEWER *v = Open(gOne, "Fax from 040 5555", 3);
    IMAGEVIEWERCHILD *c = v->pChild;
    // In a window of this shape the height limits the page, which leaves grey space at both sides
    // for the checks below.
    MoveWindow(v->hWnd, 60, 60, 700, 640, TRUE);
    Cmd(v, 1103);
    DrainMessages();
    SaveScreenshot(v->hWnd, "viewer-whole-page");

    SIZE client = Client(c->hWnd);
    std::vector<DWORD> drawn = Drawn(c);
    // No bounds check: the positions asked for have to lie inside the client area.
    auto at = [&](int x, int y) { return drawn[(size_t)y * client.cx + x]; };
    const RECT &p = c->PageRect;
    EXPECT_EQ(30, p.top) << "whole page: centred vertically";
    EXPECT_EQ((client.cx - c->DisplayWidth) / 2, p.left);
    DWORD face = Rgb(GetSysColor(COLOR_BTNFACE)), shadow = Rgb(GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(face, at(2, 2) & 0xFFFFFF);
    EXPECT_EQ(face, at(client.cx - 2, client.cy - 2) & 0xFFFFFF);
    EXPECT_EQ(face, at(p.left - 2, (p.top + p.bottom) / 2) & 0xFFFFFF);
    // The probes go half a shadow's width past the page's edge, into the middle of the shadow,
    // where rounding at its borders cannot matter.
    int s = ImageViewShadow(c->DisplayWidth, c->PageWidth);
    EXPECT_EQ(shadow, at(p.right + s / 2, (p.top + p.bottom) / 2) & 0xFFFFFF) << "shadow on the right";
    EXPECT_EQ(shadow, at((p.left + p.right) / 2, p.bottom + s / 2) & 0xFFFFFF) << "shadow below";
    EXPECT_EQ(face, at(p.right + s / 2, p.top + s / 2 - 1) & 0xFFFFFF) << "the shadow starts lower";
    // The page, stretched: the block dark, the paper light (averaged).
    auto mean = [&](int px, int py) {
        // Maps a pixel of the page to the drawing. With a page shown 414 wide, x = 200 lands at
        // 200 * 414 / 1728 = 47 from its left edge.
        int x = p.left + px * c->DisplayWidth / c->PageWidth, y = p.top + py * c->DisplayHeight / c->PageHeight;
        int sum = 0;
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++)
                sum += Grey(at(x + dx, y + dy));
        // The mean over 5 x 5 pixels, since shrinking blends neighbouring dots and a single pixel
        // may be off.
        return sum / 25;
    };
    EXPECT_LT(mean(200, 100), 90) << "the block";
    EXPECT_GT(mean(1200, 1500), 200) << "the paper";

    // The window on the screen shows the same, within a tolerance for the
    // system's stretching.
    POINT origin = {0, 0};
    // The screen copy needs screen coordinates; the child's client origin is the one point that
    // ties it to the drawing.
    ClientToScreen(c->hWnd, &origin);
    HDC screen = GetDC(NULL);
    std::vector<DWORD> shown = Pixels(screen, origin.x, origin.y, client.cx, client.cy);
    ReleaseDC(NULL, screen);
    long long diff = 0;
    for (size_t i = 0; i < shown.size(); i++)
        diff += std::abs(Grey(shown[i]) - Grey(drawn[i]));
    // The sum can get large, hence the long long. The division rounds down, so the check passes
    // while the mean difference is below 6 of 255 grey levels.
    EXPECT_LT(diff / (long long)shown.size(), 6) << "mean difference per pixel between screen and drawing";
}

// ---- printing ---------------------------------------------------------------------------

TEST_F(Viewer, PrintsTheChosenPagesAndCopiesAndKeepsThePage) {
    IMAGEVIEWER *v = Open(gFive, "five", -1);
    IMAGEVIEWERCHILD *c = v->pChild;
    // Leads to index 3, the fourth page. The case that prints the current page relies on it and
    // expects page 4 twice.
    for (int i = 0; i < 3; i++)
        Key(v, VK_NEXT);
    ASSERT_EQ(3, c->Page);
    int before = c->pImage->CurrentPage;

    struct Case {
        const char *What;
        // What the print dialog is made to answer. With Selection set, From and To no longer
        // count: 1 to 5 is given, yet only the shown page is printed.
        int From, To, Copies, Selection;
        std::vector<int> Pages;   // printed, from 1
    } cases[] = {
        {"pages 2 to 3 twice", 2, 3, 2, 0, {2, 3, 2, 3}},
        {"all once", 1, 5, 1, 0, {1, 2, 3, 4, 5}},
        {"the current page twice", 1, 5, 2, 1, {4, 4}},
    };
    // The first case also fixes the order of copies: 2, 3, 2, 3 is one full set after the other,
    // not 2, 2, 3, 3.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.What);
        // The printer and the viewer serve all the cases, so the records of the last one have to
        // go before counting starts again.
        Printer.Records.clear();
        Printer.Requests.clear();
        Printer.AnswerPages = 1;
        Printer.AnswerCopies = 1;
        Printer.Answer.FromPage = k.From;
        Printer.Answer.ToPage = k.To;
        Printer.Answer.Copies = k.Copies;
        Printer.Answer.Selection = k.Selection;
        Cmd(v, 1109);
        ASSERT_EQ(1u, Printer.Requests.size());
        const PRINTDIALOGREQUEST &r = Printer.Requests[0];
        EXPECT_EQ(1, r.MinPage);
        EXPECT_EQ(5, r.MaxPage);
        // The dialog is offered the whole document although page 4 is on show, and whatever range
        // was answered in the case before.
        EXPECT_EQ(1, r.FromPage);
        EXPECT_EQ(5, r.ToPage);
        EXPECT_EQ(1, r.Copies);
        EXPECT_EQ(v->hWnd, (HWND)r.Owner);
        ASSERT_EQ(1u, Printer.Of("BeginDoc").size());
        EXPECT_EQ("OndelFax Document", Printer.Of("BeginDoc")[0].Text);
        std::vector<PRINTRECORD> drawn = Printer.Of("Stretch");
        // Fatal, because the loop uses one index for both lists and must not run past the shorter
        // one.
        ASSERT_EQ(k.Pages.size(), drawn.size());
        for (size_t i = 0; i < drawn.size(); i++) {
            EXPECT_EQ((int)i + 1, drawn[i].Page) << "one printer page each";
            EXPECT_EQ(kWidth, drawn[i].SourceWidth);
            // The height identifies the source page: for page 2 it is kFiveHeights[1] = 320.
            EXPECT_EQ(kFiveHeights[k.Pages[i] - 1], drawn[i].SourceHeight) << "printed " << i;
            EXPECT_EQ(0, drawn[i].X);
            EXPECT_EQ(0, drawn[i].Y);
            EXPECT_LE(drawn[i].Width, Printer.HorzRes);
            // Rounding may make the print slightly narrower than the printable width, but by less
            // than one percent, and it may not be wider.
            EXPECT_GT(drawn[i].Width, Printer.HorzRes * 99 / 100) << "the printable width";
        }
        EXPECT_TRUE(Printer.Of("Frame").empty());
        EXPECT_EQ(1u, Printer.Of("FinishDoc").size());
        EXPECT_FALSE(Printer.HasDC());
        // The message is only evaluated when the check fails, and then the list has a first entry.
        EXPECT_TRUE(Printer.Errors.empty()) << Printer.Errors.front();
        EXPECT_EQ(3, c->Page);
        // Printing goes through other pages of the same image, so the shown one has to be selected
        // again afterwards.
        EXPECT_EQ(before, c->pImage->CurrentPage) << "the page stays selected";
        EXPECT_EQ("Page 4 of 5", Status(v, 3));
    }
    // A cancelled dialog prints nothing.
    Printer.Records.clear();
    // The dialog now returns without a device context, as a cancelled one does.
    Printer.DialogGivesDC = 0;
    Cmd(v, 1109);
    EXPECT_TRUE(Printer.Records.empty());
    EXPECT_EQ(before, c->pImage->CurrentPage);
}

// ---- saving -----------------------------------------------------------------------------

TEST_F(Viewer, SavesTheFaxAsSffAndAsksBeforeReplacingAFile) {
    IMAGEVIEWER *v = Open(gTwo, "two", -1);
    // Saved faxes are compared by their decoded pages, so the files need not match byte for byte.
    std::vector<std::string> original = DecodedPages(gTwo);
    ASSERT_EQ(2u, original.size());
    std::string target = gFolder + "\\copy.sff";
    // A copy left by an earlier run would bring up the question about overwriting in the first
    // save.
    DeleteFileA(target.c_str());

    // A bare name lands in the documents folder, with the fax extension.
    std::string title;
    // "copy" has to become copy.sff in gFolder, which SetUp made the documents folder; that is the
    // path in target.
    SaveWithDialog(v, "copy", &title);
    EXPECT_EQ("Save message as", title);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_TRUE(original == DecodedPages(target)) << "the saved fax decodes to the same pages";

    // An existing file: No keeps it as it was, Yes replaces it.
    WriteBytes(target, "kept");
    SaveWithDialog(v, target, &title);
    // No answer was queued, so RecordBox said No, and the file must still hold the text written
    // above.
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ("Ondel|The file already exists. Do you want to overwrite it?", gBoxes[0]);
    EXPECT_EQ("kept", ReadBytes(target));
    // Queued ahead of the save, because the question comes up while SaveWithDialog is still
    // running.
    gAnswers.push_back(IDYES);
    SaveWithDialog(v, target, &title);
    // The list is not cleared between the saves: one question from the refused save and one from
    // this one.
    EXPECT_EQ(2u, gBoxes.size());
    EXPECT_TRUE(original == DecodedPages(target));

    // Cancelled: nothing asked, nothing written.
    DeleteFileA(target.c_str());
    SaveWithDialog(v, "", &title);
    EXPECT_EQ(2u, gBoxes.size());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(target.c_str()));
}

// ---- deleting ---------------------------------------------------------------------------

TEST_F(Viewer, DeleteAsksAndSendsTheRecordToTheMainWindow) {
    // Declared before the probe window, which keeps a pointer to it, so that it is destroyed after
    // the window.
    SEQUENCE log;
    // A window of the class named in gMainWindowClass takes the main window's place and logs the
    // messages it gets.
    PROBE<WINDOW> main(&log, WS_OVERLAPPED, "main", 0, 0, 200, 100, (HWND)NULL, 0, 0, gMainWindowClass.Buffer,
                       (HCURSOR)NULL);
    DrainMessages();
    IMAGEVIEWER *v = Open(gFive, "five", 42);
    // The handle is kept on its own, because after the viewer has closed, v may no longer be used
    // to ask whether the window is still there.
    HWND frame = v->hWnd;

    // The Del key asks; No leaves everything as it is.
    Key(v, VK_DELETE);
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ("Ondel|Delete this fax?", gBoxes[0]);
    // Lets anything posted arrive first; without this an empty log would prove little.
    DrainMessages();
    EXPECT_TRUE(log.Only("OnUserMessage").empty());
    EXPECT_TRUE(IsWindow(frame));

    // Yes: the main window gets the record id, then the viewer closes.
    gAnswers.push_back(IDYES);
    Cmd(v, 1111);
    // Checked before the messages are drained: the record id 42 has already arrived when the
    // command returns, while the viewer's window is only checked after the drain.
    EXPECT_EQ(std::vector<std::string>({"OnUserMessage(1057,42,0)"}), log.Only("OnUserMessage"));
    DrainMessages();
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(0, IMAGEVIEWER::OpenCount);

    // Without a record there is nothing to delete and nothing to ask.
    v = Open(gFive, "five", -1);
    Key(v, VK_DELETE);
    Cmd(v, 1111);
    // Still the two questions from before: neither the key nor the command asked again.
    EXPECT_EQ(2u, gBoxes.size());
    EXPECT_EQ(1u, log.Only("OnUserMessage").size());
    EXPECT_TRUE(IsWindow(v->hWnd));
}

// ---- dropped files ----------------------------------------------------------------------

TEST_F(Viewer, ADroppedFaxReplacesTheShownOneOnlyWhenItDecodes) {
    IMAGEVIEWER *v = Open(gFive, "Fax from 030 1234", 42);
    IMAGEVIEWERCHILD *c = v->pChild;
    // Page 2 with a quarter turn is unlike a freshly loaded fax, so a reload by mistake would show
    // in page, rotation or pixels.
    Key(v, VK_NEXT);
    Cmd(v, 1108);
    std::vector<unsigned char> shown = PageBits(c);

    // What replaces nothing: another kind of file, a file that is not there,
    // a file without a page that decodes.
    std::string upper = gFolder + "\\DROPPED.SFF";
    // Overwrites a copy from an earlier run. The ending in capitals is the point of this file.
    CopyFileA(gTwo.c_str(), upper.c_str(), FALSE);
    // The three fail at different points: by the name's ending, when the file is opened, and when
    // its pages are decoded.
    for (const std::string &file : {gText, gFolder + "\\missing.sff", gDamaged}) {
        SCOPED_TRACE(file);
        Drop(c->hWnd, {file});
        EXPECT_EQ(5, c->PageCount());
        EXPECT_EQ(1, c->Page);
        EXPECT_EQ(1, c->Rotation);
        EXPECT_EQ(42, c->RecordId);
        EXPECT_TRUE(Enabled(v, 1111));
        EXPECT_TRUE(shown == PageBits(c));
        EXPECT_EQ("Fax from 030 1234", Status(v, 1));
    }

    // A fax (the name's ending in any case): page 0, unturned, caption gone,
    // and no longer the call record's fax.
    Drop(c->hWnd, {gText, upper});
    // The text file came first in the list and was passed over; the two pages are those of the fax
    // behind it.
    EXPECT_EQ(2, c->PageCount());
    EXPECT_EQ(0, c->Page);
    EXPECT_EQ(0, c->Rotation);
    EXPECT_EQ(600, c->PageHeight);
    // The old record must not stay attached, as deleting would then remove the call of a fax that
    // is no longer shown.
    EXPECT_EQ(-1, c->RecordId);
    EXPECT_FALSE(Enabled(v, 1111));
    EXPECT_FALSE(ButtonEnabled(v, 1111));
    EXPECT_TRUE(Enabled(v, 1106));
    EXPECT_EQ("", Status(v, 1));
    EXPECT_EQ("Page 1 of 2", Status(v, 3));
    Cmd(v, 1111);
    EXPECT_TRUE(gBoxes.empty()) << "no delete for the dropped fax";
}

TEST_F(Viewer, AFaxWithoutADecodablePageOpensEmptyWithItsCommandsOff) {
    struct Case {
        const char *What;
        std::string File;   // empty: no image at all
    } cases[] = {{"damaged", gDamaged}, {"none", ""}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.What);
        IMAGEVIEWER *v;
        if (k.File.empty()) {
            // No image object at all, which has to behave like an image without a page that
            // decodes.
            v = new IMAGEVIEWER(NULL, "nothing", NULL, 42);
            DrainMessages();
        } else {
            v = Open(k.File, "broken", 42);
        }
        IMAGEVIEWERCHILD *c = v->pChild;
        EXPECT_TRUE(IsWindowVisible(v->hWnd));
        EXPECT_EQ(0, c->PageCount());
        for (int id : kPageCommands)
            EXPECT_FALSE(Enabled(v, id)) << id;
        // Without 1110, which has no button, and without 1111, whose state follows the record and
        // not the pages.
        for (int id : {1105, 1106, 1107, 1108, 1109, 1112})
            EXPECT_FALSE(ButtonEnabled(v, id)) << "button " << id;
        EXPECT_TRUE(Enabled(v, 1111)) << "the broken fax's record can still go";
        EXPECT_EQ("Page 0 of 0", Status(v, 3));
        // The commands do nothing, whoever sends them (a dialog that came
        // up all the same would be cancelled and noted).
        gDialogSeen = false;
        // The commands are sent directly and bypass the message queue, so the timer fires only if
        // one of them runs a message loop, as a modal dialog does. It is a thread timer, so its id
        // is needed to stop it.
        UINT_PTR guard = SetTimer(NULL, 0, 100, &CancelDialogs);
        for (int id : kPageCommands)
            Cmd(v, id);
        KillTimer(NULL, guard);
        EXPECT_FALSE(gDialogSeen);
        EXPECT_TRUE(Printer.Requests.empty());
        EXPECT_EQ(0, c->Rotation);
        // An empty area.
        std::vector<DWORD> drawn = Drawn(c);
        DWORD face = Rgb(GetSysColor(COLOR_BTNFACE));
        // Differing pixels are counted and checked once; a check per pixel could print thousands
        // of failures.
        size_t other = 0;
        for (DWORD p : drawn)
            if ((p & 0xFFFFFF) != face)
                other++;
        EXPECT_EQ(0u, other);
        if (k.File == gDamaged)
            SaveScreenshot(v->hWnd, "viewer-empty");

        // A fax dropped on it brings the commands back.
        Drop(c->hWnd, {gTwo});
        EXPECT_EQ(2, c->PageCount());
        for (int id : {1106, 1107, 1108, 1109, 1110, 1112})
            EXPECT_TRUE(Enabled(v, id)) << id;
        // The dropped fax has pages but no record, so delete goes off at the moment the page
        // commands come on.
        EXPECT_FALSE(Enabled(v, 1111));
        EXPECT_EQ("Page 1 of 2", Status(v, 3));
        SendMessageA(v->hWnd, WM_CLOSE, 0, 0);
    }
}

// ---- the clipboard ----------------------------------------------------------------------

TEST_F(Viewer, CopiesThePageAsShownToTheClipboard) {
    IMAGEVIEWER *v = Open(gOne, "copy", -1);
    struct Case {
        // Turns made in addition to those of the cases before. The first case makes none, so the
        // second one starts from the upright page.
        int Turns;
        int Width, Height;
        // The block's pixel (200, 100) and, after a quarter turn, the place (100, 1527) it moves
        // to.
        int BlockX, BlockY;   // a pixel of the block, from the top left
    } cases[] = {{0, kWidth, 2000, 200, 100}, {1, 2000, kWidth, 100, kWidth - 1 - 200}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.Turns);
        for (int i = 0; i < k.Turns; i++)
            Cmd(v, 1108);
        Cmd(v, 1110);
        ASSERT_TRUE(OpenClipboard(NULL));
        // The memory belongs to the clipboard: it is locked for reading and unlocked before the
        // clipboard is closed, but not freed here.
        HANDLE data = GetClipboardData(CF_DIB);
        ASSERT_NE((HANDLE)NULL, data);
        const BITMAPINFO *info = (const BITMAPINFO *)GlobalLock(data);
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(k.Width, info->bmiHeader.biWidth);
        EXPECT_EQ(k.Height, info->bmiHeader.biHeight);
        EXPECT_EQ(1, info->bmiHeader.biBitCount);
        // The pixels follow the header and the colour table, which has two entries at one bit per
        // pixel.
        const unsigned char *bits = (const unsigned char *)info + info->bmiHeader.biSize + 2 * sizeof(RGBQUAD);
        // Rows are padded to four bytes: 1728 pixels take 216, and 2000 pixels take 252 instead of
        // 250.
        int rowbytes = (k.Width + 31) / 32 * 4;
        auto colour = [&](int x, int y) {
            // The positive height means that the bottom row comes first, so y from the top has to
            // be turned round.
            const unsigned char *row = bits + (size_t)(k.Height - 1 - y) * rowbytes;
            int index = (row[x / 8] >> (7 - x % 8)) & 1;
            // Looked up in the colour table, so the test holds whichever of the two indexes stands
            // for black.
            const RGBQUAD &q = info->bmiColors[index];
            return (q.rgbRed + q.rgbGreen + q.rgbBlue) / 3;
        };
        EXPECT_EQ(0, colour(k.BlockX, k.BlockY)) << "black block";
        // The centre is blank both ways: upright it is (864, 1000), and after the turn it shows
        // the original pixel (863, 1000), far from block, bar and end mark.
        EXPECT_EQ(255, colour(k.Width / 2, k.Height / 2)) << "white paper";
        GlobalUnlock(data);
        CloseClipboard();
    }
}
