// Resource ids of the GUI test language module's own templates (besides the
// framework's resources of merrow/window/res).
#pragma once

#define IDD_GUITEST            100   // OK, Cancel, 7, Help (9), check box 20, edit 21
#define IDD_GUITEST_NOFOCUS    101   // as 100 with the hidden item 800 "WM_INITDIALOG:RC=0"
#define IDD_GUITEST_LOWERCASE  102   // as 100 with the hidden item 800 in lower case
#define IDD_GUITEST_CHILD      103   // a child dialog (WS_CHILD) with OK
#define IDD_GUITEST_NOCANCEL   104   // OK and the edit 21 only
#define IDC_GUITEST_CHECK      20
#define IDC_GUITEST_EDIT       21
#define IDC_GUITEST_SEVEN      7

// The controls dialog of the control tests.
#define IDD_GUITEST_CONTROLS   105
#define IDC_CT_CHECK           30    // auto check box
#define IDC_CT_RADIO1          31    // auto radio buttons
#define IDC_CT_RADIO2          32
#define IDC_CT_SPINBUDDY       33    // edit, the up-down control's buddy
#define IDC_CT_EDIT            34    // plain edit
#define IDC_CT_SLIDER          35    // trackbar
#define IDC_CT_LIST            36    // single-selection list box
#define IDC_CT_MULTILIST       37    // list box with LBS_EXTENDEDSEL
#define IDC_CT_OWNERLIST       38    // owner-drawn list box without strings
#define IDC_CT_DROPLIST        39    // combo box, CBS_DROPDOWNLIST
#define IDC_CT_DROPCOMBO       40    // combo box, CBS_DROPDOWN
#define IDC_CT_SHIELD          41    // push button "  OK"
#define IDC_CT_BUTTON          42    // push button
#define IDC_CT_GROUP           43    // group box
#define IDC_CT_PLACEHOLDER     44    // static placeholders of the replace form
#define IDC_CT_PLACEHOLDER2    45
#define IDC_CT_3STATE          46    // three-state check box
#define IDC_CT_AFTER           47    // the item after the placeholders in the tab order
#define IDC_CT_SPIN            60    // id of the up-down control the tests create

// A context menu: its items at the top level (the menu itself is the pop-up).
#define IDM_GUITEST_CONTEXT    110
#define IDM_CT_FIRST           201
#define IDM_CT_SECOND          202
#define IDM_CT_THIRD           203
// A menu bar with two pop-ups.
#define IDM_GUITEST_BAR        111
#define IDM_CT_OPEN            211
#define IDM_CT_CLOSE           212
#define IDM_CT_ABOUT           221
#define IDS_GUITEST_PRODUCT    10001 // "Ondel GUI test product": the product name of the boxes

// The data dialog tests: a box with one control of every item kind, a
// sub-dialog and a page (a child dialog).
#define IDD_GUITEST_DATA       106
#define IDD_GUITEST_DATASUB    107
#define IDD_GUITEST_DATAPAGE   108
#define IDC_DD_ENTRY           1001  // edit
#define IDC_DD_SPIN            1002  // edit, the spin item's buddy
#define IDC_DD_CHECK           1003  // auto check box
#define IDC_DD_3STATE          1004  // auto three-state check box
#define IDC_DD_RADIO0          1005  // auto radio buttons of one group
#define IDC_DD_RADIO1          1006
#define IDC_DD_RADIO2          1007
#define IDC_DD_LIST            1008  // single-selection list box
#define IDC_DD_DROPLIST        1009  // combo box, CBS_DROPDOWNLIST
#define IDC_DD_PLACEHOLDER     1010  // static, SS_BLACKRECT: becomes a list box
#define IDC_DD_MULTILIST       1011  // list box, LBS_MULTIPLESEL
#define IDC_DD_DROPCOMBO       1012  // combo box, CBS_DROPDOWN
#define IDC_DD_PUSH            1020  // push button with an action
#define IDC_DD_SUB             1021  // push button opening the sub-dialog
#define IDC_DD_NEXT            1030  // push button without an item
#define IDC_DD_TEXT            1031  // static text (not bindable as a list)
#define IDC_DD_SUBENTRY        1101  // the sub-dialog's edit
#define IDC_DD_PAGEENTRY       1201  // the page's edit

// The enable-rule tests: sources of every class and targets.
#define IDD_GUITEST_RULES      120
#define IDC_DR_A               1301  // auto check box
#define IDC_DR_B               1302  // edit
#define IDC_DR_R1              1303  // auto radio buttons of one group
#define IDC_DR_R2              1304
#define IDC_DR_LIST            1305  // single-selection list box
#define IDC_DR_MULTI           1306  // list box, LBS_EXTENDEDSEL
#define IDC_DR_DROP            1307  // combo box, CBS_DROPDOWNLIST
#define IDC_DR_SIMPLE          1308  // combo box, CBS_SIMPLE (not a list for the rules)
#define IDC_DR_STATIC          1309  // static text
#define IDC_DR_PUSH            1310  // push button
#define IDC_DR_PATH            1311  // edit holding a path
#define IDC_DR_SPINEDIT        1312  // edit with an up-down control (id + 55000) made by the test
#define IDC_DR_THREE           1313  // auto three-state check box
#define IDC_DR_COMBO           1314  // combo box, CBS_DROPDOWN
#define IDC_DR_T1              1321  // targets (edits)
#define IDC_DR_T2              1322
#define IDC_DR_T3              1323
#define IDC_DR_T4              1324

// The tabbed container tests: a container with a tab control and two page
// templates (the third page is IDD_GUITEST_DATAPAGE).
#define IDD_GUITEST_TABS       121
#define IDD_GUITEST_TABPAGE1   122
#define IDD_GUITEST_TABPAGE2   123
#define IDC_DT_TABS            1401  // SysTabControl32
#define IDC_DT_OWN             1402  // the container's own edit
#define IDC_DT_CHECK           1411  // page 1: auto check box
#define IDC_DT_NAME            1412  // page 1: edit
#define IDC_DT_GROUP           1413  // page 1: group box
#define IDC_DT_FOLDER          1421  // page 2: edit
#define IDC_DT_BROWSE          1422  // page 2: push button
