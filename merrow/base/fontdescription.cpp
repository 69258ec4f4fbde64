// Font descriptions: reading and writing the text.
#include "merrow/base/fontdescription.h"

#include <limits.h>
#include <string.h>

namespace {

// Turns font descriptions into their parts and a font's fields back into a description, with face
// comparison and rounded scaling beside it. The 8-bit and UTF-16 readers share one template, so
// both follow the same rules. No state is kept between calls; the writer gets its point size from
// FontMulDiv and drops the sign.
const int kMaxPoints = INT_MAX;

template <class CHAR>
void Parse(const CHAR *text, FONTDESCRIPTIONPARTS *parts) {
    memset(parts, 0, sizeof(*parts));
    if (!text)
        return;
    int i = 0;
    while (text[i] == ' ' || text[i] == '\t')
        i++;
    int negative = 0;
    if (text[i] == '-' || text[i] == '+')
        negative = text[i++] == '-';
    long long value = 0;
    while (text[i] >= '0' && text[i] <= '9') {
        // Digits stop adding up once the limit is reached, so a long row of digits cannot overflow
        // the 64-bit value; the clamp below then brings it back to int range.
        if (value < kMaxPoints)
            value = value * 10 + (text[i] - '0');
        i++;
    }
    if (value > kMaxPoints)
        value = kMaxPoints;
    parts->Points = (int)(negative ? -value : value);
    // The letters count only before the first ".".
    int dot = -1;
    // Starts again at index 0, so letters count before, between or after the digits: "B12.Arial"
    // is as bold as "12B.Arial".
    for (i = 0; text[i]; i++) {
        CHAR c = text[i];
        if (c == '.') {
            dot = i;
            break;
        }
        if (c == 'B' || c == 'b')
            parts->Bold = 1;
        else if (c == 'I' || c == 'i')
            parts->Italic = 1;
        else if (c == 'F' || c == 'f')
            parts->Fixed = 1;
    }
    parts->FaceStart = dot >= 0 ? dot + 1 : i;
}

int LowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

} // namespace

void ParseFontDescription(const char *text, FONTDESCRIPTIONPARTS *parts) { Parse(text, parts); }

void ParseFontDescriptionWide(const UNICHAR *text, FONTDESCRIPTIONPARTS *parts) { Parse(text, parts); }

int IsHelvFace(const char *face, int anycase) {
    static const char kHelv[] = "Helv";
    if (!face)
        return 0;
    for (int i = 0;; i++) {
        int a = (unsigned char)face[i], b = (unsigned char)kHelv[i];
        if (anycase) {
            a = LowerAscii(a);
            b = LowerAscii(b);
        }
        if (a != b)
            return 0;
        if (!a)
            return 1;
    }
}

int IsHelvFaceWide(const UNICHAR *face) {
    static const char kHelv[] = "Helv";
    if (!face)
        return 0;
    for (int i = 0;; i++) {
        if (face[i] != (UNICHAR)(unsigned char)kHelv[i])
            return 0;
        if (!face[i])
            return 1;
    }
}

int FontMulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    long long p = (long long)a * b;
    bool negative = (p < 0) != (c < 0);
    // Works on magnitudes so that halves round away from zero on both sides: -7 * 1 / 2 gives (7 +
    // 1) / 2 = 4, returned as -4.
    unsigned long long ap = p < 0 ? (unsigned long long)(-(p + 1)) + 1 : (unsigned long long)p;
    unsigned long long ac = c < 0 ? (unsigned long long)(-(long long)c) : (unsigned long long)c;
    unsigned long long q = (ap + ac / 2) / ac;
    // A negative result may reach 2147483648, one more than a positive one, because int goes down
    // that far.
    if (q > (unsigned long long)INT_MAX + (negative ? 1 : 0))
        return -1;
    return negative ? (int)(-(long long)q) : (int)q;
}

STRING FontDescriptionFromFields(int height, int dpiy, int weight, int italic, int pitchandfamily,
                                 const char *face) {
    // For height -16 at 96 dpi, -16 * 72 / 96 = -12, so the size is 12; with weight 700 the text
    // starts "12B.".
    long long size = FontMulDiv(height, 72, dpiy);
    if (size < 0)
        size = -size;
    STRING result;
    result.Printf("%lld%s%s%s.%s", size, weight >= 700 ? "B" : "", italic ? "I" : "",
                  (pitchandfamily & 0x30) ? "F" : "", face ? face : "");
    return result;
}
