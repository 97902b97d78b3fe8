// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codec.h"

/// Windows metafiles, with and without the placeable header.
namespace imaging::wmf {

/// The placeable key, or a plain metafile header.
bool sniff(std::span<const uint8_t> head);
/// Size and resolution without drawing: a placeable file's bounding box at 96 dots per inch
/// (96 stored); a plain one's first window extent, one logical unit per pixel, or failing that
/// the box its drawing covers (no resolution stored). Throws PLTextException.
ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits);
/// Plays the metafile onto a white X8R8G8B8 canvas of that size. Throws PLTextException.
void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::wmf
