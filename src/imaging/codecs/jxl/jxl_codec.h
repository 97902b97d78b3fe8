// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codec.h"

/// JPEG XL, the bare codestream and the ISO BMFF container, through libjxl.
namespace imaging::jxl {

bool sniff(std::span<const uint8_t> head);
/// The picture's size as coded, before its orientation is applied.
ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits);
void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::jxl
