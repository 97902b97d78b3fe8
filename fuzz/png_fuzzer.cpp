// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the PNG decoder and header reader under tight limits. Any outcome
// other than a bitmap or a PLTextException (a crash, a sanitizer report, a hang) is a finding.
#include "imaging/codecs/png/png_codec.h"
#include "imaging/image_source.h"
#include "imaging/pl_exception.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

imaging::DecodeLimits g_limits;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_limits.maxSide = 4096;
    g_limits.maxPixels = 16 << 20;
    g_limits.maxAllocBytes = 256 << 20;
    g_limits.maxFileBytes = 64 << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    try {
        imaging::MemorySource source(bytes);
        imaging::png::readHeader(source, g_limits);
    } catch (const imaging::PLTextException&) {
    }
    imaging::PLBmp bmp;
    try {
        imaging::png::decode(bytes, bmp, g_limits);
    } catch (const imaging::PLTextException&) {
    }
    return 0;
}
