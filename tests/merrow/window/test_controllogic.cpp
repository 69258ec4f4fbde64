// The arithmetic and texts behind the list view, the status bar, the tray
// icon and the check list, without windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merrow/window/controllogic.h"

namespace {

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<none>"; }

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

} // namespace

TEST(TrayTooltip, AmpersandsTripledThenCut) {
    const std::string eighty(80, 'x');
    const std::string sixtyone(61, 'y');
    const std::string split = sixtyone + "&z";
    const std::string last = std::string(63, 'a') + "&";
    struct CASE {
        const char *in;
        std::string out;
    } cases[] = {
        {"Ondel", "Ondel"},
        {"Calls & faxes", "Calls &&& faxes"},
        {"&", "&&&"},
        {"&&", "&&&&&&"},
        {"", ""},
        {eighty.c_str(), std::string(63, 'x')},
        // The cut counts the prepared text: an ampersand at the end is split.
        {split.c_str(), sixtyone + "&&"},
        {last.c_str(), std::string(63, 'a')},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.out, Text(PrepareTrayTooltip(c.in))) << "input: " << c.in;
    EXPECT_EQ("", Text(PrepareTrayTooltip(NULL)));
}

TEST(ListRows, OrderOfTwoRows) {
    struct CASE {
        const char *a, *b, *nexta, *nextb;
        int order;
        int sign;
    } cases[] = {
        {"apple", "Banana", "", "", 0, -1},       // case ignored
        {"APPLE", "apple", "2", "1", 0, 1},       // tie: the next column decides
        {"APPLE", "apple", "1", "2", 1, 1},       // ... negated for order 1
        {"apple", "banana", "", "", 1, 1},        // order 1 descending
        {"same", "same", "", "x", 0, 0},          // an empty next cell: equal
        {"same", "same", "x", "", 0, 0},
        {"same", "same", NULL, "x", 0, 0},        // an unreadable next cell: equal
        {"same", "same", "B", "a", 0, 1},
        {"same", "same", "a", "A", 0, 0},
        {"", "", "b", "a", 2, 1},                 // any other order ascends
        {"\xe4", "z", "", "", 0, 1},              // bytes unsigned
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.sign, Sign(CompareListRows(c.a, c.b, c.nexta, c.nextb, c.order)))
            << c.a << " / " << c.b << " next " << (c.nexta ? c.nexta : "NULL") << " / "
            << (c.nextb ? c.nextb : "NULL") << " order " << c.order;
}

TEST(ListRows, CompareFunctionIsUsed) {
    // A caller's comparison (the list view's is the code page's) decides both steps.
    CELLCOMPAREFN reversed = [](const char *a, const char *b) { return CompareCellsNoCase(b, a); };
    EXPECT_EQ(1, Sign(CompareListRows("a", "b", NULL, NULL, 0, reversed)));
    EXPECT_EQ(-1, Sign(CompareListRows("x", "x", "b", "a", 0, reversed)));
}

TEST(ColumnWidths, FormatAndParse) {
    EXPECT_EQ("120|80|200", Text(FormatColumnWidths({120, 80, 200})));
    EXPECT_EQ("7", Text(FormatColumnWidths({7})));
    EXPECT_EQ("", Text(FormatColumnWidths({})));

    struct CASE {
        const char *in;
        std::vector<std::pair<int, int>> out;   // column, width
    } cases[] = {
        {"120|80|200", {{0, 120}, {1, 80}, {2, 200}}},
        {"100|200", {{0, 100}, {1, 200}}},
        {"100||200", {{0, 100}, {2, 200}}},      // an empty field leaves its column alone
        {"", {}},
        {"|", {}},
        {"50|", {{0, 50}}},
        {"x|60", {{0, 0}, {1, 60}}},             // not a number: 0, as ToInt reads it
    };
    for (const CASE &c : cases) {
        std::vector<std::pair<int, int>> got;
        for (const COLUMNWIDTH &w : ParseColumnWidths(c.in))
            got.push_back({w.Column, w.Width});
        EXPECT_EQ(c.out, got) << "text: " << c.in;
    }
    EXPECT_TRUE(ParseColumnWidths(NULL).empty());
}

TEST(StatusBarLayout, DynamicPartTakesTheRest) {
    struct CASE {
        std::vector<int> widths;
        int width;
        int dyna;
        std::vector<int> edges;
    } cases[] = {
        {{100, -50, 200}, 500, 1, {100, 300, 500}},
        {{100, -50, 200}, 320, 1, {100, 150, 350}},   // the minimum holds
        {{100, -50, 200}, 350, 1, {100, 150, 350}},   // exactly the minimum
        {{-10, 30}, 100, 0, {70, 100}},
        {{30, -10}, 0, 1, {30, 40}},
        {{10, 20, 30, 40, 50, 60, -5}, 1000, 6, {10, 30, 60, 100, 150, 210, 1000}},
        {{-10, 20, -30}, 100, 2, {-10, 10, 90}},      // the last negative part is the dynamic one
        {{40, 60}, 500, -1, {40, 100}},               // none: used as they are
    };
    for (const CASE &c : cases) {
        std::vector<int> edges(c.widths.size(), 12345);
        EXPECT_EQ(c.dyna, StatusBarEdges(c.widths.data(), (int)c.widths.size(), c.width, edges.data()));
        EXPECT_EQ(c.edges, edges) << "width " << c.width;
    }
    int edge = 0;
    EXPECT_EQ(-1, StatusBarEdges(NULL, 2, 100, &edge));
    EXPECT_EQ(-1, StatusBarEdges(&edge, 0, 100, &edge));
}

TEST(CheckListLines, HandlesAreLineNumbers) {
    struct CASE {
        const char *text;
        std::vector<std::pair<int, std::string>> rows;
    } cases[] = {
        {"A\n\nB\r", {{0, "A"}, {2, "B"}}},
        {"A\r\nB \r\n  \r\nC\t", {{0, "A"}, {1, "B"}, {3, "C\t"}}},   // blanks and CR only
        {"\n\nthird", {{2, "third"}}},
        {"  leading", {{0, "  leading"}}},
        {"", {}},
        {"one\n", {{0, "one"}}},
    };
    for (const CASE &c : cases) {
        std::vector<std::pair<int, std::string>> got;
        for (const CHECKLISTLINE &line : SplitCheckListLines(STRING(c.text)))
            got.push_back({line.Handle, Text(line.Text)});
        EXPECT_EQ(c.rows, got) << "text: " << c.text;
    }
}
