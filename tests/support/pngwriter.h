// A small PNG encoder for the tests' screenshots: 8-bit RGB, no interlace,
// one IDAT chunk compressed by zlib. Platform-neutral.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// The PNG file of an image of width x height pixels whose rows (top first,
// stride bytes apart) hold 3 bytes per pixel in the order R, G, B. Empty when
// the image is empty or zlib fails.
std::vector<uint8_t> EncodePng(const uint8_t *rgb, int width, int height, int stride);

// EncodePng written to the file; false when it can't be written.
bool WritePng(const std::string &path, const uint8_t *rgb, int width, int height, int stride);
