// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codec.h"

/// GIF 87a and 89a, through giflib.
namespace imaging::gif {

bool sniff(std::span<const uint8_t> head);
ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits);
void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);
/// decode, adding "truncated" to `warnings` when the file ends inside the first image's data,
/// after its last pixel.
void decodeNoting(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits,
                  std::vector<std::string>& warnings);

} // namespace imaging::gif
