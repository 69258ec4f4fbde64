// Resource ids of the GUI test language module's own templates (besides the
// framework's resources of merrow/res).
#pragma once

#define IDD_GUITEST            100   // OK, Cancel, 7, Help (9), check box 20, edit 21
#define IDD_GUITEST_NOFOCUS    101   // as 100 with the hidden item 800 "WM_INITDIALOG:RC=0"
#define IDD_GUITEST_LOWERCASE  102   // as 100 with the hidden item 800 in lower case
#define IDD_GUITEST_CHILD      103   // a child dialog (WS_CHILD) with OK
#define IDD_GUITEST_NOCANCEL   104   // OK and the edit 21 only
#define IDC_GUITEST_CHECK      20
#define IDC_GUITEST_EDIT       21
#define IDC_GUITEST_SEVEN      7
