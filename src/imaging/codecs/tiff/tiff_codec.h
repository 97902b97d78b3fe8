// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codec.h"

/// TIFF, through libtiff, and the TIFF preview of a DOS EPS file.
namespace imaging::tiff {

bool sniff(std::span<const uint8_t> head);
ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits);
void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::tiff
