// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests: test data paths, reference decoders run as separate programs,
// and pixel comparison.
#pragma once

#include "imaging/bitmap.h"
#include "imaging/image_source.h"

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
    int channels = 3;            ///< 1 (grey), 3 (RGB)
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

/// Bytes in memory served as an ImageSource that counts what was read and how far, so a test
/// can show that reading a header leaves the pixel data alone.
class CountingSource : public imaging::ImageSource {
public:
    explicit CountingSource(std::span<const uint8_t> data) : m_inner(data) { }
    uint64_t size() const override { return m_inner.size(); }
    size_t readAt(uint64_t offset, std::span<uint8_t> dst) override
    {
        const size_t n = m_inner.readAt(offset, dst);
        m_bytesRead += n;
        if (n > 0 && offset + n > m_furthest)
            m_furthest = offset + n;
        return n;
    }
    uint64_t bytesRead() const { return m_bytesRead; }
    /// The end of the furthest byte range read.
    uint64_t furthestByte() const { return m_furthest; }

private:
    imaging::MemorySource m_inner;
    uint64_t m_bytesRead = 0;
    uint64_t m_furthest = 0;
};

/// FNV-1a over the fourth byte (alpha) of every pixel of a 32-bit bitmap.
uint64_t alphaChecksum(const imaging::PLBmp& bmp);

} // namespace testsupport
