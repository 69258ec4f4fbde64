// The caller popup's text, fonts, measuring and drawing without a window.
#include "app/window/semitooltiplayout.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "merrow/base/fontdescription.h"

// ---- the text -------------------------------------------------------------------------------

std::string SemitooltipReplaceSizeCharacters(const char *text) {
    // Turns the two one-character size codes into the escape form, so the parser needs to know
    // only one notation: "A", character 15, "B" becomes "A", escape, "[s]B". NULL gives an empty
    // text.
    std::string out;
    if (!text)
        return out;
    for (const char *p = text; *p; p++) {
        if (*p == 14)
            out += "\033[n]";
        else if (*p == 15)
            out += "\033[s]";
        else
            out += *p;
    }
    return out;
}

// The result has at least one line, and a line break at the end adds an empty last one: "a\nb\n"
// gives "a", "b" and "". Empty lines matter, because they take up height in the popup.
std::vector<std::string> SemitooltipSplitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Cuts a line in front of each escape character, so a segment is a run of text with one set of
// flags. "Hi", escape, "[b]Bob" gives "Hi" and escape "[b]Bob"; flags do not carry over to the
// next segment.
std::vector<std::string> SemitooltipSplitSegments(const std::string &line) {
    std::vector<std::string> segments;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(SEMITOOLTIP_ESC, start);
        std::string part = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Any part but the first followed an escape character, which is put back because
        // SemitooltipParseSegment recognises flags by it.
        if (start > 0)
            part.insert(part.begin(), SEMITOOLTIP_ESC);
        segments.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A line that begins with an escape would otherwise start with an empty segment in the normal
    // font, which could make the line taller. An empty line keeps its single segment and with it
    // its height.
    if (segments.size() > 1 && segments[0].empty())
        segments.erase(segments.begin());
    return segments;
}

namespace {

// A number after "=" at flags[*at]: an optional sign, then digits, kept
// within the int range; 0 when there are no digits. *at moves past what
// was read.
long ReadNumber(const std::string &flags, size_t *at) {
    size_t i = *at;
    int negative = 0;
    // A sign counts only when a digit follows. In "F=-" the number reads as 0 and the "-" is left
    // for the caller, which takes it as the separator flag.
    if (i < flags.size() && (flags[i] == '-' || flags[i] == '+') && i + 1 < flags.size() && flags[i + 1] >= '0' &&
        flags[i + 1] <= '9') {
        negative = flags[i] == '-';
        i++;
    }
    long long value = 0;
    while (i < flags.size() && flags[i] >= '0' && flags[i] <= '9') {
        // Once past the int range the value stops growing, but the remaining digits are still
        // consumed so they are not read as flags. 99999999999 stops at 9999999999 and is then cut
        // to 2147483647.
        if (value <= (long long)INT_MAX + 1)
            value = value * 10 + (flags[i] - '0');
        i++;
    }
    *at = i;
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return (long)value;
}

// "=" and a number after a flag letter, else the value without one.
long FlagValue(const std::string &flags, size_t *at, long without, int *given) {
    if (*at < flags.size() && flags[*at] == '=') {
        (*at)++;
        *given = 1;
        return ReadNumber(flags, at);
    }
    *given = 0;
    return without;
}

// Anything outside 0 to 0xFFFFFF counts as no colour, so F=-1 or F=16777216 falls back to the
// popup's text colour.
long Colour(long value) { return value >= 0 && value <= 0xFFFFFF ? value : SEMITOOLTIP_NOCOLOR; }

} // namespace

SEMITOOLTIPSEGMENT SemitooltipParseSegment(const std::string &segment) {
    SEMITOOLTIPSEGMENT out;
    memset(&out.Flags, 0, sizeof(out.Flags));
    out.Flags.TextColor = SEMITOOLTIP_NOCOLOR;
    out.Flags.BackColor = SEMITOOLTIP_NOCOLOR;
    out.HasFlags = 0;
    std::string flags;
    size_t close = std::string::npos;
    // Flags need an escape, "[" and a closing "]". If one is missing the whole segment is text,
    // including the escape character itself.
    if (segment.size() >= 2 && segment[0] == SEMITOOLTIP_ESC && segment[1] == '[')
        close = segment.find(']', 2);
    if (close != std::string::npos) {
        out.HasFlags = 1;
        // Escape "[bF=255]Call" gives the flags "bF=255" and the text "Call": bold, with the text
        // colour 255, which is pure red.
        flags = segment.substr(2, close - 2);
        out.Text = segment.substr(close + 1);
    } else {
        out.Text = segment;
    }
    SEMITOOLTIPFLAGS &f = out.Flags;
    size_t at = 0;
    // Each pass takes one letter; FlagValue moves the position on past "=" and its number, so the
    // next pass starts at the following flag.
    while (at < flags.size()) {
        char c = flags[at++];
        int given = 0;
        switch (c) {
        case 'n':
            f.Normal = 1;
            break;
        case 's':
            f.Small = 1;
            break;
        case 'b':
            f.Bold = 1;
            break;
        case '-':
            f.Separator = 1;
            break;
        case 'F':
            f.TextColor = Colour(FlagValue(flags, &at, SEMITOOLTIP_NOCOLOR, &given));
            break;
        case 'B':
            f.BackColor = Colour(FlagValue(flags, &at, SEMITOOLTIP_NOCOLOR, &given));
            break;
        case '*':
            f.Button = 1;
            // "*=3" gives the button id 3. A plain "*" leaves HasButtonId at 0, and the button
            // gets its number when it is first drawn.
            f.ButtonId = (int)FlagValue(flags, &at, -1, &given);
            f.HasButtonId = given;
            if (!given)
                f.ButtonId = -1;
            break;
        // Unknown characters are skipped, and the flags after them still count.
        default:
            break;
        }
    }
    // Without a size flag the segment is normal. With both flags set, SemitooltipSegmentFont lets
    // normal win.
    if (!f.Normal && !f.Small)
        f.Normal = 1;
    return out;
}

int SemitooltipSegmentFont(const SEMITOOLTIPFLAGS &flags) {
    if (flags.Normal)
        return flags.Bold ? SEMITOOLTIP_FONT_BOLD : SEMITOOLTIP_FONT_NORMAL;
    return flags.Bold ? SEMITOOLTIP_FONT_SMALLBOLD : SEMITOOLTIP_FONT_SMALL;
}

// ---- fonts and colours ---------------------------------------------------------------------

namespace {

// The span of the leading point size: blanks, a sign and the digits the
// description reader takes as the size.
void SizeSpan(const std::string &d, size_t *start, size_t *end) {
    size_t i = 0;
    while (i < d.size() && (d[i] == ' ' || d[i] == '\t'))
        i++;
    *start = i;
    if (i < d.size() && (d[i] == '-' || d[i] == '+'))
        i++;
    // Blanks or a sign alone are not a size: without digits the span is empty and lies at the
    // first character after the blanks.
    size_t digits = i;
    while (i < d.size() && d[i] >= '0' && d[i] <= '9')
        i++;
    *end = i > digits ? i : *start;
}

} // namespace

STRING SemitooltipBoldDescription(const char *description) {
    std::string d = description ? description : "";
    FONTDESCRIPTIONPARTS parts;
    ParseFontDescription(d.c_str(), &parts);
    // A description that is already bold stays as it is. Otherwise the "B" goes directly behind
    // the size, or in front of the rest when there is no size.
    if (!parts.Bold) {
        size_t start, end;
        SizeSpan(d, &start, &end);
        d.insert(end, "B");
    }
    return STRING(d.c_str());
}

STRING SemitooltipSmallDescription(const char *description) {
    std::string d = description ? description : "";
    size_t start, end;
    SizeSpan(d, &start, &end);
    // Without a leading size there is nothing to scale, and the description comes back unchanged.
    if (end > start) {
        FONTDESCRIPTIONPARTS parts;
        ParseFontDescription(d.c_str(), &parts);
        // Nine tenths, rounded down: 10 points become 9, and 9 become 8. The wider type keeps the
        // multiplication from overflowing.
        long long small = (long long)parts.Points * 9 / 10;
        d.replace(start, end - start, std::to_string(small));
    }
    return STRING(d.c_str());
}

// Mixes each channel on its own: 0 percent gives a, 100 gives b. A channel of 192 mixed with 0 at
// 20 percent gives 192 - 38 = 154. The limits catch percentages outside 0 to 100, which would
// spill into the neighbouring channel.
unsigned long SemitooltipMixColour(unsigned long a, unsigned long b, int percent) {
    unsigned long out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int ca = (int)((a >> shift) & 0xFF), cb = (int)((b >> shift) & 0xFF);
        int c = ca + (cb - ca) * percent / 100;
        if (c < 0)
            c = 0;
        if (c > 255)
            c = 255;
        out |= (unsigned long)c << shift;
    }
    return out;
}

// Half a sine wave over the nine stops: the ends get 0 percent of the light colour, the middle
// 100, and the stops between them 38, 70 and 92 on either side. The line is therefore darkest at
// its ends and brightest in the centre.
void SemitooltipSeparatorColours(unsigned long background, unsigned long colours[9]) {
    unsigned long dark = SemitooltipMixColour(background, 0x000000, 20);
    unsigned long light = SemitooltipMixColour(background, 0xFFFFFF, 70);
    for (int k = 0; k <= 8; k++)
        colours[k] = SemitooltipMixColour(dark, light, (int)(sin(k * 3.141592653 / 8) * 100));
}

// ---- measuring and drawing ------------------------------------------------------------------

void SemitooltipInitState(SEMITOOLTIPSTATE *state, unsigned long textcolor, unsigned long backcolor, int hmargin,
                          int vmargin) {
    // Zeroing also clears the blink counter, the pressed flag and the button count. The state has
    // to stay plain data for this to be allowed.
    memset(state, 0, sizeof(*state));
    state->TextColor = textcolor;
    state->BackColor = backcolor;
    state->HorizontalMargin = hmargin;
    state->VerticalMargin = vmargin;
    // A position outside the popup, so no button looks touched before the first mouse message.
    state->MouseX = -1;
    state->MouseY = -1;
}

// Lays out one line, segment by segment from left to right, and draws it only if draw is set.
// Measuring and drawing share this code so that the sizes agree; with draw at 0 the state is not
// changed.
void SemitooltipLine(SEMITOOLTIPCANVAS &canvas, SEMITOOLTIPSTATE &state, const std::string &line, int x, int y,
                     int draw, int *width, int *height, std::vector<SEMITOOLTIPPIECE> *pieces) {
    int linewidth = 0, lineheight = 0;
    const int hidden = state.BlinkCount & 1;
    for (const std::string &raw : SemitooltipSplitSegments(line)) {
        SEMITOOLTIPSEGMENT segment = SemitooltipParseSegment(raw);
        const SEMITOOLTIPFLAGS &f = segment.Flags;
        int font = SemitooltipSegmentFont(f);
        canvas.SelectFont(font);
        const char *text = segment.Text.c_str();
        int length = (int)segment.Text.size();
        int w = 0, h = 0;
        if (length == 0) {
            // An empty segment still takes the height of its font, measured on a blank, but no
            // width. This is what gives an empty line its height.
            canvas.MeasureText(" ", 1, &w, &h);
            w = 0;
        } else {
            canvas.MeasureText(text, length, &w, &h);
        }
        unsigned long colour = f.TextColor != SEMITOOLTIP_NOCOLOR ? (unsigned long)f.TextColor : state.TextColor;
        int e = 0, p = 0;
        // A button gets extra room around its text: 16 pixels high and 40 wide gives e = 16 and p
        // = 12, so a box of 56 by 28 with the text moved in by 8 and 6. A separator gets only
        // extra height.
        if (f.Button) {
            e = h;
            p = h * 3 / 4;
        } else if (f.Separator) {
            p = h / 2;
        }
        int id = f.HasButtonId ? f.ButtonId : -1;
        if (draw) {
            if (f.Button) {
                int right = x + e + w, bottom = y + h + p;
                canvas.OutlineBox(x, y, right, bottom, colour, SEMITOOLTIP_NOCOLOR);
                // The right and bottom edges are excluded, as in SemitooltipButtonAt, so the
                // highlighted button is also the one a click finds.
                if (state.MouseX >= x && state.MouseX < right && state.MouseY >= y && state.MouseY < bottom) {
                    // A pressed button is shown inverted: filled with its text colour and lettered
                    // in the background colour. Under an unpressed mouse it just gets a second,
                    // inner outline.
                    if (state.Pressed) {
                        canvas.OutlineBox(x + 1, y + 1, right - 1, bottom - 1, state.BackColor, (long)colour);
                        colour = state.BackColor;
                    } else {
                        canvas.OutlineBox(x + 1, y + 1, right - 1, bottom - 1, colour, SEMITOOLTIP_NOCOLOR);
                    }
                }
                // Buttons are recorded only during a drawing that fills the table. One beyond the
                // table's size is still drawn but has no entry for a click to find.
                if (state.FillTable && state.ButtonCount < SEMITOOLTIP_MAXBUTTONS) {
                    SEMITOOLTIPBUTTON &b = state.Buttons[state.ButtonCount];
                    // A button without its own id gets its index in the table, counted from 0.
                    // Buttons with ids count too: after one with "*=7", a plain "*" becomes 1.
                    if (!f.HasButtonId)
                        id = state.ButtonCount;
                    b.Left = x;
                    b.Top = y;
                    b.Right = right;
                    b.Bottom = bottom;
                    b.Id = id;
                    state.ButtonCount++;
                }
            } else if (f.Separator) {
                // The separator blinks together with the text, while button outlines and
                // background boxes stay.
                if (!hidden) {
                    int ly = y + h * 2 / 3;
                    // The line ignores the segment's own width and runs on to half a margin from
                    // the popup's right edge. That needs state.Width, which SemitooltipPaint sets.
                    int x1 = x - state.HorizontalMargin / 2, x2 = state.Width - state.HorizontalMargin / 2;
                    if (canvas.CanGradient()) {
                        unsigned long colours[9];
                        SemitooltipSeparatorColours(state.BackColor, colours);
                        canvas.GradientLine(x1, x2, ly, colours);
                    } else {
                        canvas.PlainLine(x1, x2, ly, colour);
                    }
                }
            } else if (f.BackColor != SEMITOOLTIP_NOCOLOR) {
                canvas.FillBox(x, y, x + w, y + h + p, (unsigned long)f.BackColor);
            }
            // Half the extra width and height goes before the text, which centres it in a button.
            if (!hidden && length > 0)
                canvas.DrawText(x + e / 2, y + p / 2, text, length, colour);
        }
        if (pieces) {
            SEMITOOLTIPPIECE piece;
            piece.Font = font;
            piece.Text = segment.Text;
            piece.X = x;
            piece.Y = y;
            piece.Width = w;
            piece.Height = h;
            piece.ExtraWidth = e;
            piece.ExtraHeight = p;
            piece.Button = f.Button;
            piece.ButtonId = id;
            piece.Separator = f.Separator;
            // Taken from the flags again, because colour may have been switched to the background
            // colour for a pressed button.
            piece.TextColor = f.TextColor != SEMITOOLTIP_NOCOLOR ? (unsigned long)f.TextColor : state.TextColor;
            piece.BackColor = f.BackColor;
            pieces->push_back(piece);
        }
        x += e + w;
        linewidth += e + w;
        // The tallest segment decides the line's height; one pixel more is added below to keep
        // lines apart.
        if (h + p > lineheight)
            lineheight = h + p;
    }
    *width = linewidth;
    *height = lineheight + 1;
}

void SemitooltipMeasure(SEMITOOLTIPCANVAS &canvas, SEMITOOLTIPSTATE &state, const std::string &text, int *width,
                        int *height) {
    *width = 0;
    *height = 0;
    // A text without a line break is measured as it stands, without looking for flags.
    // SemitooltipPaint makes the same distinction, and the two must stay in step or the popup's
    // size won't fit its content.
    if (text.find('\n') == std::string::npos) {
        canvas.SelectFont(SEMITOOLTIP_FONT_NORMAL);
        if (text.empty()) {
            canvas.MeasureText(" ", 1, width, height);
            *width = 0;
        } else {
            canvas.MeasureText(text.c_str(), (int)text.size(), width, height);
        }
        return;
    }
    for (const std::string &line : SemitooltipSplitLines(text)) {
        int w = 0, h = 0;
        SemitooltipLine(canvas, state, line, 0, 0, 0, &w, &h);
        if (w > *width)
            *width = w;
        *height += h;
    }
}

// Paints the background first, then the text over it. The blink counter affects only what lies on
// top, so an odd tick still repaints the complete background.
void SemitooltipPaint(SEMITOOLTIPCANVAS &canvas, SEMITOOLTIPSTATE &state, const std::string &text, int width,
                      int height) {
    canvas.SelectFont(SEMITOOLTIP_FONT_NORMAL);
    canvas.FillBox(0, 0, width, height, state.BackColor);
    // Lightens the upper left corner by half and fades to the background colour towards the right
    // and the bottom. The lower corner of the triangle lies at twice the height, so at the left
    // edge the fade is only about halfway at the bottom.
    if (canvas.CanGradient())
        canvas.GradientTriangle(1, 1, SemitooltipMixColour(state.BackColor, 0xFFFFFF, 50), 1, height + height,
                                state.BackColor, width - 1, 1, state.BackColor);
    state.Width = width;
    if (text.find('\n') == std::string::npos) {
        int w = 0, h = 0;
        if (text.empty())
            return;
        canvas.MeasureText(text.c_str(), (int)text.size(), &w, &h);
        // A single-line text is centred in the popup and skipped on odd blink counts.
        if (!(state.BlinkCount & 1))
            canvas.DrawText((width - w) / 2, (height - h) / 2, text.c_str(), (int)text.size(), state.TextColor);
        return;
    }
    // The table is filled only while it is empty. Repaints for blinking or mouse moves therefore
    // don't add the buttons again, and their ids stay the same.
    state.FillTable = state.ButtonCount == 0;
    int y = state.VerticalMargin - 2;
    for (const std::string &line : SemitooltipSplitLines(text)) {
        int w = 0, h = 0;
        SemitooltipLine(canvas, state, line, state.HorizontalMargin, y, 1, &w, &h);
        y += h;
    }
    state.FillTable = 0;
}

// Returns the index in the table, not the button's id, or -1 when no button is there. Until a
// drawing has filled the table, the answer is -1.
int SemitooltipButtonAt(const SEMITOOLTIPSTATE &state, int x, int y) {
    int count = state.ButtonCount < SEMITOOLTIP_MAXBUTTONS ? state.ButtonCount : SEMITOOLTIP_MAXBUTTONS;
    for (int i = 0; i < count; i++) {
        const SEMITOOLTIPBUTTON &b = state.Buttons[i];
        if (x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom)
            return i;
    }
    return -1;
}

// ---- the window -----------------------------------------------------------------------------

void SemitooltipPlace(int position, int workleft, int worktop, int workright, int workbottom, int width, int height,
                      int *x, int *y) {
    // Position codes without a case of their own, 2 among them, mean the upper right corner. With
    // a work area from 0 to 1920 and a popup 200 wide, x is 1720 on the right and 860 in the
    // centre.
    switch (position) {
    case 1:
        *x = workleft;
        *y = worktop;
        break;
    case 3:
        *x = workleft;
        *y = workbottom - height;
        break;
    case 4:
        *x = workright - width;
        *y = workbottom - height;
        break;
    case 5:
        *x = workleft + (workright - workleft - width) / 2;
        *y = worktop + (workbottom - worktop - height) / 2;
        break;
    default:
        *x = workright - width;
        *y = worktop;
        break;
    }
}

void SemitooltipAnimation(int animation, int position, unsigned long *showflags, unsigned long *hideflags,
                          int *milliseconds) {
    // At the bottom of the screen the movement has to run the other way than at the top.
    const int bottom = position == 3 || position == 4;
    switch (animation) {
    // Flags of 0 make the popup's ShowAnimated skip the animation, so the time is not used.
    case 0:
        *showflags = 0;
        *hideflags = 0;
        *milliseconds = 250;
        break;
    case 2:
        *showflags = 0x10;
        *hideflags = 0x10;
        *milliseconds = 250;
        break;
    // Showing and hiding use opposite values, so the popup leaves the way it came. Animation 4
    // uses the same pairs without the 0x40000 bit.
    case 3:
        *showflags = bottom ? 0x40008 : 0x40004;
        *hideflags = bottom ? 0x40004 : 0x40008;
        *milliseconds = 500;
        break;
    case 4:
        *showflags = bottom ? 8 : 4;
        *hideflags = bottom ? 4 : 8;
        *milliseconds = 500;
        break;
    // Covers animation 1 and any unknown code, so a bad setting still gives a working animation.
    default:
        *showflags = 0x80000;
        *hideflags = 0x80000;
        *milliseconds = 250;
        break;
    }
}
