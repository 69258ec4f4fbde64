// The toolbar's arithmetic without a window (toolbarlayout.h).
#include "merrow/window/toolbarlayout.h"

#include <math.h>

// A cleared record has no TBB_HIDDEN and so counts as visible, but it also lacks TBB_ENABLED, and
// ToolbarButtonAt passes over it until that bit is set.
void TOOLBARBUTTON::Clear() {
    CommandId = 0;
    State = Style = TextFlags = 0;
    X = Y = Width = 0;
    IconId = 0;
    Text = WSTRING();
}

// For example "&Open...\tCtrl+O" becomes "Open ". A doubled "&&" disappears as well, and an empty
// text still gives one blank.
WSTRING ToolbarButtonText(const WSTRING &text) {
    WSTRING out(u"");
    int n = text.Length();
    const UNICHAR *u = text.Units();
    for (int i = 0; i < n; i++) {
        if (u[i] == u'\t')
            break;
        if (u[i] == u'&')
            continue;
        // The i + 2 < n test keeps the look-ahead inside the text. Adding 2 here and 1 in the loop
        // skips three dots, so "...." leaves one.
        if (u[i] == u'.' && i + 2 < n && u[i + 1] == u'.' && u[i + 2] == u'.') {
            i += 2;
            continue;
        }
        out.AppendChar(u[i]);
    }
    out.Trim('R', u" \t");
    out.AppendChar(u' ');
    return out;
}

// With 16-pixel images and a text 30 wide, a button is 16 + 30 + 6 = 52 wide and the next starts
// at 60. Without text it is 17, or 25 with an arrow.
static BOOL ArrangePass(TOOLBARBUTTON *buttons, int count, int windowwidth, int imagesize,
                        const TOOLBARTEXTWIDTH &textwidth) {
    int x = 0;
    BOOL fits = TRUE;
    for (int i = 0; i < count; i++) {
        TOOLBARBUTTON &b = buttons[i];
        int width;
        if (b.ShowsText())
            width = imagesize + textwidth(b.Text) + 6;
        else
            width = imagesize + 1;
        if (b.HasArrow())
            width += b.ShowsText() ? 4 : 8;
        b.Width = width;
        // Tested before the separator gap is added, and for hidden buttons too. The mark and the
        // result use different margins: in a window 200 wide, a button ending at 193 is not
        // clipped (199 < 200), yet x moves on to 201 and the pass reports FALSE.
        if (x + width + 6 >= windowwidth)
            b.State |= TBB_CLIPPED;
        else
            b.State &= ~TBB_CLIPPED;
        if (b.IsVisible() && (b.Style & TBB_SEPARATOR))
            x += 8;
        b.X = x;
        b.Y = b.IsVisible() ? TOOLBAR_BUTTONY : TOOLBAR_HIDDENY;
        if (b.IsVisible()) {
            x += width + 8 + (b.HasArrow() ? 1 : 0);
            // The loop goes on after a misfit, so every button has a position even when the result
            // is FALSE.
            if (x > windowwidth)
                fits = FALSE;
        }
    }
    return fits;
}

BOOL ToolbarArrange(TOOLBARBUTTON *buttons, int count, int windowwidth, int imagesize,
                    const TOOLBARTEXTWIDTH &textwidth) {
    return ArrangePass(buttons, count, windowwidth, imagesize, textwidth);
}

BOOL ToolbarLayout(TOOLBARBUTTON *buttons, int count, int windowwidth, int imagesize,
                   const TOOLBARTEXTWIDTH &textwidth) {
    // Dropped texts are brought back first, so a window made wider shows them again.
    for (int i = 0; i < count; i++) {
        if (buttons[i].Text.NotEmpty())
            buttons[i].TextFlags |= TBB_HASTEXT;
        else
            buttons[i].TextFlags &= ~TBB_HASTEXT;
        buttons[i].TextFlags &= ~TBB_TEXTDROPPED;
    }
    // Each round drops one more text, so the loop ends after at most one pass per text and a final
    // one.
    for (;;) {
        if (ArrangePass(buttons, count, windowwidth, imagesize, textwidth))
            return TRUE;
        int last = -1;
        for (int i = count - 1; i >= 0 && last < 0; i--)
            if (buttons[i].ShowsText())
                last = i;
        // No text is left to drop; the positions and clipped marks of the last pass stay in the
        // records.
        if (last < 0)
            return FALSE;
        buttons[last].TextFlags |= TBB_TEXTDROPPED;
    }
}

static BOOL IsGroupMember(const TOOLBARBUTTON &b) {
    return (b.Style & (TBB_CHECK | TBB_GROUP)) == (TBB_CHECK | TBB_GROUP);
}

BOOL ToolbarCheck(TOOLBARBUTTON *buttons, int count, int index, BOOL check) {
    if (index < 0 || index >= count)
        return FALSE;
    TOOLBARBUTTON &b = buttons[index];
    if (!(b.Style & TBB_CHECK))
        return FALSE;
    if (check) {
        b.State |= TBB_CHECKED;
        // The group is the unbroken run of check-group buttons around index; a neighbour lacking
        // either style bit ends it. With members 2 to 4, checking 3 clears 2 and 4.
        if (b.Style & TBB_GROUP) {
            int first = index, last = index;
            while (first > 0 && IsGroupMember(buttons[first - 1]))
                first--;
            while (last + 1 < count && IsGroupMember(buttons[last + 1]))
                last++;
            for (int i = first; i <= last; i++)
                if (i != index)
                    buttons[i].State &= ~(TBB_CHECKED | TBB_HOT);
        }
    } else if (!(b.Style & TBB_GROUP)) {
        // A group member never gets here, so unchecking it changes nothing, though the call still
        // returns TRUE.
        b.State &= ~(TBB_CHECKED | TBB_HOT);
    }
    return TRUE;
}

int ToolbarButtonAt(const TOOLBARBUTTON *buttons, int count, int x, int y, int imagesize) {
    for (int i = 0; i < count; i++) {
        const TOOLBARBUTTON &b = buttons[i];
        if (!(b.State & TBB_ENABLED))
            continue;
        // With X 10 and width 52, x from 9 to 63 hits. The next button starts at 70 or later, so
        // the widened areas do not overlap.
        if (x > b.X - 2 && x < b.X + b.Width + 2 && y > b.Y - 2 && y < b.Y + imagesize + 2)
            return i;
    }
    return -1;
}

BOOL ToolbarIsDropDownClick(const TOOLBARBUTTON &button, int x) {
    if (button.Style & TBB_DROPDOWN)
        return TRUE;
    // The arrow is the last ten columns of the hit area: for X 10 and width 40, x from 42 to 51.
    if (button.Style & TBB_SPLIT)
        return x > button.X + button.Width - 9 && x < button.X + button.Width + 2;
    return FALSE;
}

static unsigned long Rgb(unsigned r, unsigned g, unsigned b) {
    return (unsigned long)(r & 0xFF) | ((unsigned long)(g & 0xFF) << 8) | ((unsigned long)(b & 0xFF) << 16);
}
static unsigned R(unsigned long c) { return c & 0xFF; }
static unsigned G(unsigned long c) { return (c >> 8) & 0xFF; }
static unsigned B(unsigned long c) { return (c >> 16) & 0xFF; }

unsigned long ToolbarLightColour(unsigned long back, int gradientstyle) {
    if (!gradientstyle)
        return back & 0xFFFFFF;
    return Rgb(R(back) + (255 - R(back)) / 2, G(back) + (255 - G(back)) / 2, B(back) + (255 - B(back)) / 2);
}

unsigned long ToolbarCheckedColour(unsigned long back) {
    // With 256 instead of 255 a channel still cannot overflow: 192 gives 192 + 25 = 217, and 255
    // adds 2 / 5 = 0.
    return Rgb(R(back) + (256 - R(back)) * 2 / 5, G(back) + (256 - G(back)) * 2 / 5,
               B(back) + (256 - B(back)) * 2 / 5);
}

unsigned long ToolbarGreyPixel(unsigned long colour) {
    // White gives 76 + 150 + 28 = 254, level 7, and 7 * 3104 / 223 + 128 = 225. Multiplying before
    // dividing keeps the steps between levels even.
    unsigned lum = R(colour) * 76 / 255 + G(colour) * 150 / 255 + B(colour) * 28 / 255;
    unsigned grey = (lum / 32) * 3104 / 223 + 128;
    return Rgb(grey, grey, grey);
}

// 0 and 255 stay as they are; the middle sinks, for example 128 to 101.
static unsigned Darken(unsigned c) { return (unsigned)(255.0 * pow(c / 255.0, 4.0 / 3.0)); }

unsigned long ToolbarDarkPixel(unsigned long colour) {
    return Rgb(Darken(R(colour)), Darken(G(colour)), Darken(B(colour)));
}

unsigned long ToolbarAverageColour(unsigned long a, unsigned long b) {
    return Rgb((R(a) + R(b)) / 2, (G(a) + G(b)) / 2, (B(a) + B(b)) / 2);
}

// The second colour weighs double, so the order of the arguments matters: 30 and 60 give 50, 60
// and 30 give 40.
unsigned long ToolbarThirdColour(unsigned long a, unsigned long b) {
    return Rgb((R(a) + 2 * R(b)) / 3, (G(a) + 2 * G(b)) / 3, (B(a) + 2 * B(b)) / 3);
}

void MenuItemParts(const WSTRING &text, WSTRING &label, WSTRING &shortcut) {
    label = WSTRING(u"");
    shortcut = WSTRING(u"");
    int n = text.Length();
    const UNICHAR *u = text.Units();
    BOOL after = FALSE;
    for (int i = 0; i < n; i++) {
        // Only the first tab separates; a later one is kept as part of the shortcut.
        if (u[i] == u'\t' && !after) {
            after = TRUE;
            continue;
        }
        if (u[i] == u'&')
            continue;
        (after ? shortcut : label).AppendChar(u[i]);
    }
}

int MenuItemWidth(int labelwidth, BOOL hasshortcut, int shortcutwidth) {
    return labelwidth + (hasshortcut ? 16 + shortcutwidth : 0) + 39;
}

int MenuItemHeight(int labelheight) { return labelheight + 3 < 19 ? 19 : labelheight + 3; }

WSTRING ToolbarTooltipText(const WSTRING &text) {
    WSTRING out(u"");
    int n = text.Length();
    const UNICHAR *u = text.Units();
    BOOL tab = FALSE;
    for (int i = 0; i < n; i++) {
        if (u[i] == u'\t') {
            // "Open\tCtrl+O" becomes "Open  (Ctrl+O)". The bracket is closed once after the loop,
            // however many tabs there were.
            out.Append(u"  (");
            tab = TRUE;
        } else {
            out.AppendChar(u[i]);
        }
    }
    if (tab)
        out.AppendChar(u')');
    return out;
}
