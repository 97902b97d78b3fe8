// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests: test data paths, reference decoders run as separate programs,
// and pixel comparison.
#pragma once

#include "imaging/bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

/// Absolute path of a file under tests/data.
std::string dataPath(const std::string& relative);
std::vector<uint8_t> readFile(const std::string& path);

/// An RGB(A) picture as an independent decoder delivers it.
struct RgbImage {
    int width = 0;
    int height = 0;
    int channels = 3; ///< 1 (grey), 3 (RGB)
    std::vector<uint8_t> pixels; ///< row by row, top row first
};

/// Parses binary PGM or PPM (P5/P6, maxval 255 or 65535, reduced to 8 bits by >> 8).
RgbImage parsePnm(const std::vector<uint8_t>& bytes);

/// Runs a shell command (for example "djpeg -dct float -pnm 'file'") and parses its standard
/// output as PNM. Throws std::runtime_error when the command fails.
RgbImage runPnmCommand(const std::string& command);

/// Single-quotes a path for the shell.
std::string shellQuote(const std::string& text);

/// The largest absolute difference of any colour channel between `bmp` (32-bit) and `ref`;
/// -1 when the sizes differ.
int maxChannelDifference(const imaging::PLBmp& bmp, const RgbImage& ref);

/// FNV-1a over the blue, green, red bytes of every pixel (the fourth byte is left out).
uint64_t pixelChecksum(const imaging::PLBmp& bmp);

} // namespace testsupport
