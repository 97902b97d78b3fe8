// SPDX-License-Identifier: GPL-3.0-or-later
// Checks and conversions shared by the decoders that parse their format themselves (BMP, PCX,
// PNM, TGA): size limits, the plausibility of declared sizes, sample scaling and resolution.
#pragma once

#include "imaging/bitmap.h"
#include "imaging/decode_limits.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace imaging {

/// Widest or highest picture the legacy formats accept, whatever their header fields allow:
/// no real file of these formats is larger, and a larger claim is nearly always damage.
inline constexpr int64_t kLegacyMaxSide = 65535;

/// Throws PLTextException(TooLarge) for a side beyond kLegacyMaxSide, otherwise applies
/// `limits.checkDimensions` (Corrupt for an empty or negative size, TooLarge beyond the limits).
inline void checkLegacyDimensions(int64_t width, int64_t height, const DecodeLimits& limits,
                                  const char* what)
{
    if (width > kLegacyMaxSide || height > kLegacyMaxSide)
        throw PLTextException(PLErrorCode::TooLarge,
                              std::string(what) + ": picture size " + std::to_string(width) + " x "
                                  + std::to_string(height) + " exceeds "
                                  + std::to_string(kLegacyMaxSide) + " per side");
    limits.checkDimensions(width, height, what);
}

/// Throws PLTextException(Truncated) when `declaredBytes` of pixel data cannot come out of
/// `availableBytes` of file data even at the format's best compression `maxExpansion` (1 for
/// uncompressed data). Runs before any allocation, so a tiny file cannot claim a huge picture.
inline void checkPlausible(uint64_t declaredBytes, uint64_t availableBytes, uint64_t maxExpansion,
                           const char* what)
{
    // availableBytes comes from a file held in memory, so the product cannot overflow.
    if (declaredBytes > availableBytes * maxExpansion)
        throw PLTextException(PLErrorCode::Truncated, std::string(what) + ": header claims "
                                                          + std::to_string(declaredBytes)
                                                          + " bytes of pixels, implausible "
                                                            "for "
                                                          + std::to_string(availableBytes)
                                                          + " bytes of remaining file data");
}

/// The most canvas pixels a drawing (PICT, WMF, EMF) may claim per byte of its file. A vector
/// picture has no best compression to bound it, yet a 50-byte file claiming 16000 x 16000 would
/// cost the measures minutes and gigabytes for an empty picture. Real drawings stay far below:
/// a printer-referenced page of 14031 x 9921 takes about 43,000 pixels per byte.
inline constexpr uint64_t kMaxDrawingPixelsPerByte = 65536;

/// Throws PLTextException(TooLarge) when a drawing of `fileBytes` claims a canvas too large to
/// be plausible (see kMaxDrawingPixelsPerByte). Runs before the canvas is allocated.
inline void checkPlausibleCanvas(int32_t width, int32_t height, size_t fileBytes, const char* what)
{
    const uint64_t pixels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    if (pixels > uint64_t(fileBytes) * kMaxDrawingPixelsPerByte)
        throw PLTextException(PLErrorCode::TooLarge,
                              std::string(what) + ": canvas of " + std::to_string(width) + " x "
                                  + std::to_string(height) + " is implausible for a drawing of "
                                  + std::to_string(fileBytes) + " bytes");
}

/// Deflate's largest expansion: a 258-byte match costs at least two bits, so one byte of
/// compressed data yields at most 1032 bytes.
inline constexpr uint64_t kMaxDeflateExpansion = 1032;

/// Every 8 x 8 block costs a Huffman code of at least one bit (the DC difference of the first
/// scan that reaches it), so a Huffman-coded file yields at most 512 pixels per byte.
inline constexpr uint64_t kMaxHuffmanJpegPixelsPerByte = 512;

/// Arithmetic coding has no whole-bit floor: a block it predicts well costs a small fraction of
/// a bit, so a picture of one flat colour shrinks to almost nothing (libjpeg writes a grey
/// 4000 x 4000 one in 127 bytes, 126,000 pixels per byte), while pictures with any content stay
/// below a few thousand. The bound admits a block in every 128th of a bit, 128 times the
/// Huffman bound: a file beyond it holds next to no picture, and decoding the picture it claims
/// would take seconds and gigabytes for nothing.
inline constexpr uint64_t kMaxArithmeticJpegPixelsPerByte = 65536;

/// Creates the 32-bit output after checking its size against the limits.
inline void createOutput(PLBmp& out, int32_t width, int32_t height, int32_t xResolution,
                         int32_t yResolution, const DecodeLimits& limits, const char* what)
{
    limits.checkAlloc(uint64_t(width) * uint64_t(height) * 4, what);
    out.create(width, height, PixelFormat::A8R8G8B8, xResolution, yResolution);
}

/// A sample of 0..maxValue scaled to 0..255 and rounded to nearest, value * 255 / maxValue
/// + 1/2 in integers; values above maxValue count as maxValue. This is the rule netpbm's
/// pamdepth applies, so 5-bit, 12-bit and 16-bit samples compare exactly with netpbm output.
inline uint8_t scaleToByte(uint32_t value, uint32_t maxValue)
{
    if (maxValue == 0)
        return 0;
    if (value > maxValue)
        value = maxValue;
    return uint8_t((uint64_t(value) * 255 + maxValue / 2) / maxValue);
}

/// Dots per inch from pixels per metre, rounded to nearest: trunc(ppm * 0.0254 + 0.5). Rounding
/// rather than truncating keeps the common 2835 and 2834 px/m (both meant as 72 dpi) at 72.
/// Zero or negative values, which mean "not given", give 0.
inline int32_t dpiFromPixelsPerMetre(int64_t pixelsPerMetre)
{
    if (pixelsPerMetre <= 0)
        return 0;
    return int32_t(double(pixelsPerMetre) * 0.0254 + 0.5);
}

/// Writes one opaque or translucent pixel of a 32-bit row: bytes blue, green, red, alpha.
inline void putPixel(uint8_t* pixel, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
{
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
    pixel[3] = alpha;
}

} // namespace imaging
