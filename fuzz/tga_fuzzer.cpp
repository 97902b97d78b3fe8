// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the TGA sniffer, header reader and decoder. Only PLTextException
// may come out; anything else (a crash, a sanitizer report, another exception) is a finding.
#include "imaging/codecs/tga/tga_codec.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Tight limits keep each input fast and its memory small, so more inputs run per second.
imaging::DecodeLimits fuzzLimits()
{
    imaging::DecodeLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = 1 << 20;
    limits.maxAllocBytes = 256 << 20;
    return limits;
}

const imaging::DecodeLimits kLimits = fuzzLimits();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    imaging::tga::sniff(bytes.first(std::min(size, imaging::kSniffBytes)));
    try {
        imaging::MemorySource source(bytes);
        imaging::tga::readHeader(source, kLimits);
    } catch (const imaging::PLTextException&) {
    }
    try {
        imaging::PLBmp bmp;
        imaging::tga::decode(bytes, bmp, kLimits);
    } catch (const imaging::PLTextException&) {
    }
    return 0;
}
