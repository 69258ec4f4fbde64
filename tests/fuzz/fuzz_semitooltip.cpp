// Caller popup texts, which come from the address book and from a network
// server: any text is split, parsed, measured and drawn without reading past
// it. The table never holds more than its 32 buttons, each inside the
// picture's lines, every drawn text is a piece of the text, and measuring
// and drawing agree on the size. The first line also goes through the
// font descriptions' bold and small forms, which must keep the face and
// read back bold and at 9/10 of the size.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/window/semitooltiplayout.h"
#include "merrow/base/fontdescription.h"
#include "fuzzhooks.h"

namespace {

class FUZZCANVAS : public SEMITOOLTIPCANVAS {
public:
    const std::string *Whole = nullptr;
    int Font = 0;
    int Gradient = 1;
    int Texts = 0;

    void SelectFont(int font) override {
        if (font < 0 || font >= SEMITOOLTIP_FONTS)
            __builtin_trap();
        Font = font;
    }
    void MeasureText(const char *text, int length, int *width, int *height) override {
        if (length <= 0 || (int)strnlen(text, (size_t)length) != length)
            __builtin_trap();
        *width = (5 + Font) * length;
        *height = Font >= SEMITOOLTIP_FONT_SMALL ? 11 : 13;
    }
    void DrawText(int, int, const char *text, int length, unsigned long) override {
        if (length <= 0 || Whole->find(std::string(text, (size_t)length)) == std::string::npos)
            __builtin_trap();
        Texts++;
    }
    void FillBox(int, int, int, int, unsigned long) override {}
    void OutlineBox(int left, int top, int right, int bottom, unsigned long, long) override {
        if (right < left || bottom < top)
            __builtin_trap();
    }
    int CanGradient() override { return Gradient; }
    void GradientLine(int, int, int, const unsigned long colours[9]) override {
        for (int k = 0; k <= 8; k++)
            if (colours[k] > 0xFFFFFF)
                __builtin_trap();
    }
    void GradientTriangle(int, int, unsigned long, int, int, unsigned long, int, int, unsigned long) override {}
    void PlainLine(int, int, int, unsigned long) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    std::string input((const char *)data, size);
    input = input.substr(0, strlen(input.c_str()));
    std::string text = SemitooltipReplaceSizeCharacters(input.c_str());

    FUZZCANVAS canvas;
    canvas.Whole = &text;
    canvas.Gradient = size & 1;
    SEMITOOLTIPSTATE state;
    SemitooltipInitState(&state, 0x000000, 0xE0FFFF, 6, 4);
    int width = 0, height = 0;
    SemitooltipMeasure(canvas, state, text, &width, &height);
    if (width < 0 || height <= 0 || state.ButtonCount != 0)
        __builtin_trap();
    SemitooltipPaint(canvas, state, text, width + 12, height + 8);
    if (state.ButtonCount < 0 || state.ButtonCount > SEMITOOLTIP_MAXBUTTONS)
        __builtin_trap();
    int top = state.VerticalMargin - 2, bottom = top + height;
    for (int i = 0; i < state.ButtonCount; i++) {
        const SEMITOOLTIPBUTTON &b = state.Buttons[i];
        if (b.Top < top || b.Bottom > bottom || b.Left < state.HorizontalMargin ||
            b.Right > state.HorizontalMargin + width)
            __builtin_trap();
        if (SemitooltipButtonAt(state, b.Left, b.Top) < 0)
            __builtin_trap();
    }
    // A second paint, blinking, leaves the table and draws no text.
    int count = state.ButtonCount;
    canvas.Texts = 0;
    state.BlinkCount = 1;
    SemitooltipPaint(canvas, state, text, width + 12, height + 8);
    if (state.ButtonCount != count || canvas.Texts != 0)
        __builtin_trap();

    // The bold form says bold at the same size, the small one has 9/10 of
    // the size; both keep the face.
    std::string first = input.substr(0, input.find('\n'));
    STRING bold = SemitooltipBoldDescription(first.c_str());
    STRING small = SemitooltipSmallDescription(first.c_str());
    if (!bold.Buffer || !small.Buffer || (int)strlen(bold.Buffer) < (int)first.size())
        __builtin_trap();
    FONTDESCRIPTIONPARTS given, bolder, smaller;
    ParseFontDescription(first.c_str(), &given);
    ParseFontDescription(bold.Buffer, &bolder);
    ParseFontDescription(small.Buffer, &smaller);
    if (!bolder.Bold || bolder.Points != given.Points || smaller.Points != (int)((long long)given.Points * 9 / 10))
        __builtin_trap();
    if (strcmp(first.c_str() + given.FaceStart, bold.Buffer + bolder.FaceStart) != 0 ||
        strcmp(first.c_str() + given.FaceStart, small.Buffer + smaller.FaceStart) != 0)
        __builtin_trap();
    return 0;
}
