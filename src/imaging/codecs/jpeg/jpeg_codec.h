// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codec.h"

#include <string>
#include <vector>

/// JPEG (JFIF, Exif or plain), through libjpeg.
namespace imaging::jpeg {

bool sniff(std::span<const uint8_t> head);
ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits);
void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::jpeg

namespace imaging::jpeg {

/// Decoding options. The accurate mode (the default, and what `decode` uses) runs the
/// floating-point inverse DCT with fancy upsampling; the fast mode the integer fast DCT without.
struct DecodeOptions {
    bool fast = false;
    /// Where to append what the decode noticed without failing ("truncated"); not owned, may
    /// be null.
    std::vector<std::string>* warnings = nullptr;
};

/// `decode` in accurate mode, appending its warnings to `warnings`.
void decodeNoting(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits,
                  std::vector<std::string>& warnings);

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits,
            const DecodeOptions& options);

} // namespace imaging::jpeg
