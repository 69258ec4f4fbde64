// A program for the UI driver's own test (no library code): one dialog made
// from a template in memory, whose controls tell a record file what reached
// them.
//
//   uidriverpeer RECORDFILE
//
// The dialog "Driver peer" holds the static text 651 ("Peer ready"), the
// edit field 201, the check box 301, the radio buttons 401 and 402 (one
// group), the push buttons 101 and 102 (102 disabled) and OK/Cancel (1, 2).
// Lines of the record (UTF-8):
//   change 201 <text>     the field's text changed (EN_CHANGE)
//   click <id> <state>    a check box or radio button was clicked; its state after it
//   click 101             then a Yes/No box "Peer box" ("Pressed 101?") is shown
//   box <result>          the box's answer (6 Yes, 7 No)
//   end <code>            the dialog ended with the code, which is the exit code
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

FILE *gRecord = NULL;

void Record(const std::wstring &line) {
    if (!gRecord)
        return;
    int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), (int)line.size(), NULL, 0, NULL, NULL);
    std::string utf8(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), (int)line.size(), &utf8[0], n, NULL, NULL);
    fprintf(gRecord, "%s\n", utf8.c_str());
    fflush(gRecord);
}

// ---- the template ------------------------------------------------------------------

struct BUILDER {
    std::vector<WORD> Words;
    void Align() {
        if (Words.size() % 2)
            Words.push_back(0);
    }
    void Text(const wchar_t *text) {
        for (; *text; text++)
            Words.push_back((WORD)*text);
        Words.push_back(0);
    }
    void Dword(DWORD value) {
        Words.push_back(LOWORD(value));
        Words.push_back(HIWORD(value));
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls, const wchar_t *text) {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Words.push_back((WORD)x);
        Words.push_back((WORD)y);
        Words.push_back((WORD)cx);
        Words.push_back((WORD)cy);
        Words.push_back(id);
        Words.push_back(0xFFFF);
        Words.push_back(cls);
        Text(text);
        Words.push_back(0);
    }
};

const WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

INT_PTR CALLBACK Proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        EnableWindow(GetDlgItem(dialog, 102), FALSE);
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wparam), code = HIWORD(wparam);
        if (id == 201 && code == EN_CHANGE) {
            wchar_t text[256] = L"";
            GetDlgItemTextW(dialog, 201, text, 256);
            Record(L"change 201 " + std::wstring(text));
        } else if ((id == 301 || id == 401 || id == 402) && code == BN_CLICKED) {
            LRESULT state = SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0);
            Record(L"click " + std::to_wstring(id) + L" " + std::to_wstring(state));
        } else if (id == 101 && code == BN_CLICKED) {
            Record(L"click 101");
            int answer = MessageBoxW(dialog, L"Pressed 101?", L"Peer box", MB_YESNO | MB_ICONQUESTION);
            Record(L"box " + std::to_wstring(answer));
        } else if ((id == IDOK || id == IDCANCEL) && code == BN_CLICKED) {
            EndDialog(dialog, id);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 2)
        return 100;
    gRecord = _wfopen(argv[1], L"ab");

    BUILDER b;
    b.Dword(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    b.Dword(0);
    b.Words.push_back(9);   // items
    b.Words.push_back(10);
    b.Words.push_back(10);
    b.Words.push_back(200);
    b.Words.push_back(120);
    b.Words.push_back(0);   // no menu
    b.Words.push_back(0);   // the dialog class
    b.Text(L"Driver peer");
    b.Words.push_back(8);
    b.Text(L"MS Shell Dlg");
    b.Item(SS_LEFT, 10, 5, 100, 8, 651, kStatic, L"Peer ready");
    b.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 16, 120, 12, 201, kEdit, L"");
    b.Item(BS_AUTOCHECKBOX | WS_TABSTOP, 10, 32, 100, 10, 301, kButton, L"Check");
    b.Item(BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 46, 60, 10, 401, kButton, L"One");
    b.Item(BS_AUTORADIOBUTTON, 80, 46, 60, 10, 402, kButton, L"Two");
    b.Item(BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, 10, 62, 50, 14, 101, kButton, L"Ask");
    b.Item(BS_PUSHBUTTON | WS_TABSTOP, 70, 62, 50, 14, 102, kButton, L"Never");
    b.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 90, 50, 14, IDOK, kButton, L"OK");
    b.Item(BS_PUSHBUTTON | WS_TABSTOP, 70, 90, 50, 14, IDCANCEL, kButton, L"Cancel");
    INT_PTR code = DialogBoxIndirectW(instance, (DLGTEMPLATE *)b.Words.data(), NULL, Proc);
    Record(L"end " + std::to_wstring((long long)code));
    if (gRecord)
        fclose(gRecord);
    return (int)code;
}
