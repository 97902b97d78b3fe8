// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codec.h"

/// Camera raw files (CR2, CR3, CRW, NEF, NRW, ARW, SR2, RAF, ORF, RW2, DNG, PEF, SRW, MRW, X3F
/// and what else libraw reads), through libraw.
///
/// Many raw formats are TIFF files underneath. The sniffer claims a TIFF-structured file only
/// when its first directory marks it as raw: a DNGVersion tag, a colour-filter-array or
/// linear-raw photometric interpretation, Canon's "CR" marker after the header, or a
/// reduced-resolution first picture with sub-directories and a camera maker, the layout of
/// Nikon, Sony and Samsung raw files. Every other TIFF file stays with the TIFF decoder.
namespace imaging::raw {

bool sniff(std::span<const uint8_t> head);
/// The developed picture's size without developing it.
ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits);
/// Develops the raw data as libraw does by default, with settings fixed so that the numbers
/// are stable: the camera's white balance, sRGB primaries with the BT.709 tone curve, 8 bits per
/// sample, no automatic brightening, the orientation not applied, full size, AHD
/// interpolation.
void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::raw
