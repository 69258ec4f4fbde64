// The fax viewer's arithmetic: the page's size in each view mode, the
// scroll bars, where the page stands, the shadow and the zoom, scrolling by
// lines, pages, thumb and wheel, the status texts and the stored mode.
#include <gtest/gtest.h>

#include <string>

#include "app/window/imageviewlayout.h"

namespace {

std::string S(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

} // namespace

TEST(ImageViewLayout, DisplaySizeOfEachMode) {
    struct Case {
        int Mode, PageW, PageH, ClientW, ClientH, W, H;
    } cases[] = {
        // Actual and half size follow the page alone.
        {1, 1728, 2200, 500, 400, 1728, 2200},
        {2, 1728, 2201, 500, 400, 864, 1100},
        // Whole page: the client height less 60, the width in proportion.
        {3, 1728, 2200, 900, 700, 502, 640},
        // Fit width: the client width less 60, the height in proportion.
        {4, 1728, 2200, 900, 700, 840, 1069},
        // A turned page: its width is the long side.
        {3, 2200, 1728, 900, 700, 814, 640},
        {4, 2200, 1728, 900, 700, 840, 659},
        // A page of width or height 0 leaves the proportional size 0.
        {3, 1728, 0, 900, 700, 0, 640},
        {4, 0, 2200, 900, 700, 840, 0},
        {3, 0, 2200, 900, 700, 0, 640},
        // A window smaller than the margin: nothing, never a negative size.
        {3, 1728, 2200, 40, 50, 0, 0},
        {4, 1728, 2200, 40, 50, 0, 0},
        // Before the first mode command, and an unknown mode.
        {0, 1728, 2200, 900, 700, 0, 0},
        {5, 1728, 2200, 900, 700, 0, 0},
    };
    for (const Case &c : cases) {
        IMAGEVIEWSIZE d = ImageViewDisplaySize(c.Mode, c.PageW, c.PageH, c.ClientW, c.ClientH);
        EXPECT_EQ(c.W, d.Width) << "mode " << c.Mode << " page " << c.PageW << "x" << c.PageH;
        EXPECT_EQ(c.H, d.Height) << "mode " << c.Mode << " page " << c.PageW << "x" << c.PageH;
    }
}

TEST(ImageViewLayout, ScrollBarRangePageAndPosition) {
    // Range 0 to display + 59, the client as the page; the position within
    // 0 and display + 60 - client.
    IMAGEVIEWAXIS a = ImageViewAxis(1000, 400, 250);
    EXPECT_EQ(1059, a.Max);
    EXPECT_EQ(400, a.Page);
    EXPECT_EQ(250, a.Position);
    EXPECT_EQ(660, ImageViewAxis(1000, 400, 5000).Position);
    EXPECT_EQ(0, ImageViewAxis(1000, 400, -20).Position);
    // The page with its margin fits: nothing to move.
    a = ImageViewAxis(300, 400, 50);
    EXPECT_EQ(359, a.Max);
    EXPECT_EQ(0, a.Position);
    // The scroll bar is not needed exactly when the page fits.
    for (int display : {339, 340, 341}) {
        IMAGEVIEWAXIS b = ImageViewAxis(display, 400, 0);
        EXPECT_EQ(b.Max - 0 + 1 > b.Page, !ImageViewFits(display, 400)) << display;
    }
}

TEST(ImageViewLayout, WherePageStands) {
    IMAGEVIEWSIZE big = {1728, 2200}, small = {400, 300};
    // Modes 1 and 2: centred when the page fits, else at 30 less the position.
    IMAGEVIEWRECT r = ImageViewPageRect(1, small, 900, 700, 0, 0);
    EXPECT_EQ(250, r.Left);
    EXPECT_EQ(200, r.Top);
    EXPECT_EQ(650, r.Right);
    EXPECT_EQ(500, r.Bottom);
    r = ImageViewPageRect(1, big, 900, 700, 100, 240);
    EXPECT_EQ(-70, r.Left);
    EXPECT_EQ(-210, r.Top);
    EXPECT_EQ(1658, r.Right);
    EXPECT_EQ(1990, r.Bottom);
    // The page does not jump when its scroll bar comes: at the edge of
    // fitting both rules give 30.
    IMAGEVIEWSIZE edge = {840, 100};
    EXPECT_EQ(30, ImageViewPageRect(1, edge, 900, 700, 0, 0).Left);
    IMAGEVIEWSIZE over = {841, 100};
    EXPECT_EQ(30, ImageViewPageRect(1, over, 900, 700, 0, 0).Left);
    // Mode 3 centres vertically, mode 4 horizontally, whatever the position.
    IMAGEVIEWSIZE page3 = ImageViewDisplaySize(3, 1728, 2200, 900, 700);
    r = ImageViewPageRect(3, page3, 900, 700, 0, 99);
    EXPECT_EQ(30, r.Top);
    EXPECT_EQ(670, r.Bottom);
    for (int width : {600, 900, 1500}) {
        IMAGEVIEWSIZE page4 = ImageViewDisplaySize(4, 1728, 2200, width, 700);
        r = ImageViewPageRect(4, page4, width, 700, 77, 120);
        EXPECT_EQ(30, r.Left) << width;
        EXPECT_EQ(width - 30, r.Right) << width;
        EXPECT_EQ(30 - 120, r.Top) << width;
    }
}

TEST(ImageViewLayout, ShadowAndZoom) {
    EXPECT_EQ(16, ImageViewShadow(1728, 1728));
    EXPECT_EQ(8, ImageViewShadow(864, 1728));
    EXPECT_EQ(3, ImageViewShadow(200, 1728)) << "at least 3";
    EXPECT_EQ(3, ImageViewShadow(0, 0));
    EXPECT_EQ(100, ImageViewPercent(1728, 1728));
    EXPECT_EQ(50, ImageViewPercent(864, 1728));
    EXPECT_EQ(29, ImageViewPercent(502, 1728));
    EXPECT_EQ(0, ImageViewPercent(500, 0));
}

TEST(ImageViewLayout, ScrollingByLinesPagesThumbAndWheel) {
    // Display 1000 in a client of 400: positions 0 to 660.
    struct Case {
        IMAGEVIEWSCROLL How;
        int From, Thumb, To;
    } cases[] = {
        {IMAGEVIEW_LINEFORWARD, 0, 0, 100},   {IMAGEVIEW_LINEBACK, 250, 0, 150},
        {IMAGEVIEW_LINEBACK, 50, 0, 0},       {IMAGEVIEW_PAGEFORWARD, 100, 0, 500},
        {IMAGEVIEW_PAGEFORWARD, 500, 0, 660}, {IMAGEVIEW_PAGEBACK, 300, 0, 0},
        {IMAGEVIEW_TOP, 444, 0, 0},           {IMAGEVIEW_BOTTOM, 0, 0, 660},
        {IMAGEVIEW_THUMB, 0, 321, 321},       {IMAGEVIEW_THUMB, 0, 90000, 660},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.To, ImageViewScroll(c.How, c.From, 1000, 400, c.Thumb)) << c.How << " from " << c.From;
    // A page that fits does not scroll.
    EXPECT_EQ(0, ImageViewScroll(IMAGEVIEW_PAGEFORWARD, 0, 200, 400, 0));
    // The wheel: away from the user moves up, a quarter of the client a step.
    EXPECT_EQ(300, ImageViewWheel(500, 2, 1000, 400));
    EXPECT_EQ(600, ImageViewWheel(500, -1, 1000, 400));
    EXPECT_EQ(660, ImageViewWheel(500, -3, 1000, 400));
    EXPECT_EQ(0, ImageViewWheel(100, 5, 1000, 400));
}

TEST(ImageViewLayout, StatusTexts) {
    EXPECT_EQ("Page 3 of 5", S(ImageViewPageText(STRING("Page $CURRENT of $TOTAL"), 2, 5)));
    EXPECT_EQ("Seite 1 von 1", S(ImageViewPageText(STRING("Seite $CURRENT von $TOTAL"), 0, 1)));
    EXPECT_EQ("Page 0 of 0", S(ImageViewPageText(STRING("Page $CURRENT of $TOTAL"), 0, 0))) << "no page";
    EXPECT_EQ("29 %", S(ImageViewZoomText(STRING("$PERCENT %"), 29)));
}

TEST(ImageViewLayout, StoredMode) {
    struct Case {
        unsigned char Bytes[5];
        int Size, Mode;
    } cases[] = {
        {{1, 0, 0, 0}, 4, 1},       {{4, 0, 0, 0}, 4, 4},
        {{2, 0, 0, 0, 0}, 5, 3},    {{2, 0}, 2, 3},
        {{0, 0, 0, 0}, 4, 3},       {{9, 0, 0, 0}, 4, 3},     // 9 would be the print command
        {{1, 0, 0, 1}, 4, 3},       {{0}, 0, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Mode, ImageViewStoredMode(c.Bytes, c.Size)) << (int)c.Bytes[0] << " size " << c.Size;
    EXPECT_EQ(3, ImageViewStoredMode(NULL, 4));
    unsigned char v[4];
    for (int mode = 1; mode <= 4; mode++) {
        ImageViewModeBytes(mode, v);
        EXPECT_EQ(mode, ImageViewStoredMode(v, 4));
    }
}
