// Font descriptions from the settings: any text is read without reading past
// its end, the 8-bit and UTF-16 readings agree, the face is the rest after
// the first ".", and a description written from the reading reads back the
// same (for a face without "." and a size the writer keeps).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzhooks.h"
#include "merrow/base/fontdescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size);
    text = text.substr(0, strlen(text.c_str()));
    FONTDESCRIPTIONPARTS parts;
    ParseFontDescription(text.c_str(), &parts);
    if (parts.FaceStart < 0 || (size_t)parts.FaceStart > text.size())
        __builtin_trap();
    size_t dot = text.find('.');
    if (dot != std::string::npos && (size_t)parts.FaceStart != dot + 1)
        __builtin_trap();
    if (dot == std::string::npos && (size_t)parts.FaceStart != text.size())
        __builtin_trap();

    std::vector<UNICHAR> wide;
    for (unsigned char c : text)
        wide.push_back((UNICHAR)c);
    wide.push_back(0);
    FONTDESCRIPTIONPARTS w;
    ParseFontDescriptionWide(wide.data(), &w);
    if (memcmp(&w, &parts, sizeof(w)) != 0)
        __builtin_trap();

    // Written at 72 dots per inch the size is the height itself.
    const char *face = text.c_str() + parts.FaceStart;
    if (parts.Points >= 0 && !strchr(face, '.')) {
        STRING again = FontDescriptionFromFields(-parts.Points, 72, parts.Bold ? 700 : 400, parts.Italic,
                                                 parts.Fixed ? 0x30 : 0, face);
        FONTDESCRIPTIONPARTS back;
        ParseFontDescription(again.Buffer, &back);
        if (back.Points != parts.Points || back.Bold != parts.Bold || back.Italic != parts.Italic ||
            back.Fixed != parts.Fixed || strcmp(again.Buffer + back.FaceStart, face) != 0)
            __builtin_trap();
    }
    IsHelvFace(face, 1);
    FontMulDiv(parts.Points, 96, 72);
    return 0;
}
