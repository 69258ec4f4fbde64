// A helper of the whole-program tests and of scripts/run.sh, written with the
// system's functions only (it shares no code with the program):
//
//   boxwatcher watch RECORDFILE STOPFILE
//       every 100 ms looks for visible dialog boxes ("#32770") of any process
//       on the desktop, appends one line per box to RECORDFILE
//       ("box|<title>|<texts of its children, joined by '|'>") and closes it;
//       ends when STOPFILE exists.
//   boxwatcher mark FILE [ARGUMENTS...]
//       a marker program: writes its arguments, one per line, to FILE.
#include <windows.h>

#include <set>
#include <stdio.h>
#include <string>
#include <string.h>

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

BOOL CALLBACK TopLevel(HWND hwnd, LPARAM lparam) {
    WATCH *watch = (WATCH *)lparam;
    char cls[64] = "";
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (strcmp(cls, "#32770") != 0 || !IsWindowVisible(hwnd))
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

} // namespace

int main(int argc, char **argv) {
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
    fprintf(stderr, "usage: boxwatcher watch RECORDFILE STOPFILE | mark FILE [ARGUMENTS...]\n");
    return 2;
}
