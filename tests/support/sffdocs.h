// SFF documents for the fax tests, written here byte by byte from the SFF
// layout and the modified Huffman codes of T.4 (none of the library's image
// code): a document header, per page a page header and its lines, the end
// mark.
#pragma once

#include <string>
#include <vector>

namespace sffdocs {

typedef std::vector<unsigned char> Bytes;

// One line of 1728 pixels, coded: all white (white 1728 + white 0), all
// black (white 0 + black 1728 + black 0), and the record that skips n white
// lines (216 + n, n from 1 to 37).
inline void WhiteLine(Bytes &b) { b.insert(b.end(), {0x03, 0xB2, 0x59, 0x01}); }
inline void BlackLine(Bytes &b) { b.insert(b.end(), {0x04, 0xAC, 0xC0, 0x14, 0x76}); }
inline void SkipWhite(Bytes &b, int n) { b.push_back((unsigned char)(216 + n)); }

// A page header: normal or fine resolution, 1728 pixels, the number of
// lines; last marks the last page.
inline void PageHeader(Bytes &b, int fine, int lines, bool last) {
    b.insert(b.end(), {0xFE, 0x10, (unsigned char)(fine ? 1 : 0), 0, 0, 0, 0xC0, 0x06, (unsigned char)lines,
                       (unsigned char)(lines >> 8), 0, 0, 0, 0, (unsigned char)(last ? 1 : 0), 0, 0, 0});
}

inline Bytes Header(int pages) {
    return Bytes{'S', 'f', 'f', 'f', 1, 0, 0, 0, (unsigned char)pages, 0, 0x14, 0, 0x14, 0, 0, 0, 0, 0, 0, 0};
}

// A fax of pages pages: page k carries k + 1 bars of black lines between
// runs of white ones, so that every page differs; each page codes about
// (lines) lines.
inline Bytes Fax(int pages, int bars = 8, int fine = 0) {
    Bytes b = Header(pages);
    for (int p = 0; p < pages; p++) {
        int lines = 0;
        Bytes body;
        for (int bar = 0; bar < bars + p; bar++) {
            for (int i = 0; i < 6; i++, lines++)
                WhiteLine(body);
            for (int i = 0; i < 3 + bar % 4; i++, lines++)
                BlackLine(body);
            SkipWhite(body, 12);
            lines += 12;
        }
        PageHeader(b, fine, lines, p == pages - 1);
        b.insert(b.end(), body.begin(), body.end());
    }
    b.push_back(0xFE);
    b.push_back(0x00);
    return b;
}

// An SFF whose one page no decoder can take: a line of 65535 pixels.
inline Bytes TooWide() {
    Bytes b = Header(1);
    b.insert(b.end(), {0xFE, 0x10, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    for (int i = 0; i < 40; i++)
        BlackLine(b);
    b.push_back(0xFE);
    b.push_back(0x00);
    return b;
}

inline std::string Str(const Bytes &b) { return std::string(b.begin(), b.end()); }

}  // namespace sffdocs
