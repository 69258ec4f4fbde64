// Resources of the list-control tests, carried by the test program itself
// (the program module), not by the GUI test language module.
#pragma once

#define IDD_LISTS_TEST          300   // placeholders 30 (check list lines) and 31, OK
#define IDC_LISTS_CHECKLIST_PLACE 30  // text "A\n\nB\r"
#define IDC_LISTS_LISTVIEW_PLACE  31
// Only the program module has this icon (the unchecked box's image).
#define IDI_LISTS_PROGRAMONLY   23001
// The program module's 10901 shows the unchecked box: the resource module's
// 10901 (the checked box) must win.
#define IDI_LISTS_SHADOWED      10901
