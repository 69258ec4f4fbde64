// Resource ids of the windowing framework's own resources. The language
// modules include the framework's fragments (framework_english.rc,
// framework_german.rc, framework_icons.rc) beside their own resources.
#pragma once

// Message dialog with a "do not show again" check box.
#define IDD_FRAMEWORK_MESSAGE        10701
#define IDC_FRAMEWORK_MESSAGE_TEXT   10001
#define IDC_FRAMEWORK_MESSAGE_ICON   10002
#define IDC_FRAMEWORK_MESSAGE_CHECK  10003

// Tip of the day.
#define IDD_FRAMEWORK_TIP            10700
#define IDC_FRAMEWORK_TIP_HEADING    914
#define IDC_FRAMEWORK_TIP_TEXT       915
#define IDC_FRAMEWORK_TIP_STYLE      916
#define IDC_FRAMEWORK_TIP_PANEL      917
// The tip styles, "|"-separated; item index = style number.
#define IDS_FRAMEWORK_TIP_STYLES     10111

// The toolbar's context menu: small or large symbols.
#define IDM_FRAMEWORK_TOOLBAR        10650
#define IDM_FRAMEWORK_TOOLBAR_SMALL  10651
#define IDM_FRAMEWORK_TOOLBAR_LARGE  10652

// The check list's box images.
#define IDI_FRAMEWORK_CHECKED        10901
#define IDI_FRAMEWORK_UNCHECKED      10902

// The work-folder dialog: the folder's entry, browse and open buttons; the
// question, the information and the folder browser's title.
#define IDD_FRAMEWORK_WORKDIR        10704
#define IDC_FRAMEWORK_WORKDIR_FOLDER 667
#define IDC_FRAMEWORK_WORKDIR_BROWSE 147
#define IDC_FRAMEWORK_WORKDIR_OPEN   146
#define IDS_FRAMEWORK_WORKDIR_ASKMOVE     10120
#define IDS_FRAMEWORK_WORKDIR_NEXTSTART   10121
#define IDS_FRAMEWORK_WORKDIR_BROWSETITLE 10122

// The box of a file that could not be opened: "$FILENAME" and "$ERROR" are
// replaced (WINARVEX::FileErrorMsgBox).
#define IDS_FRAMEWORK_FILEERROR      10110

// The drop shadow (DRAW::Shadow): 48 x 48, grey, black where strongest.
#define IDB_FRAMEWORK_SHADOW         10903
