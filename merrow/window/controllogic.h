// The arithmetic and texts behind the list view, the status bar, the tray
// icon and the check list: what their window classes compute before they
// talk to the system's controls.
//
// Platform-neutral: no system headers.
#pragma once

#include <vector>

#include "merrow/base/strings.h"

// ---- tray icon ------------------------------------------------------------------------

// At most this many characters of a tray icon's tooltip are kept.
#define TRAYTOOLTIP_MAX 63

// The tooltip as the tray icon keeps and shows it: every "&" as "&&&", then
// cut to TRAYTOOLTIP_MAX characters. NULL gives the empty text.
STRING PrepareTrayTooltip(const char *text);

// ---- list view ---------------------------------------------------------------------------

// At most this many characters of a list-view cell are used.
#define LISTVIEW_CELLMAX 511

// Compares two cell texts; <0, 0, >0.
typedef int (*CELLCOMPAREFN)(const char *a, const char *b);

// ASCII case ignored, bytes unsigned (the library's text order).
int CompareCellsNoCase(const char *a, const char *b);

// The order of two rows: their texts of the sort column (a, b) compared with
// cmp; on a tie the texts of the next column decide, but only when both are
// non-empty (NULL: not readable). Order 1 (descending) negates the result.
int CompareListRows(const char *a, const char *b, const char *nexta, const char *nextb, int order,
                    CELLCOMPAREFN cmp = CompareCellsNoCase);

// The column widths as stored: decimal widths joined by "|" ("120|80|200").
STRING FormatColumnWidths(const std::vector<int> &widths);

struct COLUMNWIDTH {
    int Column;
    int Width;
};

// The widths of a stored text: field i (decimal) for column i. An empty
// field restores nothing: its column is left out.
std::vector<COLUMNWIDTH> ParseColumnWidths(const char *text);

// ---- status bar ----------------------------------------------------------------------------

// Right edges of a status bar's parts laid out on a parent width. widths:
// count part widths, of which the last negative one is the dynamic part: it
// takes what the others leave of width, at least the absolute value of its
// own. Returns the dynamic part's index, -1 when there is none (the widths
// are then used as they are).
int StatusBarEdges(const int *widths, int count, int width, int *edges);

// ---- check list -----------------------------------------------------------------------------

struct CHECKLISTLINE {
    int Handle;     // the line's number in the text, empty lines counted
    STRING Text;    // the line without blanks and carriage returns at its end
};

// The rows a check list makes of a placeholder's text: the text split at
// "\n", each line right-trimmed of blanks and CR; the lines left empty make
// no row but keep their number.
std::vector<CHECKLISTLINE> SplitCheckListLines(const STRING &text);
