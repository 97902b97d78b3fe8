// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codec.h"

/// HEIF files through libheif: HEIC (HEVC pictures, decoded by libde265) and AVIF (AV1
/// pictures, decoded by dav1d). Both read alike; the sniffers tell them apart by the brands of
/// the file type box, so that each file type is recognised by content.
namespace imaging::heif {

/// HEIC and plain HEIF: an ftyp box naming an HEVC or generic HEIF brand and no AVIF brand.
bool sniffHeic(std::span<const uint8_t> head);
/// AVIF: an ftyp box naming the avif or avis brand.
bool sniffAvif(std::span<const uint8_t> head);
/// Either of the two.
bool sniff(std::span<const uint8_t> head);
/// The primary picture's size as stored, before any rotation, mirroring or cropping.
ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits);
void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::heif
