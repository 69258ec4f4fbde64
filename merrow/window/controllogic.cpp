// The arithmetic and texts behind the list view, the status bar, the tray
// icon and the check list (see controllogic.h).
#include "merrow/window/controllogic.h"

#include "merrow/base/stringarray.h"

// ---- tray icon ------------------------------------------------------------------------

STRING PrepareTrayTooltip(const char *text) {
    STRING result("");
    if (!text)
        return result;
    for (const char *p = text; *p; p++) {
        if (*p == '&')
            result.Append("&&&", 3);
        else
            result.Append(p, 1);
    }
    // The cut comes after the doubling of characters, so the limit counts the added ones too:
    // "A&B" takes 5 of the 63, as "A&&&B".
    if (result.StrLen > TRAYTOOLTIP_MAX)
        result.Truncate(TRAYTOOLTIP_MAX);
    return result;
}

// ---- list view ---------------------------------------------------------------------------

int CompareCellsNoCase(const char *a, const char *b) { return StringICompare(a ? a : "", b ? b : "", 1); }

int CompareListRows(const char *a, const char *b, const char *nexta, const char *nextb, int order,
                    CELLCOMPAREFN cmp) {
    if (!cmp)
        cmp = CompareCellsNoCase;
    int result = cmp(a ? a : "", b ? b : "");
    // The first pair treats NULL as empty text, but an empty or NULL text in the next column
    // leaves the tie at 0. The negation below covers this second comparison as well.
    if (result == 0 && nexta && nextb && *nexta && *nextb)
        result = cmp(nexta, nextb);
    if (order == 1)
        result = -result;
    return result;
}

STRING FormatColumnWidths(const std::vector<int> &widths) {
    STRING text("");
    for (size_t i = 0; i < widths.size(); i++) {
        if (i > 0)
            text.Append("|", 1);
        text.AppendPrintf("%d", widths[i]);
    }
    return text;
}

std::vector<COLUMNWIDTH> ParseColumnWidths(const char *text) {
    std::vector<COLUMNWIDTH> widths;
    if (!text)
        return widths;
    STRINGARRAY fields(STRING(text), "|");
    for (int i = 0; i < fields.GetItemCount(); i++) {
        const STRING *field = fields.GetItem(i);
        if (!field || field->IsEmpty())
            continue;
        // The field's position is stored, not the number of entries so far: "120||200" gives
        // column 0 with 120 and column 2 with 200.
        widths.push_back({i, field->ToInt()});
    }
    return widths;
}

// ---- status bar ----------------------------------------------------------------------------

int StatusBarEdges(const int *widths, int count, int width, int *edges) {
    if (!widths || !edges || count <= 0)
        return -1;
    int dyna = -1;
    long long sum = 0;
    for (int i = 0; i < count; i++) {
        if (widths[i] < 0)
            dyna = i;
        else
            sum += widths[i];
    }
    long long edge = 0;
    for (int i = 0; i < count; i++) {
        long long w = widths[i];
        if (i == dyna) {
            // The negative width holds the minimum. Widths 100, -50, 80 on 400 leave 400 - 180 =
            // 220 for the middle part, so the edges are 100, 320, 400. On 200 just 20 would be
            // left, so the minimum of 50 applies and the edges 100, 150, 230 run past the parent.
            long long minimum = -w;
            w = (long long)width - sum;
            if (w < minimum)
                w = minimum;
        }
        edge += w;
        edges[i] = (int)edge;
    }
    return dyna;
}

// ---- check list -----------------------------------------------------------------------------

std::vector<CHECKLISTLINE> SplitCheckListLines(const STRING &text) {
    std::vector<CHECKLISTLINE> rows;
    STRINGARRAY lines(text, "\n");
    for (int i = 0; i < lines.GetItemCount(); i++) {
        STRING line(*lines.GetItem(i));
        line.Trim('R', " \r");
        // The test follows the trim, so a line of blanks makes no row either. "a\r\n\r\nb" gives
        // rows with the handles 0 and 2.
        if (line.NotEmpty())
            rows.push_back({i, line});
    }
    return rows;
}
