// Font descriptions from LOGFONTA images.
#include "app/core/fontdesc.h"

#include "merrow/base/fontdescription.h"

namespace {

// Reads the fields of a stored font image byte by byte, so neither the machine's byte order nor
// alignment matters, and passes them to the library's description writer. A separate function
// swaps the size at the front of a finished description.
int ReadInt32(const unsigned char *p) {
    unsigned int v = (unsigned int)p[0] | ((unsigned int)p[1] << 8) | ((unsigned int)p[2] << 16) |
                     ((unsigned int)p[3] << 24);
    return (int)v;
}

} // namespace

STRING FontDescriptionFromLogfontImage(const STRING &image, int dpiy) {
    STRING result;
    if (!image.Buffer || image.StrLen != LOGFONTA_IMAGESIZE)
        return result;
    const unsigned char *p = (const unsigned char *)image.Buffer;
    if (dpiy <= 0)
        dpiy = 96;
    int facelen = 0;
    // A face name that fills all 32 bytes has no closing zero; the limit ends the scan at byte 60,
    // the end of the image.
    while (facelen < 32 && p[28 + facelen])
        facelen++;
    STRING face;
    face.Make(facelen, (const char *)p + 28);
    face.EnsureBuffer();
    return FontDescriptionFromFields(ReadInt32(p), dpiy, ReadInt32(p + 16), p[20], p[27], face.Buffer);
}

STRING FontDescriptionWithSize(const STRING &description, int points) {
    const char *rest = description.Buffer ? description.Buffer : "";
    while (*rest >= '0' && *rest <= '9')
        rest++;
    STRING result;
    result.Printf("%d%s", points, rest);
    return result;
}
