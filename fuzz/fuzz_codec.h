// SPDX-License-Identifier: GPL-3.0-or-later
// What every decoder's fuzz target does: feed the bytes to the format's header reader and to its
// decoder under tight limits. Any outcome other than a result or a PLTextException (a crash, a
// sanitizer report, a hang, a runaway allocation) is a finding.
#pragma once

#include "imaging/codec.h"
#include "imaging/image_source.h"
#include "imaging/pl_exception.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzzing {

/// Limits small enough that most inputs are decided within milliseconds. The drawing formats
/// take a smaller canvas, since their work budget is a multiple of its area. JPEG and TIFF admit
/// sides and pixel counts far beyond what a fuzz input can fill, so that a small input claiming
/// a large picture meets the decoder's plausibility checks rather than these limits; the
/// allocation limit still caps what passes them.
inline imaging::DecodeLimits fuzzLimits(int64_t maxSide, int64_t maxPixels)
{
    imaging::DecodeLimits limits;
    limits.maxSide = maxSide;
    limits.maxPixels = maxPixels;
    limits.maxAllocBytes = 256 << 20;
    limits.maxFileBytes = 64 << 20;
    return limits;
}

/// Runs one input through a format's header reader and decoder; returns whether it decoded.
inline bool fuzzCodec(const imaging::FormatCodec& codec, std::span<const uint8_t> bytes,
                      const imaging::DecodeLimits& limits, imaging::PLBmp& bmp)
{
    try {
        imaging::MemorySource source(bytes);
        codec.readHeader(source, limits);
    } catch (const imaging::PLTextException&) {
    }
    try {
        codec.decode(bytes, bmp, limits);
        return true;
    } catch (const imaging::PLTextException&) {
        return false;
    }
}

} // namespace fuzzing

/// Declares a fuzz target for the format in namespace imaging::NS with the given limits.
#define VELKOR_CODEC_FUZZER(NS, MAX_SIDE, MAX_PIXELS)                                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)                        \
    {                                                                                              \
        static const imaging::DecodeLimits limits = fuzzing::fuzzLimits(MAX_SIDE, MAX_PIXELS);     \
        static const imaging::FormatCodec codec {#NS, imaging::NS::sniff, imaging::NS::readHeader, \
                                                 imaging::NS::decode};                             \
        imaging::PLBmp bmp;                                                                        \
        fuzzing::fuzzCodec(codec, std::span<const uint8_t>(data, size), limits, bmp);              \
        return 0;                                                                                  \
    }
