// The fax printer switch of the settings page on real windows: a click on
// the check box 301 puts the shield on the OK button of the dialog that holds
// the page exactly while the box differs from the stored FaxSendActive;
// other controls and other codes leave the button alone.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "app/window/approot.h"
#include "guitest.h"
#include "merrow/window/window.h"

namespace {

#ifndef BCM_SETSHIELD
#define BCM_SETSHIELD 0x160C
#endif

class FaxSwitch : public GUITEST {};

TEST_F(FaxSwitch, ShieldFollowsTheSwitchAgainstTheStoredState) {
    HINSTANCE instance = GetModuleHandleA(NULL);
    HWND box = CreateWindowExA(0, "#32770", "Settings", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 40, 40, 320, 200,
                               NULL, NULL, instance, NULL);
    ASSERT_TRUE(box != NULL);
    HWND ok = CreateWindowExA(0, "Button", "OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 200, 130, 90, 26, box,
                              (HMENU)IDOK, instance, NULL);
    HWND page = CreateWindowExA(WS_EX_CONTROLPARENT, "#32770", "", WS_CHILD | WS_VISIBLE, 5, 5, 300, 110, box, NULL,
                                instance, NULL);
    HWND check = CreateWindowExA(0, "Button", "Fax printer", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 10, 200,
                                 20, page, (HMENU)301, instance, NULL);
    HWND other = CreateWindowExA(0, "Button", "Other", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 40, 200, 20,
                                 page, (HMENU)302, instance, NULL);
    ASSERT_TRUE(ok && page && check && other);
    SEQUENCE sequence;
    {
        WINDOWRECORDER recorder(ok, &sequence, {BCM_SETSHIELD}, "ok ");
        CONTROL box301(page, 301), box302(page, 302);

        struct STEP {
            int Checked;   // the switch as the user left it
            int Stored;    // FaxSendActive
            int Code;
            CONTROL *Control;
        } steps[] = {
            {1, 0, 0, &box301},   // switched on: the shield
            {1, 0, 1, &box301},   // not a click: nothing
            {1, 1, 0, &box302},   // another control: nothing
            {0, 0, 0, &box301},   // back as stored: no shield
            {0, 1, 0, &box301},   // switched off while on: the shield
            {1, 1, 0, &box301},   // back: none
        };
        for (const STEP &s : steps) {
            SendMessageA(check, BM_SETCHECK, s.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
            ShowFaxSwitchShield(page, s.Code, s.Control, s.Stored);
            if (s.Checked && !s.Stored)
                SaveScreenshot(box, "fax-switch-shield");
        }
    }
    ExpectSequence(sequence,
                   {"ok sent " + MessageText(BCM_SETSHIELD, 1, 0), "ok sent " + MessageText(BCM_SETSHIELD, 0, 0),
                    "ok sent " + MessageText(BCM_SETSHIELD, 1, 0), "ok sent " + MessageText(BCM_SETSHIELD, 0, 0)},
                   "the OK button");
    EXPECT_TRUE(IsWindow(ok)) << "the wrapper leaves the button alive";
    DestroyWindow(box);
}

} // namespace
