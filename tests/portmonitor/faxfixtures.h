// Fixtures of the port monitor's tests, written here from the page layout
// and the token grammar (none of the library's code): raster rows, the
// tokens that carry them, and the page BMPs that a job's pages stand for.
#pragma once

#include <string>
#include <vector>

namespace faxfixtures {

typedef std::vector<unsigned char> Bytes;

// Row k: 216 bytes of a pattern of its own, never blank.
inline Bytes Row(int k) {
    Bytes row(216);
    for (int i = 0; i < 216; i++)
        row[i] = (unsigned char)((k * 37 + i * 11 + 1) | (i == 0 ? 1 : 0));
    return row;
}
inline Bytes Blank() { return Bytes(216, 0); }
inline std::vector<Bytes> BlankRows(int n) { return std::vector<Bytes>((size_t)n, Blank()); }
// Rows by number; -1 is a blank row.
inline std::vector<Bytes> Rows(std::initializer_list<int> ks) {
    std::vector<Bytes> rows;
    for (int k : ks)
        rows.push_back(k < 0 ? Blank() : Row(k));
    return rows;
}

// A raster row token: "[BLOCK 216]" and the row's bytes.
inline std::string Block(const Bytes &row) { return std::string("[BLOCK 216]") + std::string(row.begin(), row.end()); }

// One expected page: the collected rows in order, at a resolution.
struct PAGE {
    int Fine;
    std::vector<Bytes> Rows;
};

inline void Put16(Bytes &b, size_t at, unsigned v) {
    b[at] = (unsigned char)v;
    b[at + 1] = (unsigned char)(v >> 8);
}
inline void Put32(Bytes &b, size_t at, unsigned v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

// The page BMPs the pages stand for: 62-byte header (bfSize, bfReserved1 the
// resolution, width 1728, positive height, one bit, white and black), then
// the rows from the last collected to the first, each twice at normal
// resolution.
inline Bytes Document(const std::vector<PAGE> &pages) {
    Bytes out;
    for (const PAGE &p : pages) {
        int copies = p.Fine ? 1 : 2;
        unsigned height = (unsigned)(p.Rows.size() * copies);
        Bytes head(62, 0);
        head[0] = 'B';
        head[1] = 'M';
        Put32(head, 2, 62 + height * 216);
        Put16(head, 6, p.Fine ? 1 : 0);
        Put32(head, 10, 62);
        Put32(head, 14, 40);
        Put32(head, 18, 1728);
        Put32(head, 22, height);
        Put16(head, 26, 1);
        Put16(head, 28, 1);
        head[54] = head[55] = head[56] = 255;
        out.insert(out.end(), head.begin(), head.end());
        for (size_t i = p.Rows.size(); i-- > 0;)
            for (int c = 0; c < copies; c++)
                out.insert(out.end(), p.Rows[i].begin(), p.Rows[i].end());
    }
    return out;
}

// A job of the pages as the fax printer driver writes it.
inline std::string Job(const std::vector<PAGE> &pages) {
    std::string job = "[BEGINDOC][PORTRAIT]";
    int fine = !pages.empty() && pages[0].Fine;
    job += fine ? "[HIGHRES]" : "[LOWRES]";
    for (const PAGE &p : pages) {
        job += "[BEGINPAGE]";
        for (const Bytes &row : p.Rows)
            job += Block(row);
        job += "[ENDPAGE]";
    }
    return job + "[ENDDOC]";
}

} // namespace faxfixtures
