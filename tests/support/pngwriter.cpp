/*
 * Encodes RGB rows to PNG bytes in memory, with saving to disk as a separate step on top.
 * EncodePng drops the padding between rows, compresses them and appends signature, header, data
 * and end chunks to one vector. An empty vector is its only sign of failure, and WritePng checks
 * for it before opening, and so truncating, the file.
 */
#include "pngwriter.h"

#include <stdio.h>
#include <string.h>

#include <zlib.h>

namespace {

// Shifting gives big-endian order on any host: 258 becomes 0, 0, 1, 2.
void PutBE32(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back((uint8_t)(v >> 24));
    out.push_back((uint8_t)(v >> 16));
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

// Length, type, data and the CRC over type and data.
void PutChunk(std::vector<uint8_t> &out, const char *type, const uint8_t *data, size_t size) {
    PutBE32(out, (uint32_t)size);
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    // IEND passes NULL with size 0; its CRC then covers just the four type bytes.
    if (size)
        out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + start, (uInt)(out.size() - start));
    PutBE32(out, (uint32_t)crc);
}

} // namespace

std::vector<uint8_t> EncodePng(const uint8_t *rgb, int width, int height, int stride) {
    std::vector<uint8_t> png;
    // A stride above width * 3 is padding: 5 pixels need 15 bytes, so with stride 16 one byte per
    // row is skipped.
    if (!rgb || width <= 0 || height <= 0 || stride < width * 3)
        return png;
    // Each row: filter type 0 (none), then the pixels.
    std::vector<uint8_t> raw;
    raw.reserve((size_t)height * ((size_t)width * 3 + 1));
    for (int y = 0; y < height; y++) {
        raw.push_back(0);
        const uint8_t *row = rgb + (size_t)y * (size_t)stride;
        raw.insert(raw.end(), row, row + (size_t)width * 3);
    }
    uLongf packedsize = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(packedsize);
    if (compress2(packed.data(), &packedsize, raw.data(), (uLong)raw.size(), Z_BEST_COMPRESSION) != Z_OK)
        return png;

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.insert(png.end(), signature, signature + 8);
    uint8_t header[13];
    header[0] = (uint8_t)(width >> 24);
    header[1] = (uint8_t)(width >> 16);
    header[2] = (uint8_t)(width >> 8);
    header[3] = (uint8_t)width;
    header[4] = (uint8_t)(height >> 24);
    header[5] = (uint8_t)(height >> 16);
    header[6] = (uint8_t)(height >> 8);
    header[7] = (uint8_t)height;
    header[8] = 8;    // bits per sample
    header[9] = 2;    // colour type: RGB
    header[10] = 0;   // deflate
    header[11] = 0;   // adaptive filtering
    header[12] = 0;   // no interlace
    PutChunk(png, "IHDR", header, sizeof(header));
    // The vector keeps its worst-case size, so the length must come from packedsize, which
    // compress2 set to the bytes produced.
    PutChunk(png, "IDAT", packed.data(), packedsize);
    PutChunk(png, "IEND", NULL, 0);
    return png;
}

bool WritePng(const std::string &path, const uint8_t *rgb, int width, int height, int stride) {
    std::vector<uint8_t> png = EncodePng(rgb, width, height, stride);
    if (png.empty())
        return false;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // Closing flushes buffered data and can fail too, so both results count; fclose stands first
    // to run even after a short write.
    ok = fclose(f) == 0 && ok;
    return ok;
}
