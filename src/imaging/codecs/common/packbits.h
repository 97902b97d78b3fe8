// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/byte_reader.h"

#include <cstdint>
#include <span>

namespace imaging {

/// Unpacks PackBits (Apple, also IFF ByteRun1 and PSD RLE) from `in` until `out` is full.
/// A header byte n of 0..127 copies n+1 literal bytes, -1..-127 repeats the next byte 1-n
/// times, and -128 is a no-op. Returns false when a run would overflow `out` or the input ends
/// first; `out` is then filled only partly. Never reads or writes out of bounds.
bool unpackBits(ByteReader& in, std::span<uint8_t> out);

} // namespace imaging
