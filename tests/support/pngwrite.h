// PNG files for the screenshots that GUI tests leave in the build tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondeltest {

// Writes an 8-bit RGB image (rows top to bottom, 3 bytes a pixel) as a PNG
// file; false when the file cannot be written.
bool WritePng(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb);

} // namespace ondeltest
