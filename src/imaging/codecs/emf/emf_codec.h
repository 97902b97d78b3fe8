// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codec.h"

/// Enhanced metafiles.
namespace imaging::emf {

/// EMR_HEADER with the " EMF" signature.
bool sniff(std::span<const uint8_t> head);
/// Size and resolution without drawing: the header's frame (0.01 mm) at 96 dpi, as viewers
/// show the picture, or its bounds (reference-device pixels, inclusive) scaled to 96 dpi when
/// the frame is empty; 96 dpi is stored. Throws PLTextException.
ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits);
/// Plays the metafile onto a white X8R8G8B8 canvas of that size. Throws PLTextException.
void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::emf
