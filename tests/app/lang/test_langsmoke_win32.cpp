// Creates every dialog template of the main program's language modules once
// as a real window under the display and leaves one screenshot per template
// and language in the build tree (testwork/test_langsmoke_win32/screens/),
// for review. Nothing is asserted on pixels: the test asserts that every
// template becomes a window with all its controls.
//
// Every template is shown as a child of one plain frame window: a dialog box
// template is taken with its frame styles replaced by the child style (the
// display has no window manager, so a captioned top-level window would only
// add a black title bar and slow unmapping). The controls, the font and the
// layout are the template's own.
//
// Written on plain Win32 (CreateDialogIndirectParam with a trivial dialog
// procedure, the screen copied with GetDC(NULL) and BitBlt); the GUI test
// harness can take it over as it stands.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pngwriter.h"

namespace {

std::string ExeFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

const int kTemplates[] = {2006, 2007, 2016, 2008, 2009, 2014, 2018, 2010, 2015, 2011, 2012, 2017, 2019, 2013,
                          2021, 2022, 2023, 2024, 2025, 2027, 2028, 2029, 2030, 2031, 2033, 2034, 2035, 2036,
                          2037, 2040, 2041, 2042, 2043, 2044, 2046, 2047, 2048, 2049, 10702, 2071, 2072, 2073, 2074, 2075, 2079};

INT_PTR CALLBACK QuietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

void Pump() {
    for (int round = 0; round < 5; round++) {
        MSG m;
        while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(20);
    }
}

// Copies the window's rectangle from the screen into a PNG file.
bool Screenshot(HWND w, const std::string &path) {
    RECT r;
    GetWindowRect(w, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = GetDC(NULL);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    const uint8_t *src = static_cast<const uint8_t *>(bits);
    for (size_t i = 0; i < size_t(width) * height; i++) {
        rgb[i * 3] = src[i * 4 + 2];
        rgb[i * 3 + 1] = src[i * 4 + 1];
        rgb[i * 3 + 2] = src[i * 4];
    }
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(NULL, screen);
    return WritePng(path, rgb.data(), width, height, width * 3);
}

int CountChildren(HWND w) {
    int n = 0;
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        n++;
    return n;
}

// The number of controls in the template (an extended template's count sits
// after version, signature, help id, extended style and style).
int TemplateControls(HMODULE h, int id) {
    HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
    if (!r)
        return -1;
    const uint8_t *p = static_cast<const uint8_t *>(LockResource(LoadResource(h, r)));
    return p[16] | p[17] << 8;
}

LRESULT CALLBACK FrameProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, msg, wp, lp); }

TEST(LanguageModuleWindows, EveryTemplateBecomesAWindowAndAScreenshot) {
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"OndelLangSmokeFrame";
    ASSERT_TRUE(RegisterClassW(&wc));
    std::filesystem::create_directories("screens");

    HWND frame = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"templates", WS_POPUP | WS_BORDER | WS_VISIBLE,
                                 20, 20, 100, 100, NULL, NULL, wc.hInstance, NULL);
    ASSERT_NE(frame, nullptr);
    for (const char *lang : {"english", "german"}) {
        std::string path = ExeFolder() + "\\" ONDEL_APP_RELDIR "\\ondel" + lang + ".dll";
        HMODULE h = LoadLibraryA(path.c_str());
        ASSERT_NE(h, nullptr) << path;
        for (int id : kTemplates) {
            SCOPED_TRACE(std::string(lang) + " template " + std::to_string(id));
            HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
            ASSERT_NE(r, nullptr);
            const uint8_t *t = static_cast<const uint8_t *>(LockResource(LoadResource(h, r)));
            std::vector<uint8_t> copy(t, t + SizeofResource(h, r));
            ASSERT_GT(copy.size(), 16u);
            DWORD style;
            memcpy(&style, copy.data() + 12, 4);
            style &= ~DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_CENTER |
                            DS_CONTEXTHELP | WS_VISIBLE);
            style |= WS_CHILD | DS_CONTROL;
            memcpy(copy.data() + 12, &style, 4);

            HWND dlg = CreateDialogIndirectParamW(h, reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), frame, QuietProc, 0);
            ASSERT_NE(dlg, nullptr) << "error " << GetLastError();
            EXPECT_EQ(CountChildren(dlg), TemplateControls(h, id)) << "controls created";
            RECT rc;
            GetWindowRect(dlg, &rc);
            SetWindowPos(frame, HWND_TOPMOST, 20, 20, rc.right - rc.left + 2, rc.bottom - rc.top + 2, SWP_SHOWWINDOW);
            SetWindowPos(dlg, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
            RedrawWindow(frame, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            Pump();
            std::string png = std::string("screens/") + lang + "_" + std::to_string(id) + ".png";
            EXPECT_TRUE(Screenshot(frame, png)) << png;
            DestroyWindow(dlg);
        }
        FreeLibrary(h);
    }
    DestroyWindow(frame);
}

} // namespace
