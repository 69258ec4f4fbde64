/*
 * Finds, reads and operates the windows of another process through window handles and messages.
 * The finders fill a FINDING and let an enumeration callback stop at the first match; the control
 * functions then look up an id in the dialog found. Text and check states travel in sent messages
 * with a time limit, while clicks and keys are posted, so a click that opens a modal box returns
 * at once and the caller can wait for that box, read it and answer it. Actions first check that a
 * user could reach the target, and waits poll every 50 ms.
 */
#include "uidriver.h"

#include <string.h>

#include <chrono>
#include <thread>

namespace uidriver {

namespace {

// How long a window of another program may take to answer a message.
const UINT kAnswerMs = 5000;

std::string Utf8(const wchar_t *text, int length) {
    // The conversion fails for a length of 0, so empty text is answered before it. The first call
    // below only measures; the length excludes the terminator, so none ends up in the result.
    if (length <= 0)
        return "";
    int n = WideCharToMultiByte(CP_UTF8, 0, text, length, NULL, 0, NULL, NULL);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, NULL, NULL);
    return out;
}

std::wstring Wide(const std::string &text) {
    if (text.empty())
        return L"";
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), NULL, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n);
    return out;
}

// Asks before it looks at the clock, so even ms 0 asks once and the last sleep is followed by one
// more try. The condition is a plain function pointer, so its lambdas capture nothing and get
// their state through context.
bool WaitUntil(int ms, bool (*condition)(void *), void *context) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (condition(context))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The first four fields are the criteria, the last two the result. It travels through the
// enumeration as the LPARAM, and Found stays NULL when nothing matches.
struct FINDING {
    DWORD ProcessId;        // 0: any process
    const char *ClassName;  // NULL: any class
    const char *Title;      // NULL: any title
    bool VisibleOnly;
    HWND Found;
    std::string FoundTitle;
};

// A top-level window's title, read without a message to its program (which
// may be busy): the system keeps it.
std::string TitleOf(HWND hwnd) {
    wchar_t text[1024] = L"";
    int n = GetWindowTextW(hwnd, text, 1024);
    return Utf8(text, n);
}

// The class is compared without regard to case, the title exactly. The result fields are written
// only when every criterion holds.
bool Matches(HWND hwnd, FINDING *f) {
    if (f->VisibleOnly && !IsWindowVisible(hwnd))
        return false;
    char name[128] = "";
    GetClassNameA(hwnd, name, sizeof(name));
    if (f->ClassName && lstrcmpiA(name, f->ClassName) != 0)
        return false;
    std::string title = TitleOf(hwnd);
    if (f->Title && title != f->Title)
        return false;
    f->Found = hwnd;
    f->FoundTitle = title;
    return true;
}

// Returning FALSE ends the enumeration, so a later match can't overwrite the first.
BOOL CALLBACK FindInThread(HWND hwnd, LPARAM lparam) { return Matches(hwnd, (FINDING *)lparam) ? FALSE : TRUE; }

BOOL CALLBACK FindInProcess(HWND hwnd, LPARAM lparam) {
    FINDING *f = (FINDING *)lparam;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Checked first, so that titles are read only for windows of the wanted process.
    if (f->ProcessId && pid != f->ProcessId)
        return TRUE;
    return Matches(hwnd, f) ? FALSE : TRUE;
}

BOOL CALLBACK CollectText(HWND hwnd, LPARAM lparam) {
    *(std::string *)lparam += WindowTextOf(hwnd) + "\n";
    return TRUE;
}

HWND Item(HWND dialog, int id) { return dialog ? GetDlgItem(dialog, id) : NULL; }

// A user reaches the control: it and its window are shown and enabled.
bool Reachable(HWND dialog, HWND control) {
    // A window's enabled state says nothing of its parent's. While a modal box is open the dialog
    // is disabled but its controls still report enabled, so both are asked.
    return control && IsWindowVisible(dialog) && IsWindowEnabled(dialog) && IsWindowVisible(control) &&
           IsWindowEnabled(control);
}

struct CHECKWAIT {
    HWND Dialog;
    int Id;
    int State;
};

} // namespace

// ---- finding windows -----------------------------------------------------------------------

HWND FindDialogOfThread(DWORD threadid, const char *title) {
    // "#32770" is the system's class for dialogs, message boxes included.
    FINDING f = {0, "#32770", title, true, NULL, ""};
    EnumThreadWindows(threadid ? threadid : GetCurrentThreadId(), FindInThread, (LPARAM)&f);
    return f.Found;
}

HWND FindDialogOfProcess(DWORD processid, const char *title) {
    FINDING f = {processid, "#32770", title, true, NULL, ""};
    // The return value is no use here, as it is FALSE also when the callback stopped at a match;
    // Found tells the outcome.
    EnumWindows(FindInProcess, (LPARAM)&f);
    return f.Found;
}

HWND FindWindowOfProcess(DWORD processid, const char *classname, std::string *title) {
    FINDING f = {processid, classname, NULL, true, NULL, ""};
    EnumWindows(FindInProcess, (LPARAM)&f);
    if (title)
        *title = f.FoundTitle;
    return f.Found;
}

HWND WindowOf(DWORD processid, const char *classname) {
    // VisibleOnly is false here, unlike in the other finders, so hidden windows count too.
    FINDING f = {processid, classname, NULL, false, NULL, ""};
    EnumWindows(FindInProcess, (LPARAM)&f);
    return f.Found;
}

HWND WaitForDialog(DWORD processid, const char *title, int ms) {
    HWND found = NULL;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Each sleep is followed by another search, so a dialog that appears during the last one is
    // still found.
    while (!(found = FindDialogOfProcess(processid, title)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return found;
}

std::string ChildTexts(HWND hwnd) {
    std::string all;
    // The enumeration also visits children of children, and a child without text adds an empty
    // line.
    EnumChildWindows(hwnd, CollectText, (LPARAM)&all);
    return all;
}

// ---- reading --------------------------------------------------------------------------------

std::string WindowTextOf(HWND hwnd) {
    if (!hwnd)
        return "";
    // WM_GETTEXT reads what the control holds now (an edit field's typed
    // text too); the system carries the text across the processes.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &length))
        return "";
    // WM_GETTEXT's size includes the terminator but its result does not: "Peer ready" has 10
    // characters, needs room for 11 and reports 10 copied.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, (WPARAM)text.size(), (LPARAM)&text[0], SMTO_ABORTIFHUNG, kAnswerMs,
                             &copied))
        return "";
    return Utf8(text.c_str(), (int)copied);
}

std::string ControlText(HWND dialog, int id) { return WindowTextOf(Item(dialog, id)); }

bool ControlEnabled(HWND dialog, int id) {
    HWND control = Item(dialog, id);
    return control && IsWindowEnabled(control);
}

bool ControlVisible(HWND dialog, int id) {
    HWND control = Item(dialog, id);
    return control && IsWindowVisible(control);
}

int CheckState(HWND dialog, int id) {
    HWND control = Item(dialog, id);
    DWORD_PTR state = 0;
    if (!control || !SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &state))
        return -1;
    return (int)state;
}

// ---- acting ----------------------------------------------------------------------------------

bool SetControlText(HWND dialog, int id, const std::string &text) {
    HWND control = Item(dialog, id);
    if (!Reachable(dialog, control))
        return false;
    char name[64] = "";
    GetClassNameA(control, name, sizeof(name));
    // Other controls, such as static texts, would take WM_SETTEXT as well, though no user can type
    // into them.
    if (lstrcmpiA(name, "Edit") != 0 && lstrcmpiA(name, "ComboBox") != 0)
        return false;
    // The read-only style stops typing but not WM_SETTEXT, so it has to be checked here.
    if (lstrcmpiA(name, "Edit") == 0 && (GetWindowLongW(control, GWL_STYLE) & ES_READONLY))
        return false;
    // An edit field tells its parent of the new text (EN_CHANGE) as it does
    // for typed text.
    std::wstring wide = Wide(text);
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)wide.c_str(), SMTO_ABORTIFHUNG, kAnswerMs, &result) &&
           result;
}

bool Click(HWND dialog, int id) {
    HWND control = Item(dialog, id);
    if (!Reachable(dialog, control))
        return false;
    char name[64] = "";
    GetClassNameA(control, name, sizeof(name));
    if (lstrcmpiA(name, "Button") != 0)
        return false;
    // A sent click would not return until the handler ends, and that may be showing a modal box.
    // True therefore means only that the click is queued, not that it has taken effect.
    return PostMessageW(control, BM_CLICK, 0, 0) != 0;
}

bool PressKey(HWND window, int vk) {
    if (!window || !IsWindowVisible(window) || !IsWindowEnabled(window))
        return false;
    UINT scan = MapVirtualKeyW((UINT)vk, MAPVK_VK_TO_VSC);
    // Bits 0 to 15 hold the repeat count, the scan code starts at bit 16, and bits 30 and 31 mark
    // a key that was down and is now released. Esc with scan code 1 gives 0x10001 down and
    // 0xC0010001 up.
    LPARAM down = 1 | ((LPARAM)scan << 16), up = down | (1LL << 30) | (1LL << 31);
    return PostMessageW(window, WM_KEYDOWN, (WPARAM)vk, down) && PostMessageW(window, WM_KEYUP, (WPARAM)vk, up);
}

bool SetCheck(HWND dialog, int id, bool on) {
    int want = on ? BST_CHECKED : BST_UNCHECKED;
    // A click toggles a check box, so clicking one that is already right would undo it.
    if (CheckState(dialog, id) == want)
        return true;
    if (!Click(dialog, id))
        return false;
    // The click is only queued, so the state is polled until it shows. The context may live on the
    // stack because WaitUntil returns before it goes.
    CHECKWAIT wait = {dialog, id, want};
    return WaitUntil(
        5000, [](void *c) { CHECKWAIT *w = (CHECKWAIT *)c; return CheckState(w->Dialog, w->Id) == w->State; }, &wait);
}

bool ChooseRadio(HWND dialog, int id) { return SetCheck(dialog, id, true); }

// ---- boxes ----------------------------------------------------------------------------------

namespace {

struct BUTTONS {
    std::vector<int> Ids;
    std::vector<std::string> Labels;
};

BOOL CALLBACK CollectButton(HWND child, LPARAM lparam) {
    BUTTONS *b = (BUTTONS *)lparam;
    char name[64] = "";
    GetClassNameA(child, name, sizeof(name));
    // Check boxes, radio buttons and group boxes share the "Button" class; the type bits tell push
    // buttons from them.
    LONG style = GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
    if (lstrcmpiA(name, "Button") == 0 && (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON) &&
        IsWindowVisible(child)) {
        // Both lists grow together, so an id and its label have the same index.
        b->Ids.push_back(GetDlgCtrlID(child));
        b->Labels.push_back(WindowTextOf(child));
    }
    return TRUE;
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM lparam) {
    char name[64] = "";
    GetClassNameA(child, name, sizeof(name));
    if (lstrcmpiA(name, "Static") == 0 && !(GetWindowLongW(child, GWL_STYLE) & SS_ICON)) {
        std::string text = WindowTextOf(child);
        std::string *all = (std::string *)lparam;
        // The line break goes only between texts, so the result neither starts nor ends with an
        // added one.
        if (!text.empty())
            *all += (all->empty() ? "" : "\n") + text;
    }
    return TRUE;
}

// The message box's text control.
const int kBoxTextId = 0xFFFF;

} // namespace

bool FindBox(DWORD processid, BOX *box, const char *title) {
    HWND hwnd = FindDialogOfProcess(processid, title);
    if (!hwnd)
        return false;
    // Filled apart from the caller's box, which stays as it was when no dialog is found. A null
    // box just asks whether one is there.
    BOX found;
    found.Hwnd = hwnd;
    GetWindowThreadProcessId(hwnd, &found.ProcessId);
    found.Title = TitleOf(hwnd);
    // A dialog without this control is read through its static texts instead.
    HWND text = GetDlgItem(hwnd, kBoxTextId);
    if (text)
        found.Text = WindowTextOf(text);
    else
        EnumChildWindows(hwnd, CollectStatic, (LPARAM)&found.Text);
    BUTTONS buttons;
    EnumChildWindows(hwnd, CollectButton, (LPARAM)&buttons);
    found.Buttons = buttons.Ids;
    found.Labels = buttons.Labels;
    if (box)
        *box = found;
    return true;
}

bool WaitForBox(DWORD processid, BOX *box, int ms, const char *title) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (FindBox(processid, box, title))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Returns false at once when the button is missing or out of reach. Otherwise ms limits the wait
// for the box to be destroyed or hidden, which shows that the queued click was handled.
bool AnswerBox(const BOX &box, int buttonid, int ms) {
    if (!Click(box.Hwnd, buttonid))
        return false;
    HWND hwnd = box.Hwnd;
    return WaitUntil(
        ms, [](void *h) { HWND w = (HWND)h; return !IsWindow(w) || !IsWindowVisible(w); }, (void *)hwnd);
}

} // namespace uidriver
