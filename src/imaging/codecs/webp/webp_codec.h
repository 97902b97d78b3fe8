// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codec.h"

/// WebP (lossy, lossless, with alpha, animated: the first frame), through libwebp.
namespace imaging::webp {

bool sniff(std::span<const uint8_t> head);
ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits);
void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::webp
