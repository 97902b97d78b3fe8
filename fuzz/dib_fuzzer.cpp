// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes, as a packed DIB (header, colour table, bits), to the DIB reader that the
// WMF and EMF players use, once with an RGB colour table and once with palette indices and alpha
// kept. The BMP decoder reads the same bits through the same helpers (codecs/dib/dib_pixels.h)
// and has a target of its own.
#include "fuzz_codec.h"
#include "imaging/codecs/dib/dib_reader.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const imaging::DecodeLimits limits = fuzzing::fuzzLimits(4096, 1 << 20);
    static constexpr std::array<uint32_t, 3> kPalette = {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu};
    const std::span<const uint8_t> bytes(data, size);
    try {
        imaging::dibInfoSize(bytes);
    } catch (const imaging::PLTextException&) {
    }
    try {
        imaging::decodePackedDib(bytes, limits);
    } catch (const imaging::PLTextException&) {
    }
    try {
        imaging::decodePackedDib(bytes, limits, imaging::DibColourUse::Palette, kPalette, true,
                                 imaging::DibScans {1, 2});
    } catch (const imaging::PLTextException&) {
    }
    return 0;
}
