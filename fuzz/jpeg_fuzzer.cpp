// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the JPEG decoder and header reader under tight limits. Any outcome
// other than a bitmap or a PLTextException (a crash, a sanitizer report, a hang) is a finding.
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/image_source.h"
#include "imaging/pl_exception.h"
#include "imaging/codecs/jpeg/jpeg_encoder.h"
#include "imaging/mem_sink.h"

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
        imaging::jpeg::readHeader(source, g_limits);
    } catch (const imaging::PLTextException&) {
    }
    imaging::PLBmp bmp;
    try {
        imaging::jpeg::decode(bytes, bmp, g_limits);
    } catch (const imaging::PLTextException&) {
        return 0;
    }
    try {
        imaging::PLBmp fast;
        imaging::jpeg::decode(bytes, fast, g_limits, imaging::jpeg::DecodeOptions{true});
        // Re-encode into a sink as large as the input: small outputs fit, large ones overflow,
        // so both ends of the destination manager are exercised.
        if (int64_t(bmp.width()) * bmp.height() <= 1 << 20) {
            imaging::PLMemSink sink;
            sink.open("fuzz", size + 1024);
            imaging::PLJPEGEncoder encoder;
            encoder.setQuality(90);
            encoder.makeFileFromBmp(bmp, sink);
        }
    } catch (const imaging::PLTextException&) {
    }
    return 0;
}
