// SPDX-License-Identifier: GPL-3.0-or-later
// Plays arbitrary bytes as a Windows metafile: header reading and the full record player must
// fail only with PLTextException and stay within the limits below.
#include "imaging/codecs/wmf/wmf_codec.h"
#include "imaging/image_source.h"
#include "imaging/pl_exception.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {
imaging::DecodeLimits g_limits;
}

// Fontconfig and cairo keep their font caches until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libcairo\nleak:libfreetype\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Small canvases keep each run fast enough for the fuzzer to go deep into the records.
    g_limits.maxSide = 2048;
    g_limits.maxPixels = 1 << 20;
    g_limits.maxAllocBytes = 256 << 20;
    g_limits.maxFileBytes = 64 << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    try {
        imaging::MemorySource source(bytes);
        imaging::wmf::readHeader(source, g_limits);
    } catch (const imaging::PLTextException&) {
    }
    try {
        imaging::PLBmp bmp;
        imaging::wmf::decode(bytes, bmp, g_limits);
    } catch (const imaging::PLTextException&) {
    }
    return 0;
}
