// A user at another program's windows: the cross-process UI driver of the
// whole-program tests (written with the system's functions only; it shares
// no code with the programs it drives).
//
//   finding        a program's dialogs and top-level windows, by process (or
//                  by thread), class and title; waiting for one
//   reading        a control's text (as Unicode, handed back in UTF-8), its
//                  enabled and visible state, a check box's or radio
//                  button's state, the texts of all children
//   acting         what a user does: typing a text into a field, clicking a
//                  button, ticking a check box, choosing a radio button. A
//                  click goes to the program as the button's own click
//                  (BM_CLICK, posted: a box the click opens does not hold the
//                  test) and only to a button a user could click: visible
//                  and enabled in a visible, enabled window
//   boxes          the message boxes ("#32770") of any program: title, text
//                  and buttons read, answered by their button ids
//
// Texts are UTF-8 in and out. The names are in the namespace uidriver;
// the finders that the GUI harness has always offered are global names too.
// Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace uidriver {

// ---- finding windows ---------------------------------------------------------------------

// The first visible "#32770" window of the thread (0: this thread), with the
// title when one is given; NULL when none.
HWND FindDialogOfThread(DWORD threadid = 0, const char *title = NULL);
// The same for a process (another program); processid 0: any process.
HWND FindDialogOfProcess(DWORD processid, const char *title = NULL);
// The first visible top-level window of the process of the class (NULL: any
// class); its title into *title when given.
HWND FindWindowOfProcess(DWORD processid, const char *classname, std::string *title);
// The top-level window of the class in the process, visible or not; NULL
// when none.
HWND WindowOf(DWORD processid, const char *classname);
// FindDialogOfProcess, asked every 50 ms until the time is up.
HWND WaitForDialog(DWORD processid, const char *title, int ms);
// The texts of the window's children, one line each.
std::string ChildTexts(HWND hwnd);

// ---- reading -------------------------------------------------------------------------------

// The window's text ("" when it has none or does not answer in time).
std::string WindowTextOf(HWND hwnd);
// The text of the dialog's control with the id.
std::string ControlText(HWND dialog, int id);
bool ControlEnabled(HWND dialog, int id);
bool ControlVisible(HWND dialog, int id);
// BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE; -1 without such a control.
int CheckState(HWND dialog, int id);

// ---- acting ------------------------------------------------------------------------------

// Types the text into the field: it replaces what the field held and the
// program hears of the change. False when there is no such field or a user
// could not type into it.
bool SetControlText(HWND dialog, int id, const std::string &text);
// Clicks the button; false when a user could not (see above).
bool Click(HWND dialog, int id);
// Presses and releases the key (a virtual-key code) in the window, as the
// keyboard does for a window of the program that has the focus (Esc and
// Enter of a dialog: the dialog itself).
bool PressKey(HWND window, int vk);
// Clicks the check box when its state differs from on; waits until the
// state is on. False when it cannot be clicked or the state does not follow.
bool SetCheck(HWND dialog, int id, bool on);
// Clicks the radio button unless it is chosen; waits until it is.
bool ChooseRadio(HWND dialog, int id);

// ---- boxes ---------------------------------------------------------------------------------

struct BOX {
    HWND Hwnd = NULL;
    DWORD ProcessId = 0;
    std::string Title;
    std::string Text;                 // the message (the box's static text)
    std::vector<int> Buttons;         // ids of its push buttons, in order
    std::vector<std::string> Labels;  // their texts
};

// The first visible box of the process (0: any process), with the title
// when one is given; false when there is none.
bool FindBox(DWORD processid, BOX *box, const char *title = NULL);
// FindBox, asked every 50 ms until the time is up.
bool WaitForBox(DWORD processid, BOX *box, int ms, const char *title = NULL);
// Answers the box with the button of the id (IDOK, IDYES, ...) and waits
// until the box has gone; false when it has no such button or stays.
bool AnswerBox(const BOX &box, int buttonid, int ms = 5000);

} // namespace uidriver

using uidriver::ChildTexts;
using uidriver::FindDialogOfProcess;
using uidriver::FindDialogOfThread;
using uidriver::FindWindowOfProcess;
