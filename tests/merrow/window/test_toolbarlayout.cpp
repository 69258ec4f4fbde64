// The toolbar's arithmetic without a window: labels, the layout that drops
// texts from the right and brings them all back, radio groups, hit tests,
// the icon looks and the menu item sizes (platform-neutral; the window is
// tested in test_wintoolbar_win32).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merrow/window/toolbarlayout.h"

namespace {

// Takes the length from the string, not from a terminator, and turns units of 128 and above into a
// question mark, so a failed comparison prints plain text.
std::string Ascii(const WSTRING &w) {
    std::string s;
    for (int i = 0; i < w.Length(); i++)
        s += w.Units()[i] < 128 ? (char)w.Units()[i] : '?';
    return s;
}

// Goes through unsigned char, since a plain char may be signed and would widen bytes above 127 to
// the wrong UTF-16 unit.
WSTRING W(const char *ascii) {
    std::u16string u;
    for (const char *p = ascii; *p; p++)
        u += (char16_t)(unsigned char)*p;
    return WSTRING(u.c_str());
}

// Six pixels a letter.
int SixEach(const WSTRING &text) { return 6 * text.Length(); }

// A NULL label leaves the text empty. An empty string would not do for that: ToolbarButtonText
// turns "" into a single space. Clear comes first, so fields not set here do not hold leftovers.
TOOLBARBUTTON Button(int id, unsigned style, const char *label, unsigned state = TBB_ENABLED) {
    TOOLBARBUTTON b;
    b.Clear();
    b.CommandId = id;
    b.Style = style;
    b.State = state;
    b.Text = label ? ToolbarButtonText(W(label)) : WSTRING();
    return b;
}

} // namespace

// The text is cut at the tab, ampersands go, trailing dots and spaces are stripped and one space
// is added. Dots inside stay ("Dial .. ok"), and a text of dots alone keeps its first one.
TEST(ToolbarLayout, ButtonTextsLoseAmpersandsDotsAndShortcut) {
    struct CASE {
        const char *In, *Out;
    } cases[] = {
        {"&Open...\tCtrl+O", "Open "}, {"Save &as... ", "Save as "}, {"", " "},
        {"A\tB\tC", "A "},             {"Dial .. ok", "Dial .. ok "}, {"Mail\t ", "Mail "},
        {"Tail \t", "Tail "},          {"....", ". "},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Out, Ascii(ToolbarButtonText(W(c.In)))) << c.In;
}

// Four buttons: a text button (with the separator the toolbar gives the
// first), a drop-down with a text, a hidden one without, and a text button with a
// separator. At 16 pixels: widths 58, 44, -, 58; at full width x ends at 201.
class ToolbarLayoutRow : public ::testing::Test {
protected:
    // "Alpha " with its added space is six letters, so 36 of its 58 pixels are text. "Be " takes
    // 18 of the 44.
    void SetUp() override {
        b.push_back(Button(1, TBB_SEPARATOR | TBB_SHOWTEXT, "Alpha"));
        b.push_back(Button(2, TBB_DROPDOWN | TBB_SHOWTEXT, "Be"));
        b.push_back(Button(3, 0x2000, NULL, TBB_ENABLED | TBB_HIDDEN));
        b.push_back(Button(4, TBB_SEPARATOR | TBB_SHOWTEXT, "Gamma"));
    }
    // Works in place on the same four buttons at each call, so a later layout starts from what the
    // previous one left.
    BOOL Lay(int width) { return ToolbarLayout(b.data(), (int)b.size(), width, 16, SixEach); }
    std::string Shown() {
        std::string s;
        for (auto &x : b)
            s += x.ShowsText() ? 'T' : '-';
        return s;
    }
    std::vector<TOOLBARBUTTON> b;
};

TEST_F(ToolbarLayoutRow, PlacesButtonsByTheirWidths) {
    EXPECT_TRUE(Lay(201));
    // The hidden button takes no room but gets a place outside the bar, at y -100. Button 4 starts
    // at 127 plus 8 for its separator and ends at 193; the gap of 8 after it makes the 201.
    int x[] = {8, 74, 127, 135}, y[] = {8, 8, -100, 8}, w[] = {58, 44, 17, 58};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(x[i], b[i].X) << i;
        EXPECT_EQ(y[i], b[i].Y) << i;
        EXPECT_EQ(w[i], b[i].Width) << i;
        EXPECT_FALSE(b[i].State & TBB_CLIPPED) << i;
    }
    EXPECT_EQ("TT-T", Shown());
    // One pixel less: the last text goes.
    EXPECT_TRUE(Lay(200));
    // Without its text button 4 is 17 wide, so the row now ends at 135 + 17 + 8 = 160.
    EXPECT_EQ("TT--", Shown());
    EXPECT_EQ(17, b[3].Width);
}

TEST_F(ToolbarLayoutRow, NarrowingDropsTextsFromTheRightAndWideningBringsAllBack) {
    struct STEP {
        int Width;
        BOOL Fits;
        const char *Shown;
        const char *Clipped;
    } steps[] = {
        {180, TRUE, "TT--", "----"},
        {120, TRUE, "----", "----"},
        {60, FALSE, "----", "-CCC"},
        {201, TRUE, "TT-T", "----"},
        {150, TRUE, "T---", "----"},
    };
    // The steps build on one another: 201 after 60 shows that dropped texts and clipped marks are
    // undone. At 150 two texts would need 160, one needs 141. At 60 button 2 ends at 58, but its
    // gap of 9 takes it past the edge.
    for (const STEP &s : steps) {
        EXPECT_EQ(s.Fits, Lay(s.Width)) << s.Width;
        std::string clipped;
        for (auto &x : b)
            clipped += (x.State & TBB_CLIPPED) ? 'C' : '-';
        EXPECT_EQ(s.Shown, Shown()) << s.Width;
        EXPECT_EQ(s.Clipped, clipped) << s.Width;
    }
    // A clipped button keeps its place.
    Lay(60);
    // With no texts the places are 8, 33, 67 (hidden) and 67 + 8 = 75.
    EXPECT_EQ(75, b[3].X);
    EXPECT_EQ(8, b[3].Y);
}

TEST(ToolbarLayout, RadioGroupMemberIsUncheckedOnlyByCheckingAnother) {
    std::vector<TOOLBARBUTTON> b = {
        Button(1, TBB_CHECK | TBB_GROUP, NULL),         // a group of its own
        Button(2, TBB_CHECK, NULL),                     // plain check button: ends the run
        Button(3, TBB_CHECK | TBB_GROUP, NULL),         // the group of three
        Button(4, TBB_CHECK | TBB_GROUP, NULL),
        Button(5, TBB_CHECK | TBB_GROUP, NULL),
        Button(6, 0, NULL),                             // no check style
    };
    // One character a button, so each comparison also shows that the neighbours did not change.
    auto checks = [&] {
        std::string s;
        for (auto &x : b)
            s += (x.State & TBB_CHECKED) ? 'X' : '-';
        return s;
    };
    ASSERT_TRUE(ToolbarCheck(b.data(), 6, 0, TRUE));
    ASSERT_TRUE(ToolbarCheck(b.data(), 6, 2, TRUE));
    // The hot mark must be gone, along with the check, once index 3 has taken over.
    b[4].State |= TBB_HOT;
    ASSERT_TRUE(ToolbarCheck(b.data(), 6, 4, TRUE));
    EXPECT_EQ("X---X-", checks());
    ASSERT_TRUE(ToolbarCheck(b.data(), 6, 3, TRUE));
    EXPECT_EQ("X--X--", checks());
    EXPECT_FALSE(b[4].State & TBB_HOT);
    // Unchecking a member (a click on the checked one) leaves it checked.
    ASSERT_TRUE(ToolbarCheck(b.data(), 6, 3, FALSE));
    EXPECT_EQ("X--X--", checks());
    // A plain check button toggles.
    ASSERT_TRUE(ToolbarCheck(b.data(), 6, 1, TRUE));
    EXPECT_EQ("XX-X--", checks());
    ASSERT_TRUE(ToolbarCheck(b.data(), 6, 1, FALSE));
    EXPECT_EQ("X--X--", checks());
    // Index 5 has no check style and index 6 equals the count. Both are refused and change
    // nothing.
    EXPECT_FALSE(ToolbarCheck(b.data(), 6, 5, TRUE));
    EXPECT_FALSE(ToolbarCheck(b.data(), 6, 6, TRUE));
    EXPECT_EQ("X--X--", checks());
}

TEST(ToolbarLayout, HitTestsAreStrictAndSkipDisabledButtons) {
    std::vector<TOOLBARBUTTON> b = {Button(1, TBB_SEPARATOR, NULL), Button(2, TBB_SPLIT, NULL),
                                    Button(3, 0, NULL, 0)};
    ToolbarLayout(b.data(), 3, 500, 16, SixEach);
    // 1: X 8, width 17; 2: X 33, width 25; 3: X 67 (disabled).
    struct CASE {
        int X, Y, Index;
    } cases[] = {{7, 8, 0},   {6, 8, -1},  {26, 8, 0},  {27, 8, -1}, {10, 6, -1}, {10, 7, 0},
                 {10, 25, 0}, {10, 26, -1}, {40, 10, 1}, {70, 10, -1}};
    // The zone is two pixels larger on each side, borders excluded: for button 1, x strictly
    // between 6 and 27 and y strictly between 6 and 26.
    for (const CASE &c : cases)
        EXPECT_EQ(c.Index, ToolbarButtonAt(b.data(), 3, c.X, c.Y, 16)) << c.X << "," << c.Y;
    // The split button's arrow part: strictly between x + width - 9 and x + width + 2.
    EXPECT_FALSE(ToolbarIsDropDownClick(b[1], 33 + 25 - 9));
    EXPECT_TRUE(ToolbarIsDropDownClick(b[1], 33 + 25 - 8));
    EXPECT_TRUE(ToolbarIsDropDownClick(b[1], 33 + 25 + 1));
    EXPECT_FALSE(ToolbarIsDropDownClick(b[1], 33 + 25 + 2));
    EXPECT_FALSE(ToolbarIsDropDownClick(b[0], 20));
    // A pure drop-down button is all arrow: x does not matter, and it has not even been laid out.
    TOOLBARBUTTON drop = Button(4, TBB_DROPDOWN, NULL);
    EXPECT_TRUE(ToolbarIsDropDownClick(drop, 0));
}

// Red sits in the lowest byte, as in a COLORREF, without needing the Windows headers.
#define RGBX(r, g, b) ((unsigned long)(r) | ((unsigned long)(g) << 8) | ((unsigned long)(b) << 16))

TEST(ToolbarLayout, GreyLookHasEightLevels) {
    struct CASE {
        unsigned long In;
        int Grey;
    } cases[] = {
        {RGBX(0, 0, 0), 128},       {RGBX(0, 0, 255), 128},       {RGBX(40, 40, 40), 141},
        {RGBX(255, 0, 0), 155},     {RGBX(90, 90, 90), 155},      {RGBX(128, 128, 128), 169},
        {RGBX(0, 255, 0), 183},     {RGBX(160, 160, 160), 183},   {RGBX(180, 180, 180), 197},
        {RGBX(200, 200, 200), 211}, {RGBX(255, 255, 0), 225},     {RGBX(255, 255, 255), 225},
    };
    // The channels weigh differently: pure green gets the level of grey 160, pure red that of grey
    // 90, and pure blue falls to the level of black.
    for (const CASE &c : cases)
        EXPECT_EQ(RGBX(c.Grey, c.Grey, c.Grey), ToolbarGreyPixel(c.In)) << std::hex << c.In;
}

TEST(ToolbarLayout, DarkLookRaisesEachChannelToFourThirds) {
    struct CASE {
        int In, Out;
    } cases[] = {{0, 0}, {1, 0}, {64, 40}, {128, 101}, {200, 184}, {254, 253}, {255, 255}};
    // The curve is 255 * (v / 255) ^ (4/3), cut down to a whole number: 128 gives 101.7 and so
    // 101. The ends 0 and 255 stay put, which the second check uses to show that channels do not
    // mix.
    for (const CASE &c : cases) {
        EXPECT_EQ(RGBX(c.Out, c.Out, c.Out), ToolbarDarkPixel(RGBX(c.In, c.In, c.In))) << c.In;
        EXPECT_EQ(RGBX(c.Out, 0, 255), ToolbarDarkPixel(RGBX(c.In, 0, 255))) << c.In;
    }
}

TEST(ToolbarLayout, ColoursDerivedFromTheBackground) {
    unsigned long back = RGBX(192, 200, 0);
    // Halfway to white, rounded down: (192 + 255) / 2 = 223. The checked colour goes two fifths of
    // the way: 192 * 0.6 + 255 * 0.4 = 217.
    EXPECT_EQ(RGBX(223, 227, 127), ToolbarLightColour(back, 1));
    EXPECT_EQ(back, ToolbarLightColour(back, 0));
    EXPECT_EQ(RGBX(217, 222, 102), ToolbarCheckedColour(back));
    EXPECT_EQ(RGBX(100, 150, 1), ToolbarAverageColour(RGBX(0, 100, 2), RGBX(200, 200, 1)));
    // The second colour counts twice: (10 + 2 * 250) / 3 = 170.
    EXPECT_EQ(RGBX(170, 236, 1), ToolbarThirdColour(RGBX(10, 255, 3), RGBX(250, 227, 0)));
}

TEST(ToolbarLayout, MenuItemPartsAndSizes) {
    WSTRING label, shortcut;
    MenuItemParts(W("&Open\tCtrl+O"), label, shortcut);
    EXPECT_EQ("Open", Ascii(label));
    EXPECT_EQ("Ctrl+O", Ascii(shortcut));
    // The same two strings are passed again, so the old shortcut has to be emptied when the text
    // has no tab.
    MenuItemParts(W("Save &as"), label, shortcut);
    EXPECT_EQ("Save as", Ascii(label));
    EXPECT_EQ("", Ascii(shortcut));
    // The 16 is the gap before a shortcut and falls away without one; 39 is added either way.
    EXPECT_EQ(30 + 16 + 40 + 39, MenuItemWidth(30, TRUE, 40));
    EXPECT_EQ(30 + 39, MenuItemWidth(30, FALSE, 0));
    // The taller of the text and 16 pixels, plus 3.
    EXPECT_EQ(19, MenuItemHeight(13));
    EXPECT_EQ(19, MenuItemHeight(16));
    EXPECT_EQ(20, MenuItemHeight(17));
    // Unlike the button text, the tooltip keeps its ampersand and shows the shortcut in brackets.
    EXPECT_EQ("&Open  (Ctrl+O)", Ascii(ToolbarTooltipText(W("&Open\tCtrl+O"))));
    EXPECT_EQ("Save", Ascii(ToolbarTooltipText(W("Save"))));
}
