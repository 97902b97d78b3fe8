// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the JPEG decoder and header reader, then decodes a good picture again
// in fast mode and re-encodes it, so the encoder's destination manager is fuzzed too.
#include "fuzz_codec.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/jpeg/jpeg_encoder.h"
#include "imaging/mem_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const imaging::DecodeLimits limits = fuzzing::fuzzLimits(1 << 16, 1 << 26);
    static const imaging::FormatCodec codec {"JPEG", imaging::jpeg::sniff,
                                             imaging::jpeg::readHeader, imaging::jpeg::decode};
    const std::span<const uint8_t> bytes(data, size);
    imaging::PLBmp bmp;
    if (!fuzzing::fuzzCodec(codec, bytes, limits, bmp))
        return 0;
    try {
        imaging::PLBmp fast;
        imaging::jpeg::decode(bytes, fast, limits, imaging::jpeg::DecodeOptions {true});
        // A sink as large as the input: small outputs fit, large ones overflow, so both ends of
        // the destination manager are exercised.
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
