// Font descriptions from LOGFONTA images.
#include "app/fontdesc.h"

namespace {

// Builds a short font description from the raw bytes of a LOGFONTA. Numbers are assembled byte by
// byte in little-endian order, so neither alignment nor the system's struct is needed.
int ReadInt32(const unsigned char *p) {
    unsigned int v = (unsigned int)p[0] | ((unsigned int)p[1] << 8) | ((unsigned int)p[2] << 16) |
                     ((unsigned int)p[3] << 24);
    return (int)v;
}

// a * b / c rounded half away from zero, as the system's MulDiv.
long long MulDivRounded(long long a, long long b, long long c) {
    long long p = a * b;
    bool negative = (p < 0) != (c < 0);
    long long ap = p < 0 ? -p : p, ac = c < 0 ? -c : c;
    long long q = (ap + ac / 2) / ac;
    return negative ? -q : q;
}

} // namespace

STRING FontDescriptionFromLogfontImage(const STRING &image, int dpiy) {
    STRING result;
    if (!image.Buffer || image.StrLen != LOGFONTA_IMAGESIZE)
        return result;
    const unsigned char *p = (const unsigned char *)image.Buffer;
    if (dpiy <= 0)
        dpiy = 96;
    // Converts the height from pixels to points; the sign is dropped afterwards. Height -13 at 96
    // dpi: (936 + 48) / 96 = 10, so size 10.
    long long size = MulDivRounded(ReadInt32(p), 72, dpiy);
    if (size < 0)
        size = -size;
    int weight = ReadInt32(p + 16);
    int italic = p[20];
    int pitchandfamily = p[27];
    int facelen = 0;
    // The limit of 32 covers a face name that fills its field without a terminator.
    while (facelen < 32 && p[28 + facelen])
        facelen++;
    STRING face;
    face.Make(facelen, (const char *)p + 28);
    face.EnsureBuffer();
    result.Printf("%lld%s%s%s.%s", size, weight >= 700 ? "B" : "", italic ? "I" : "", (pitchandfamily & 0x30) ? "F" : "",
                  face.Buffer);
    return result;
}
