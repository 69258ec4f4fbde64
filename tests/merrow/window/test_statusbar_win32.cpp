// STATUSBAR on real status bars: the dynamic part's layout read back with
// SB_GETPARTS, and the icons it owns, counted as they are loaded and
// destroyed.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "frameworkres.h"
#include "guitest.h"
#include "iconcounter.h"
#include "merrow/window/statusbar.h"
#include "merrow/window/window.h"

namespace {

class StatusBars : public GUITEST {
protected:
    // A borderless parent: its client area is as wide as the window.
    std::unique_ptr<WINDOW> MakeParent(int width) {
        std::unique_ptr<WINDOW> parent(
            new WINDOW(WS_POPUP, "status", 0, 0, width, 200, NULL, 0, 0, "OndelTestStatusParent", NULL));
        EXPECT_EQ(width, (int)parent->GetClientSize().cx);
        return parent;
    }
};

std::vector<int> Edges(STATUSBAR &bar) {
    int edges[16];
    int n = (int)SendMessageA(bar.hWnd, SB_GETPARTS, 16, (LPARAM)edges);
    return std::vector<int>(edges, edges + (n > 0 ? n : 0));
}

HICON PartIcon(STATUSBAR &bar, int part) { return (HICON)SendMessageA(bar.hWnd, SB_GETICON, (WPARAM)part, 0); }

} // namespace

TEST_F(StatusBars, DynamicPartOnTwoWidths) {
    struct CASE {
        int width;
        std::vector<int> edges;
    } cases[] = {
        {500, {100, 300, 500}},
        {320, {100, 150, 350}},   // the dynamic part keeps its minimum of 50
    };
    for (const CASE &c : cases) {
        auto parent = MakeParent(c.width);
        STATUSBAR bar(parent->hWnd, 70);
        ASSERT_TRUE(bar.IsValid());
        EXPECT_EQ(parent->hWnd, GetParent(bar.hWnd));
        EXPECT_EQ(70, GetDlgCtrlID(bar.hWnd));
        EXPECT_FALSE(GetWindowLongPtrA(bar.hWnd, GWL_STYLE) & WS_VISIBLE);   // the owner shows it
        EXPECT_EQ(1, bar.GetPartCount());
        const int widths[3] = {100, -50, 200};
        EXPECT_EQ(1, bar.SetParts(3, widths));
        EXPECT_EQ(c.edges, Edges(bar)) << "parent " << c.width;
        EXPECT_EQ(3, bar.GetPartCount());
        // The bar spans the parent.
        RECT r;
        bar.GetWindowRect(&r);
        EXPECT_EQ(0, r.left);
        EXPECT_EQ(c.width, r.right);
        EXPECT_TRUE(bar.SetText("ready", 1));
        char text[32] = "";
        SendMessageA(bar.hWnd, SB_GETTEXTA, 1, (LPARAM)text);
        EXPECT_STREQ("ready", text);
    }
    // A resized parent gets a new layout on Resize.
    auto parent = MakeParent(500);
    STATUSBAR bar(parent->hWnd, 70);
    const int widths[3] = {100, -50, 200};
    bar.SetParts(3, widths);
    MoveWindow(parent->hWnd, 0, 0, 700, 200, FALSE);
    bar.Resize();
    EXPECT_EQ(std::vector<int>({100, 500, 700}), Edges(bar));
}

TEST_F(StatusBars, LayoutsOutsideTwoToSevenAreRefused) {
    auto parent = MakeParent(500);
    ICONCOUNTER icons;
    STATUSBAR bar(parent->hWnd, 70);
    const int widths[8] = {10, 20, -30, 40, 50, 60, 70, 80};
    EXPECT_EQ(1, bar.SetParts(3, widths));
    bar.SetIcon(IDI_FRAMEWORK_CHECKED, 2);
    AssertRecorder recorder;
    struct CASE {
        int count;
        const char *condition;
    } cases[] = {{0, "nparts>1"}, {1, "nparts>1"}, {-3, "nparts>1"}, {8, "nparts<ARRAYMAX(this->Parts)"}};
    for (const CASE &c : cases) {
        recorder.Clear();
        EXPECT_EQ(0, bar.SetParts(c.count, widths));
        EXPECT_EQ(1u, recorder.Count()) << c.count;
        EXPECT_EQ(1u, recorder.CountOf(c.condition)) << c.count;
        EXPECT_EQ(3, bar.PartCount);
        EXPECT_EQ(std::vector<int>({10, 30, 500}), Edges(bar));
        EXPECT_EQ(1u, icons.Live.size());
        EXPECT_NE((HICON)NULL, bar.Icons[2]);
    }
    recorder.Clear();
    EXPECT_EQ(1, bar.SetParts(7, widths));
    EXPECT_EQ(0u, recorder.Count());
    EXPECT_EQ(std::vector<int>({10, 30, 280, 320, 370, 430, 500}), Edges(bar));
    // Without a dynamic part the widths are used as they are.
    const int fixed[2] = {40, 60};
    bar.SetParts(2, fixed);
    EXPECT_EQ(1u, recorder.CountOf("dyna!=-1"));
    EXPECT_EQ(std::vector<int>({40, 100}), Edges(bar));
}

TEST_F(StatusBars, IconsBelongToTheParts) {
    auto parent = MakeParent(500);
    ICONCOUNTER icons;
    {
        STATUSBAR bar(parent->hWnd, 70);
        const int four[4] = {50, -50, 50, 50};
        bar.SetParts(4, four);
        for (int part = 0; part < 4; part++)
            EXPECT_TRUE(bar.SetIcon(part % 2 ? IDI_FRAMEWORK_CHECKED : IDI_FRAMEWORK_UNCHECKED, part));
        EXPECT_EQ(4u, icons.Live.size());
        EXPECT_EQ(bar.Icons[3], PartIcon(bar, 3));
        HICON dropped2 = bar.Icons[2], dropped3 = bar.Icons[3];

        // 4 -> 2 parts: the icons of parts 2 and 3 go, and their slots with them.
        const int two[2] = {100, -50};
        bar.SetParts(2, two);
        EXPECT_EQ(std::vector<HICON>({dropped2, dropped3}), icons.Destroyed);
        EXPECT_EQ(2u, icons.Live.size());
        EXPECT_EQ((HICON)NULL, bar.Icons[2]);
        EXPECT_EQ((HICON)NULL, bar.Icons[3]);

        // A part's icon removed, then set again: nothing is destroyed twice
        // (the counter fails the test on a handle that is not alive).
        icons.Destroyed.clear();
        HICON first = bar.Icons[1];
        EXPECT_TRUE(bar.SetIcon(-1, 1));
        EXPECT_EQ(std::vector<HICON>({first}), icons.Destroyed);
        EXPECT_EQ((HICON)NULL, PartIcon(bar, 1));
        EXPECT_TRUE(bar.SetIcon(IDI_FRAMEWORK_CHECKED, 1));
        EXPECT_EQ(1u, icons.Destroyed.size());
        EXPECT_EQ(bar.Icons[1], PartIcon(bar, 1));
        // Back to four parts: the dropped parts come back without icons.
        bar.SetParts(4, four);
        EXPECT_TRUE(bar.SetIcon(IDI_FRAMEWORK_CHECKED, 3));
        EXPECT_EQ(1u, icons.Destroyed.size());

        // A missing icon leaves the part without one and reports nothing.
        AssertRecorder recorder;
        EXPECT_TRUE(bar.SetIcon(12345, 2));
        EXPECT_EQ((HICON)NULL, bar.Icons[2]);
        EXPECT_EQ(0u, recorder.Count());
        // Parts 0 to 7 only.
        EXPECT_FALSE(bar.SetIcon(IDI_FRAMEWORK_CHECKED, 8));
        EXPECT_EQ(1u, recorder.Count());

        // One part: part 0 keeps its icon, the others lose theirs.
        HICON zero = bar.Icons[0];
        bar.SetSinglePart();
        EXPECT_EQ(0, bar.PartCount);
        EXPECT_EQ(1, bar.GetPartCount());
        EXPECT_EQ(std::vector<int>({-1}), Edges(bar));
        EXPECT_EQ(std::set<HICON>({zero}), icons.Live);
        EXPECT_EQ(zero, PartIcon(bar, 0));
        EXPECT_EQ(zero, bar.Icons[0]);
    }
    // The destructor destroys what is left.
    EXPECT_TRUE(icons.Live.empty());
}
