// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the PICT player: header reading and the whole opcode walk must end
// in a picture or a PLTextException, never a crash, a hang or an unbounded allocation.
#include "imaging/codecs/pict/pict_codec.h"
#include "imaging/image_source.h"
#include "imaging/pl_exception.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

imaging::DecodeLimits fuzzLimits()
{
    // Tight enough that the drawing budget (a multiple of the canvas area) stays fast.
    imaging::DecodeLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = 1 << 20;
    limits.maxAllocBytes = 64 << 20;
    return limits;
}

const imaging::DecodeLimits kLimits = fuzzLimits();

} // namespace

// fontconfig keeps its configuration and font caches for the life of the process; LeakSanitizer
// reports them at exit although nothing grows from one input to the next.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> file(data, size);
    try {
        imaging::MemorySource source(file);
        imaging::pict::readHeader(source, kLimits);
    } catch (const imaging::PLTextException&) {
    }
    try {
        imaging::PLBmp bmp;
        imaging::pict::decode(file, bmp, kLimits);
    } catch (const imaging::PLTextException&) {
    }
    return 0;
}
