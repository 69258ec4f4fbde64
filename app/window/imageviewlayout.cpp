// The fax viewer's arithmetic without a window.
#include "app/window/imageviewlayout.h"

namespace {

// Each function here works from its arguments alone and keeps no state, so they may be called in
// any order. In use, ImageViewDisplaySize comes first, and its width or height feeds the scroll
// bar, position, shadow and zoom functions. Positions run from 0 to ImageViewMaxPosition, and both
// ways of scrolling end in ImageViewClampPosition. Sums and products are formed in long long and
// brought back to int at the end, mostly through this helper, which turns negative values into 0
// and too large ones into 0x7FFFFFFF.
int AtLeastZero(long long v) { return v < 0 ? 0 : v > 0x7FFFFFFF ? 0x7FFFFFFF : (int)v; }

// The part of a size that a proportion gives: size x numerator /
// denominator, 0 for a denominator of 0.
int Proportional(int size, int numerator, int denominator) {
    if (denominator <= 0 || numerator <= 0)
        return 0;
    // The product is widened before the division: 50000 x 50000 would already overflow an int.
    return AtLeastZero((long long)size * numerator / denominator);
}

} // namespace

IMAGEVIEWSIZE ImageViewDisplaySize(int mode, int pagewidth, int pageheight, int clientwidth, int clientheight) {
    IMAGEVIEWSIZE d = {0, 0};
    switch (mode) {
    case IMAGEVIEW_MODE_ACTUAL:
        d.Width = AtLeastZero(pagewidth);
        d.Height = AtLeastZero(pageheight);
        break;
    case IMAGEVIEW_MODE_HALF:
        d.Width = AtLeastZero(pagewidth / 2);
        d.Height = AtLeastZero(pageheight / 2);
        break;
    case IMAGEVIEW_MODE_PAGE:
        // The height is settled first and the width follows from it: a page of 1728 by 2200 in a
        // client height of 1160 gives 1100 high and 1100 x 1728 / 2200 = 864 wide.
        d.Height = AtLeastZero((long long)clientheight - IMAGEVIEW_MARGIN);
        d.Width = Proportional(d.Height, pagewidth, pageheight);
        break;
    case IMAGEVIEW_MODE_WIDTH:
        d.Width = AtLeastZero((long long)clientwidth - IMAGEVIEW_MARGIN);
        d.Height = Proportional(d.Width, pageheight, pagewidth);
        break;
    default:
        break;
    }
    return d;
}

int ImageViewMaxPosition(int display, int client) {
    return AtLeastZero((long long)display + IMAGEVIEW_MARGIN - client);
}

int ImageViewClampPosition(int position, int display, int client) {
    if (position < 0)
        position = 0;
    int max = ImageViewMaxPosition(display, client);
    // The maximum is at least 0, so the result is never negative, even when the page fits.
    return position < max ? position : max;
}

IMAGEVIEWAXIS ImageViewAxis(int display, int client, int position) {
    IMAGEVIEWAXIS a;
    // A Windows scroll bar reaches at most Max - Page + 1. Display 1100 and client 800 give 1159 -
    // 800 + 1 = 360, the same as ImageViewMaxPosition.
    a.Max = AtLeastZero((long long)display + IMAGEVIEW_MARGIN - 1);
    a.Page = AtLeastZero(client);
    a.Position = ImageViewClampPosition(position, display, client);
    return a;
}

int ImageViewFits(int display, int client) { return (long long)display + IMAGEVIEW_MARGIN <= client; }

namespace {

int PageStart(int display, int client, int position, int centred) {
    if (centred)
        return (int)(((long long)client - display) / 2);
    // At position 0 half the margin shows before the page. At the last position the other half
    // shows behind it: display 1100, client 800, position 360 gives a start of -330 and an end of
    // 770.
    return IMAGEVIEW_MARGIN / 2 - position;
}

} // namespace

IMAGEVIEWRECT ImageViewPageRect(int mode, IMAGEVIEWSIZE display, int clientwidth, int clientheight, int hposition,
                                int vposition) {
    IMAGEVIEWRECT r;
    int hcentred = mode == IMAGEVIEW_MODE_WIDTH || ImageViewFits(display.Width, clientwidth);
    int vcentred = mode == IMAGEVIEW_MODE_PAGE || ImageViewFits(display.Height, clientheight);
    r.Left = PageStart(display.Width, clientwidth, hposition, hcentred);
    r.Top = PageStart(display.Height, clientheight, vposition, vcentred);
    r.Right = r.Left + display.Width;
    r.Bottom = r.Top + display.Height;
    return r;
}

int ImageViewShadow(int displaywidth, int pagewidth) {
    int s = Proportional(displaywidth, 16, pagewidth);
    return s < 3 ? 3 : s;
}

int ImageViewPercent(int displaywidth, int pagewidth) { return Proportional(displaywidth, 100, pagewidth); }

int ImageViewScroll(IMAGEVIEWSCROLL how, int position, int display, int client, int thumb) {
    long long p = position;
    switch (how) {
    case IMAGEVIEW_LINEBACK: p -= client / 4; break;
    case IMAGEVIEW_LINEFORWARD: p += client / 4; break;
    case IMAGEVIEW_PAGEBACK: p -= client; break;
    case IMAGEVIEW_PAGEFORWARD: p += client; break;
    case IMAGEVIEW_TOP: p = 0; break;
    case IMAGEVIEW_BOTTOM: p = ImageViewMaxPosition(display, client); break;
    case IMAGEVIEW_THUMB: p = thumb; break;
    }
    // Held to the int range before the cast, as position plus client can exceed an int.
    if (p < 0)
        p = 0;
    if (p > 0x7FFFFFFF)
        p = 0x7FFFFFFF;
    return ImageViewClampPosition((int)p, display, client);
}

int ImageViewWheel(int position, int steps, int display, int clientheight) {
    // Client height 400 makes a step 100, so two steps up from position 250 give 50.
    long long p = (long long)position - (long long)steps * (clientheight / 4);
    if (p < 0)
        p = 0;
    if (p > 0x7FFFFFFF)
        p = 0x7FFFFFFF;
    return ImageViewClampPosition((int)p, display, clientheight);
}

STRING ImageViewPageText(const STRING &pattern, int page, int count) {
    STRING text(pattern);
    text.EnsureBuffer();
    STRING current, total;
    current.Printf("%d", count > 0 ? page + 1 : 0);
    total.Printf("%d", count > 0 ? count : 0);
    text.Replace("$CURRENT", current.Buffer, TRUE);
    text.Replace("$TOTAL", total.Buffer, TRUE);
    return text;
}

STRING ImageViewZoomText(const STRING &pattern, int percent) {
    STRING text(pattern);
    text.EnsureBuffer();
    STRING value;
    value.Printf("%d", percent);
    text.Replace("$PERCENT", value.Buffer, TRUE);
    return text;
}

int ImageViewStoredMode(const unsigned char *value, int size) {
    if (!value || size != 4)
        return IMAGEVIEW_MODE_DEFAULT;
    unsigned long v = (unsigned long)value[0] | ((unsigned long)value[1] << 8) | ((unsigned long)value[2] << 16) |
                      ((unsigned long)value[3] << 24);
    // Since v is unsigned, bytes with the top bit set count as large numbers and fail here too.
    if (v < IMAGEVIEW_MODE_ACTUAL || v > IMAGEVIEW_MODE_WIDTH)
        return IMAGEVIEW_MODE_DEFAULT;
    return (int)v;
}

void ImageViewModeBytes(int mode, unsigned char value[4]) {
    // Shifting fixes the byte order on every machine: mode 3 is stored as 3, 0, 0, 0, which
    // ImageViewStoredMode reads back.
    unsigned long v = (unsigned long)mode;
    value[0] = (unsigned char)v;
    value[1] = (unsigned char)(v >> 8);
    value[2] = (unsigned char)(v >> 16);
    value[3] = (unsigned char)(v >> 24);
}
