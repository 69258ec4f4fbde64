// A helper of the whole-program tests and of scripts/run.sh, written with the
// system's functions only (it shares no code with the program):
//
//   boxwatcher watch RECORDFILE STOPFILE
//       every 100 ms looks for visible dialog boxes ("#32770") of the
//       program (a process whose file is Ondel.exe), appends one line per box to RECORDFILE
//       ("box|<title>|<texts of its children, joined by '|'>") and closes it;
//       ends when STOPFILE exists.
//   boxwatcher mark FILE [ARGUMENTS...]
//       a marker program: writes its arguments, one per line, to FILE.
//   boxwatcher wait CLASS SECONDS
//       waits until a visible top-level window of the class exists (exit 0)
//       or the time is up (exit 1).
//   boxwatcher shot CLASS FILE
//       writes the screen under the first visible window of the class as a
//       PNG file (exit 1 when there is none).
//   boxwatcher close CLASS
//       posts WM_CLOSE to every top-level window of the class, as the close
//       box does.
#include <windows.h>

#include <set>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <string.h>
#include <vector>

#include "pngwriter.h"

namespace {

std::string TextOf(HWND hwnd) {
    char text[512] = "";
    GetWindowTextA(hwnd, text, sizeof(text));
    for (char *p = text; *p; p++)
        if (*p == '\r' || *p == '\n')
            *p = ' ';
    return text;
}

BOOL CALLBACK ChildText(HWND child, LPARAM lparam) {
    std::string *texts = (std::string *)lparam;
    std::string t = TextOf(child);
    if (!t.empty())
        *texts += "|" + t;
    return TRUE;
}

struct WATCH {
    std::set<HWND> Seen;
    FILE *Record;
};

// True when the window belongs to a process started from Ondel.exe: other
// programs on the same desktop (test programs running beside) keep their boxes.
bool OfTheProgram(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    char path[MAX_PATH] = "";
    DWORD size = sizeof(path);
    bool ok = QueryFullProcessImageNameA(process, 0, path, &size) != 0;
    CloseHandle(process);
    if (!ok)
        return false;
    const char *name = strrchr(path, '\\');
    name = name ? name + 1 : path;
    return _stricmp(name, "Ondel.exe") == 0;
}

BOOL CALLBACK TopLevel(HWND hwnd, LPARAM lparam) {
    WATCH *watch = (WATCH *)lparam;
    char cls[64] = "";
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (strcmp(cls, "#32770") != 0 || !IsWindowVisible(hwnd) || !OfTheProgram(hwnd))
        return TRUE;
    if (watch->Seen.insert(hwnd).second) {
        std::string texts;
        EnumChildWindows(hwnd, ChildText, (LPARAM)&texts);
        fprintf(watch->Record, "box|%s%s\n", TextOf(hwnd).c_str(), texts.c_str());
        fflush(watch->Record);
    }
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    return TRUE;
}

struct BYCLASS {
    const char *Class;
    bool VisibleOnly;
    std::vector<HWND> Found;
};

BOOL CALLBACK OfClass(HWND hwnd, LPARAM lparam) {
    BYCLASS *by = (BYCLASS *)lparam;
    char cls[128] = "";
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (strcmp(cls, by->Class) == 0 && (!by->VisibleOnly || IsWindowVisible(hwnd)))
        by->Found.push_back(hwnd);
    return TRUE;
}

std::vector<HWND> WindowsOf(const char *cls, bool visibleonly) {
    BYCLASS by = {cls, visibleonly, {}};
    EnumWindows(OfClass, (LPARAM)&by);
    return by.Found;
}

// The screen under the window (the desktop's device context, as the eye sees it).
int Shot(HWND hwnd, const char *file) {
    RECT r;
    GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return 1;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    int stride = ((w * 3) + 3) & ~3;
    std::vector<uint8_t> rgb((size_t)w * 3 * (size_t)h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *p = (const uint8_t *)bits + (size_t)y * (size_t)stride + (size_t)x * 3;
            uint8_t *q = &rgb[((size_t)y * (size_t)w + (size_t)x) * 3];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return WritePng(file, rgb.data(), w, h, w * 3) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && strcmp(argv[1], "wait") == 0) {
        DWORD end = GetTickCount() + (DWORD)atoi(argv[3]) * 1000;
        while (WindowsOf(argv[2], true).empty()) {
            if ((int)(end - GetTickCount()) <= 0)
                return 1;
            Sleep(100);
        }
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "shot") == 0) {
        std::vector<HWND> found = WindowsOf(argv[2], true);
        if (found.empty())
            return 1;
        RedrawWindow(found[0], NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(300);
        return Shot(found[0], argv[3]);
    }
    if (argc >= 3 && strcmp(argv[1], "close") == 0) {
        for (HWND hwnd : WindowsOf(argv[2], false))
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "mark") == 0) {
        FILE *f = fopen(argv[2], "wb");
        if (!f)
            return 2;
        for (int i = 3; i < argc; i++)
            fprintf(f, "%s\n", argv[i]);
        fclose(f);
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "watch") == 0) {
        WATCH watch;
        watch.Record = fopen(argv[2], "ab");
        if (!watch.Record)
            return 2;
        while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) {
            EnumWindows(TopLevel, (LPARAM)&watch);
            Sleep(100);
        }
        fclose(watch.Record);
        return 0;
    }
    fprintf(stderr, "usage: boxwatcher watch RECORDFILE STOPFILE | mark FILE [ARGUMENTS...] | wait CLASS SECONDS |"
                    " shot CLASS FILE | close CLASS\n");
    return 2;
}
