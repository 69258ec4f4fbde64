// The caller popup's text without a window: the format (lines, segments,
// flags, the size characters, malformed flags), the fonts' descriptions,
// colour mixing and the separator's gradient, the one routine measuring and
// drawing on a canvas of fixed metrics (buttons, separators, backgrounds,
// hover and pressed, blinking, the button table with its 32 places, the
// plain drawing without gradients, a one-line text drawn literally and
// centred), the window's place and its animation flags.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/window/semitooltiplayout.h"

namespace {

std::string S(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// A canvas with fixed metrics that records what is drawn. Per character:
// normal 7 wide, bold 8, small 6, small bold 7; height 16 normal, 14 small.
class RECORDINGCANVAS : public SEMITOOLTIPCANVAS {
public:
    int Font = -1;
    int Gradient = 1;
    std::vector<std::string> Calls;

    void SelectFont(int font) override { Font = font; }
    void MeasureText(const char *text, int length, int *width, int *height) override {
        (void)text;
        static const int widths[] = {7, 8, 6, 7};
        *width = widths[Font] * length;
        *height = Font >= SEMITOOLTIP_FONT_SMALL ? 14 : 16;
    }
    void DrawText(int x, int y, const char *text, int length, unsigned long colour) override {
        Calls.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " f" + std::to_string(Font) + " " +
                        Hex(colour) + " " + std::string(text, (size_t)length));
    }
    void FillBox(int left, int top, int right, int bottom, unsigned long colour) override {
        Calls.push_back("fill " + Box(left, top, right, bottom) + " " + Hex(colour));
    }
    void OutlineBox(int left, int top, int right, int bottom, unsigned long line, long fill) override {
        Calls.push_back("outline " + Box(left, top, right, bottom) + " " + Hex(line) +
                        (fill == SEMITOOLTIP_NOCOLOR ? std::string("") : " filled " + Hex((unsigned long)fill)));
    }
    int CanGradient() override { return Gradient; }
    void GradientLine(int x1, int x2, int y, const unsigned long colours[9]) override {
        std::string c;
        for (int k = 0; k <= 8; k++)
            c += " " + Hex(colours[k]);
        Calls.push_back("gradient " + std::to_string(x1) + "-" + std::to_string(x2) + "@" + std::to_string(y) + c);
    }
    void GradientTriangle(int x0, int y0, unsigned long c0, int x1, int y1, unsigned long c1, int x2, int y2,
                          unsigned long c2) override {
        Calls.push_back("triangle " + Point(x0, y0) + " " + Hex(c0) + " " + Point(x1, y1) + " " + Hex(c1) + " " +
                        Point(x2, y2) + " " + Hex(c2));
    }
    void PlainLine(int x1, int x2, int y, unsigned long colour) override {
        Calls.push_back("line " + std::to_string(x1) + "-" + std::to_string(x2) + "@" + std::to_string(y) + " " +
                        Hex(colour));
    }
    std::vector<std::string> Starting(const std::string &prefix) const {
        std::vector<std::string> out;
        for (const std::string &c : Calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }

    static std::string Hex(unsigned long v) {
        char b[16];
        snprintf(b, sizeof(b), "%06lx", v);
        return b;
    }
    static std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    static std::string Box(int l, int t, int r, int b) { return Point(l, t) + "-" + Point(r, b); }
};

const unsigned long kText = 0x000080, kBack = 0xE0FFFF;

SEMITOOLTIPSTATE State(int hmargin = 7, int vmargin = 5) {
    SEMITOOLTIPSTATE s;
    SemitooltipInitState(&s, kText, kBack, hmargin, vmargin);
    return s;
}

} // namespace

// ---- the text format -------------------------------------------------------------------------

TEST(SemitooltipText, LinesSegmentsAndTheSizeCharacters) {
    EXPECT_EQ("\033[n]Big\033[s]small", SemitooltipReplaceSizeCharacters("\x0E" "Big\x0Fsmall"));
    EXPECT_EQ("", SemitooltipReplaceSizeCharacters(NULL));

    EXPECT_EQ((std::vector<std::string>{"a", "b", ""}), SemitooltipSplitLines("a\nb\n"));
    EXPECT_EQ((std::vector<std::string>{""}), SemitooltipSplitLines(""));
    EXPECT_EQ((std::vector<std::string>{"", ""}), SemitooltipSplitLines("\n"));

    struct Case {
        const char *Line;
        std::vector<std::string> Segments;
    } cases[] = {
        {"plain", {"plain"}},
        {"", {""}},
        {"Call \033[b]Anna", {"Call ", "\033[b]Anna"}},
        // An empty first segment goes when others follow.
        {"\033[b]A\033[s]B", {"\033[b]A", "\033[s]B"}},
        {"\033", {"\033"}},
        {"\033\033", {"\033", "\033"}},
        {"a\033", {"a", "\033"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Segments, SemitooltipSplitSegments(c.Line)) << c.Line;
}

TEST(SemitooltipText, FlagsInAnyOrderAndMalformedOnes) {
    const long N = SEMITOOLTIP_NOCOLOR;
    struct Case {
        const char *Segment;
        int HasFlags, Font, Button, HasId, Id, Separator;
        long Fore, Back;
        const char *Text;
    } cases[] = {
        {"plain", 0, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, N, N, "plain"},
        {"\033[sb]Anna", 1, SEMITOOLTIP_FONT_SMALLBOLD, 0, 0, 0, 0, N, N, "Anna"},
        {"\033[bs]Anna", 1, SEMITOOLTIP_FONT_SMALLBOLD, 0, 0, 0, 0, N, N, "Anna"},
        {"\033[b]x", 1, SEMITOOLTIP_FONT_BOLD, 0, 0, 0, 0, N, N, "x"},
        {"\033[s]x", 1, SEMITOOLTIP_FONT_SMALL, 0, 0, 0, 0, N, N, "x"},
        // With both sizes the normal one.
        {"\033[sn]x", 1, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, N, N, "x"},
        {"\033[F=255B=65280]x", 1, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, 255, 65280, "x"},
        {"\033[B=16777215bF=0]x", 1, SEMITOOLTIP_FONT_BOLD, 0, 0, 0, 0, 0, 0xFFFFFF, "x"},
        // "F" and "B" without "=": none.
        {"\033[FB]x", 1, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, N, N, "x"},
        {"\033[*]OK", 1, SEMITOOLTIP_FONT_NORMAL, 1, 0, -1, 0, N, N, "OK"},
        {"\033[*=7]Call back", 1, SEMITOOLTIP_FONT_NORMAL, 1, 1, 7, 0, N, N, "Call back"},
        {"\033[b*=12s]x", 1, SEMITOOLTIP_FONT_SMALLBOLD, 1, 1, 12, 0, N, N, "x"},
        {"\033[-]", 1, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 1, N, N, ""},
        // Malformed: no "]" keeps the whole segment as text, escape included.
        {"\033[sb Anna", 0, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, N, N, "\033[sb Anna"},
        {"\033b]x", 0, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, N, N, "\033b]x"},
        {"\033[]", 1, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, N, N, ""},
        // The first "]" ends the flags.
        {"\033[b]]x", 1, SEMITOOLTIP_FONT_BOLD, 0, 0, 0, 0, N, N, "]x"},
        // Odd numbers: none read as 0, digits read as far as they go, a
        // colour out of range is none, an id kept within the int range.
        {"\033[F=]x", 1, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, 0, N, "x"},
        // (after the digits the flags go on: "x" is none, "b" bold)
        {"\033[F=12xb]x", 1, SEMITOOLTIP_FONT_BOLD, 0, 0, 0, 0, 12, N, "x"},
        {"\033[F=-5]x", 1, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, N, N, "x"},
        {"\033[B=16777216]x", 1, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, N, N, "x"},
        {"\033[F=99999999999999999999]x", 1, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, N, N, "x"},
        {"\033[*=99999999999999999999]x", 1, SEMITOOLTIP_FONT_NORMAL, 1, 1, INT_MAX, 0, N, N, "x"},
        {"\033[*=-99999999999999999999]x", 1, SEMITOOLTIP_FONT_NORMAL, 1, 1, INT_MIN, 0, N, N, "x"},
        {"\033[*=-1]x", 1, SEMITOOLTIP_FONT_NORMAL, 1, 1, -1, 0, N, N, "x"},
        // A "-" without a digit after "=" is the separator flag.
        {"\033[*=-]x", 1, SEMITOOLTIP_FONT_NORMAL, 1, 1, 0, 1, N, N, "x"},
        {"\033[?xyz!]x", 1, SEMITOOLTIP_FONT_NORMAL, 0, 0, 0, 0, N, N, "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Segment);
        SEMITOOLTIPSEGMENT s = SemitooltipParseSegment(c.Segment);
        EXPECT_EQ(c.HasFlags, s.HasFlags);
        EXPECT_EQ(c.Font, SemitooltipSegmentFont(s.Flags));
        EXPECT_EQ(c.Button, s.Flags.Button);
        EXPECT_EQ(c.HasId, s.Flags.HasButtonId);
        if (c.Button) {
            EXPECT_EQ(c.Id, s.Flags.ButtonId);
        }
        EXPECT_EQ(c.Separator, s.Flags.Separator);
        EXPECT_EQ(c.Fore, s.Flags.TextColor);
        EXPECT_EQ(c.Back, s.Flags.BackColor);
        EXPECT_EQ(c.Text, s.Text);
    }
}

// ---- fonts and colours -------------------------------------------------------------------------

TEST(SemitooltipText, FontDescriptionsOfBoldAndSmall) {
    struct Case {
        const char *Description, *Bold, *Small;
    } cases[] = {
        {"12.Tahoma", "12B.Tahoma", "10.Tahoma"},
        {"12B.Tahoma", "12B.Tahoma", "10B.Tahoma"},
        {"12b.Tahoma", "12b.Tahoma", "10b.Tahoma"},
        {"12I.Tahoma", "12BI.Tahoma", "10I.Tahoma"},
        // A "B" of the face does not make it bold.
        {"9.Arial Black", "9B.Arial Black", "8.Arial Black"},
        {"10.MS Shell Dlg", "10B.MS Shell Dlg", "9.MS Shell Dlg"},
        {" 20.X", " 20B.X", " 18.X"},
        // Without a size: "B" in front; the small font stays the same.
        {".Tahoma", "B.Tahoma", ".Tahoma"},
        {"", "B", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.Bold, S(SemitooltipBoldDescription(c.Description))) << c.Description;
        EXPECT_EQ(c.Small, S(SemitooltipSmallDescription(c.Description))) << c.Description;
    }
    // Small bold: bold inserted into the small one.
    EXPECT_EQ("10B.Tahoma", S(SemitooltipBoldDescription(S(SemitooltipSmallDescription("12.Tahoma")).c_str())));
}

TEST(SemitooltipText, ColourMixingAndTheSeparatorsSteps) {
    struct Case {
        unsigned long A, B;
        int Percent;
        unsigned long Mixed;
    } cases[] = {
        {0x000000, 0xFFFFFF, 50, 0x7F7F7F},
        {0x203040, 0x000000, 20, 0x1A2734},   // 0x40 - 0x40 * 20 / 100 = 0x34 ...
        {0xFFFFFF, 0x000000, 100, 0x000000},
        {0x123456, 0xABCDEF, 0, 0x123456},
        {0x0000FF, 0xFF0000, 50, 0x7F0080},   // red falls, blue rises, each on its own
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Mixed, SemitooltipMixColour(c.A, c.B, c.Percent)) << std::hex << c.A << " " << c.B;

    unsigned long colours[9];
    SemitooltipSeparatorColours(0x808080, colours);
    unsigned long dark = SemitooltipMixColour(0x808080, 0, 20), light = SemitooltipMixColour(0x808080, 0xFFFFFF, 70);
    EXPECT_EQ(0x676767ul, dark);    // 128 - 128 * 20 / 100
    EXPECT_EQ(0xD8D8D8ul, light);   // 128 + 127 * 70 / 100
    EXPECT_EQ(dark, colours[0]);
    EXPECT_EQ(dark, colours[8]);
    EXPECT_EQ(light, colours[4]);
    // sin(pi/8) = 0.38, sin(pi/4) = 0.70, sin(3pi/8) = 0.92 of the way, both sides alike.
    EXPECT_EQ(SemitooltipMixColour(dark, light, 38), colours[1]);
    EXPECT_EQ(SemitooltipMixColour(dark, light, 70), colours[2]);
    EXPECT_EQ(SemitooltipMixColour(dark, light, 92), colours[3]);
    for (int k = 1; k < 4; k++)
        EXPECT_EQ(colours[k], colours[8 - k]) << k;
}

// ---- measuring -------------------------------------------------------------------------------------

TEST(SemitooltipLayout, MeasuresSegmentsButtonsSeparatorsAndEmptyTexts) {
    struct Case {
        const char *Line;
        int Width, Height;
        std::vector<std::string> Pieces;   // font w h e p per segment
    } cases[] = {
        {"Call from ", 70, 17, {"0 70 16 0 0"}},
        {"Call \033[sb]Anna", 35 + 28, 17, {"0 35 16 0 0", "3 28 14 0 0"}},
        // A button: e = h, p = h * 3 / 4.
        {"\033[*]OK", 16 + 14, 16 + 12 + 1, {"0 14 16 16 12"}},
        {"\033[s*]OK", 14 + 12, 14 + 10 + 1, {"2 12 14 14 10"}},
        // A separator: no width, p = h / 2; its empty text measured as one
        // character that counts no width.
        {"\033[-]", 0, 16 + 8 + 1, {"0 0 16 0 8"}},
        {"", 0, 17, {"0 0 16 0 0"}},
        // The line's height is the tallest segment's.
        {"\033[s]a\033[*]b", 6 + 16 + 7, 16 + 12 + 1, {"2 6 14 0 0", "0 7 16 16 12"}},
        // A background changes no size.
        {"\033[B=255]ab", 14, 17, {"0 14 16 0 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Line);
        RECORDINGCANVAS canvas;
        SEMITOOLTIPSTATE state = State();
        std::vector<SEMITOOLTIPPIECE> pieces;
        int w = -1, h = -1;
        SemitooltipLine(canvas, state, c.Line, 3, 4, 0, &w, &h, &pieces);
        EXPECT_EQ(c.Width, w);
        EXPECT_EQ(c.Height, h);
        std::vector<std::string> got;
        for (const SEMITOOLTIPPIECE &p : pieces)
            got.push_back(std::to_string(p.Font) + " " + std::to_string(p.Width) + " " + std::to_string(p.Height) +
                          " " + std::to_string(p.ExtraWidth) + " " + std::to_string(p.ExtraHeight));
        EXPECT_EQ(c.Pieces, got);
        EXPECT_TRUE(canvas.Calls.empty()) << "measuring draws nothing";
        EXPECT_EQ(0, state.ButtonCount) << "measuring fills no table";
    }

    // The whole text: the widest line by the sum of the heights; a text
    // without a line feed literally, escapes and all, in the normal font.
    RECORDINGCANVAS canvas;
    SEMITOOLTIPSTATE state = State();
    int w = 0, h = 0;
    SemitooltipMeasure(canvas, state, "Call from\n\033[-]\n\033[b]Anna Known", &w, &h);
    EXPECT_EQ(10 * 8, w);
    EXPECT_EQ(17 + 25 + 17, h);
    SemitooltipMeasure(canvas, state, "\033[b]0301234", &w, &h);
    EXPECT_EQ(11 * 7, w);
    EXPECT_EQ(16, h);
    SemitooltipMeasure(canvas, state, "", &w, &h);
    EXPECT_EQ(0, w);
    EXPECT_EQ(16, h);
}

// ---- drawing ---------------------------------------------------------------------------------------

TEST(SemitooltipLayout, PaintsBackgroundTriangleLinesAndSeparators) {
    RECORDINGCANVAS canvas;
    SEMITOOLTIPSTATE state = State(7, 5);
    SemitooltipPaint(canvas, state, "Call from\n\033[-]\n\033[B=255F=65280]Anna", 120, 80);
    unsigned long colours[9];
    SemitooltipSeparatorColours(kBack, colours);
    std::string steps;
    for (unsigned long c : colours)
        steps += " " + RECORDINGCANVAS::Hex(c);
    std::vector<std::string> expected = {
        "fill 0,0-120,80 e0ffff",
        // The triangle: light at the top left, reaching twice the height down.
        "triangle 1,1 efffff 1,160 e0ffff 119,1 e0ffff",
        // Lines from the margins, 2 above the vertical one.
        "text 7,3 f0 000080 Call from",
        // The separator: at y + h * 2 / 3, from half a margin left of the
        // line's start to half a margin before the right edge.
        "gradient 4-117@" + std::to_string(3 + 17 + 10) + steps,
        // A segment background: its box, then its text in its colour.
        "fill 7,45-35,61 0000ff",
        "text 7,45 f0 00ff00 Anna",
    };
    EXPECT_EQ(expected, canvas.Calls);

    // Without the system's gradient: no triangle, the separator a plain
    // line in the text colour.
    RECORDINGCANVAS plain;
    plain.Gradient = 0;
    SemitooltipPaint(plain, state, "a\n\033[-]", 120, 80);
    EXPECT_EQ((std::vector<std::string>{"fill 0,0-120,80 e0ffff", "text 7,3 f0 000080 a",
                                        "line 4-117@" + std::to_string(3 + 17 + 10) + " 000080"}),
              plain.Calls);
}

TEST(SemitooltipLayout, AOneLineTextIsDrawnLiterallyAndCentred) {
    RECORDINGCANVAS canvas;
    SEMITOOLTIPSTATE state = State();
    SemitooltipPaint(canvas, state, "0301234", 100, 40);
    EXPECT_EQ("text " + std::to_string((100 - 49) / 2) + "," + std::to_string((40 - 16) / 2) + " f0 000080 0301234",
              canvas.Starting("text ").at(0));
    canvas.Calls.clear();
    SemitooltipPaint(canvas, state, "\033[b*]0301234", 200, 40);
    EXPECT_EQ((std::vector<std::string>{"text " + std::to_string((200 - 12 * 7) / 2) + ",12 f0 000080 \033[b*]0301234"}),
              canvas.Starting("text "));
    EXPECT_TRUE(canvas.Starting("outline").empty()) << "no button of its flags";
    EXPECT_EQ(0, state.ButtonCount);
    // It blinks too.
    canvas.Calls.clear();
    state.BlinkCount = 1;
    SemitooltipPaint(canvas, state, "0301234", 100, 40);
    EXPECT_TRUE(canvas.Starting("text ").empty());
}

TEST(SemitooltipLayout, ButtonsEnterTheTableOnTheFirstPaintWithTheirIds) {
    RECORDINGCANVAS canvas;
    SEMITOOLTIPSTATE state = State(7, 5);
    const std::string text = "Anna\n\033[*]Yes\033[*]No\n\033[*=7]Call back";
    SemitooltipPaint(canvas, state, text, 200, 100);
    ASSERT_EQ(3, state.ButtonCount);
    // Line 2 at y = 3 + 17: boxes of e + w by h + p, side by side.
    const SEMITOOLTIPBUTTON &yes = state.Buttons[0], &no = state.Buttons[1], &back = state.Buttons[2];
    EXPECT_EQ(0, yes.Id);
    EXPECT_EQ(1, no.Id);
    EXPECT_EQ(7, back.Id);
    EXPECT_EQ(7, yes.Left);
    EXPECT_EQ(20, yes.Top);
    EXPECT_EQ(7 + 16 + 21, yes.Right);
    EXPECT_EQ(20 + 16 + 12, yes.Bottom);
    EXPECT_EQ(yes.Right, no.Left);
    EXPECT_EQ(yes.Right + 16 + 14, no.Right);
    EXPECT_EQ(20 + 29, back.Top);
    // Outlines in the text colour; the texts inside at (x + e / 2, y + p / 2).
    EXPECT_EQ((std::vector<std::string>{"outline 7,20-44,48 000080", "outline 44,20-74,48 000080",
                                        "outline 7,49-86,77 000080"}),
              canvas.Starting("outline"));
    EXPECT_EQ((std::vector<std::string>{"text 7,3 f0 000080 Anna", "text 15,26 f0 000080 Yes",
                                        "text 52,26 f0 000080 No", "text 15,55 f0 000080 Call back"}),
              canvas.Starting("text"));

    EXPECT_EQ(1, SemitooltipButtonAt(state, no.Left, no.Top));
    EXPECT_EQ(-1, SemitooltipButtonAt(state, no.Right, no.Top)) << "right edge outside ...";
    EXPECT_EQ(1, SemitooltipButtonAt(state, no.Right - 1, no.Bottom - 1));
    EXPECT_EQ(-1, SemitooltipButtonAt(state, 150, 10));

    // A second paint leaves the table as it is.
    SemitooltipPaint(canvas, state, text, 200, 100);
    EXPECT_EQ(3, state.ButtonCount);
}

TEST(SemitooltipLayout, TheTableHoldsThirtyTwoButtonsAndTheRestAreOnlyDrawn) {
    std::string text = "Buttons\n";
    for (int i = 0; i < 33; i++)
        text += "\033[*]" + std::to_string(i % 10);
    RECORDINGCANVAS canvas;
    SEMITOOLTIPSTATE state = State();
    SemitooltipPaint(canvas, state, text, 2000, 100);
    EXPECT_EQ(SEMITOOLTIP_MAXBUTTONS, state.ButtonCount);
    EXPECT_EQ(33u, canvas.Starting("outline").size()) << "the 33rd is drawn";
    for (int i = 0; i < SEMITOOLTIP_MAXBUTTONS; i++)
        EXPECT_EQ(i, state.Buttons[i].Id);
    // The 33rd starts where the 32nd ends: a click there is outside any button.
    const SEMITOOLTIPBUTTON &last = state.Buttons[SEMITOOLTIP_MAXBUTTONS - 1];
    EXPECT_EQ(31, SemitooltipButtonAt(state, last.Right - 1, last.Top));
    EXPECT_EQ(-1, SemitooltipButtonAt(state, last.Right + 2, last.Top + 2));
}

TEST(SemitooltipLayout, HoverPressAndBlinkChangeTheDrawing) {
    const std::string text = "x\n\033[*=3]Go\n\033[-]";
    SEMITOOLTIPSTATE state = State(7, 5);
    {
        RECORDINGCANVAS canvas;
        SemitooltipPaint(canvas, state, text, 100, 80);
    }
    const SEMITOOLTIPBUTTON b = state.Buttons[0];
    const std::string outer = "outline " + RECORDINGCANVAS::Box(b.Left, b.Top, b.Right, b.Bottom) + " 000080";
    const std::string inner = RECORDINGCANVAS::Box(b.Left + 1, b.Top + 1, b.Right - 1, b.Bottom - 1);

    // The mouse over the button: a second outline inside.
    state.MouseX = b.Left + 3;
    state.MouseY = b.Top + 3;
    RECORDINGCANVAS hover;
    SemitooltipPaint(hover, state, text, 100, 80);
    EXPECT_EQ((std::vector<std::string>{outer, "outline " + inner + " 000080"}), hover.Starting("outline"));

    // Pressed: the inside filled with the text colour, outlined and written
    // in the background colour.
    state.Pressed = 1;
    RECORDINGCANVAS pressed;
    SemitooltipPaint(pressed, state, text, 100, 80);
    EXPECT_EQ((std::vector<std::string>{outer, "outline " + inner + " e0ffff filled 000080"}),
              pressed.Starting("outline"));
    EXPECT_EQ("text " + std::to_string(b.Left + 8) + "," + std::to_string(b.Top + 6) + " f0 e0ffff Go",
              pressed.Starting("text").at(1));

    // Pressed but the mouse elsewhere: the plain box.
    state.MouseX = 90;
    RECORDINGCANVAS away;
    SemitooltipPaint(away, state, text, 100, 80);
    EXPECT_EQ((std::vector<std::string>{outer}), away.Starting("outline"));

    // An odd blink count: no texts, no separator; the button box stays.
    state.BlinkCount = 3;
    RECORDINGCANVAS blink;
    SemitooltipPaint(blink, state, text, 100, 80);
    EXPECT_TRUE(blink.Starting("text").empty());
    EXPECT_TRUE(blink.Starting("gradient").empty());
    EXPECT_EQ((std::vector<std::string>{outer}), blink.Starting("outline"));
    EXPECT_EQ(1u, blink.Starting("triangle").size());
}

// ---- the window ---------------------------------------------------------------------------------------

TEST(SemitooltipWindow, PlacesByThePositionCode) {
    struct Case {
        int Position, X, Y;
    } cases[] = {
        {1, 10, 20}, {2, 800 - 150, 20}, {3, 10, 600 - 60}, {4, 800 - 150, 600 - 60},
        {5, 10 + (790 - 150) / 2, 20 + (580 - 60) / 2}, {0, 650, 20}, {9, 650, 20},
    };
    for (const Case &c : cases) {
        int x = 0, y = 0;
        SemitooltipPlace(c.Position, 10, 20, 800, 600, 150, 60, &x, &y);
        EXPECT_EQ(c.X, x) << c.Position;
        EXPECT_EQ(c.Y, y) << c.Position;
    }
}

TEST(SemitooltipWindow, AnimationFlagsByCodeAndPosition) {
    struct Case {
        int Animation, Position;
        unsigned long Show, Hide;
        int Ms;
    } cases[] = {
        {0, 2, 0, 0, 250},
        {1, 2, 0x80000, 0x80000, 250},
        {7, 4, 0x80000, 0x80000, 250},
        {2, 1, 0x10, 0x10, 250},
        // Slide: up in and down out at the bottom, the other way at the top.
        {3, 4, 0x40008, 0x40004, 500},
        {3, 3, 0x40008, 0x40004, 500},
        {3, 2, 0x40004, 0x40008, 500},
        {3, 5, 0x40004, 0x40008, 500},
        // Roll the same, without the slide bit.
        {4, 3, 8, 4, 500},
        {4, 1, 4, 8, 500},
    };
    for (const Case &c : cases) {
        unsigned long show = 1, hide = 1;
        int ms = 0;
        SemitooltipAnimation(c.Animation, c.Position, &show, &hide, &ms);
        EXPECT_EQ(c.Show, show) << c.Animation << "/" << c.Position;
        EXPECT_EQ(c.Hide, hide) << c.Animation << "/" << c.Position;
        EXPECT_EQ(c.Ms, ms) << c.Animation << "/" << c.Position;
    }
}
