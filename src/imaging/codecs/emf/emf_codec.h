// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codec.h"

/// Enhanced metafiles.
namespace imaging::emf {

/// EMR_HEADER with the " EMF" signature.
bool sniff(std::span<const uint8_t> head);
/// Size and resolution without drawing: the header's bounds in reference-device pixels
/// (inclusive), or its frame converted with the device's size when the bounds are empty; the
/// reference device's resolution is stored. Throws PLTextException.
ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits);
/// Plays the metafile onto a white X8R8G8B8 canvas of that size. Throws PLTextException.
void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::emf
