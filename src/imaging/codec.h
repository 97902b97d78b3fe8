// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"
#include "imaging/decode_limits.h"
#include "imaging/image_source.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imaging {

/// What a header tells without decoding pixels.
struct ImageInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t xResolution = 0; ///< dots per inch, 0 when the file has none
    int32_t yResolution = 0;
    /// Memory the decoder takes beside the bitmap while it decodes, in bytes per pixel: the
    /// planes and buffers of a library that decodes into pictures of its own.
    int32_t decoderBytesPerPixel = 0;
};

/// How many leading bytes a sniffer may look at (PICT needs its 512-byte preamble skipped).
inline constexpr size_t kSniffBytes = 2048;

/// One file format: three phases, three functions.
/// - sniff: magic numbers only, on at most kSniffBytes leading bytes; no allocation, no error.
/// - readHeader: width, height and resolution without decoding pixels; throws PLTextException.
/// - decode: the whole file into a 32-bit bitmap (bytes blue, green, red, alpha; alpha 255 where
///   the file has none), row 0 at the top, resolution set; throws PLTextException.
struct FormatCodec {
    const char* name; ///< the file type as users know it, "BMP", "JPEG", ...
    bool (*sniff)(std::span<const uint8_t> head);
    ImageInfo (*readHeader)(ImageSource& source, const DecodeLimits& limits);
    void (*decode)(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);
    /// decode, appending what it noticed without failing the file ("truncated") to `warnings`;
    /// null for the codecs that report nothing of the kind.
    void (*decodeNoting)(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits,
                         std::vector<std::string>& warnings) = nullptr;
};

/// Every format in the order in which content is tested: formats with a signature first,
/// TGA (which has none) last.
std::span<const FormatCodec> allCodecs();

/// The codec whose sniffer accepts `head`, or nullptr.
const FormatCodec* codecFor(std::span<const uint8_t> head);

} // namespace imaging
