// SPDX-License-Identifier: GPL-3.0-or-later
// WebP decoding through libwebp. The picture comes out as blue, green, red and straight
// (not premultiplied) alpha, written by the library straight into the bitmap's rows. An
// animation yields its first frame as the animation decoder composes it on the canvas. EXIF and
// ICC chunks are left alone: WebP stores no resolution of its own, and the pixels are measured
// as stored.
#include "imaging/codecs/webp/webp_codec.h"

#include "imaging/codecs/common/decoder_support.h"
#include "imaging/pl_exception.h"

#include <cstring>
#include <memory>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

namespace imaging::webp {

namespace {

constexpr const char* kWhat = "WebP";

/// Lossless WebP codes a run of repeated pixels in a few bits, so no useful bound on the
/// expansion exists short of the format's own size limit; lossy VP8 codes every 16 x 16
/// macroblock with at least a bit. The bound below admits a flat lossless picture of 16383 x
/// 16383 in 2 KB and still refuses a 30-byte file that claims one.
constexpr uint64_t kMaxPixelsPerByte = 1 << 17;

/// The bytes libwebp needs to find the size of a simple file: the RIFF header and the first
/// chunk's header with its size fields (VP8X, VP8 or VP8L). An extended file may put an ICC
/// profile or other chunks before the picture, and then more is read.
constexpr size_t kHeaderBytes = 64;

std::string statusText(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    case VP8_STATUS_OK: break;
    }
    return "ok";
}

[[noreturn]] void fail(VP8StatusCode status, const char* stage)
{
    PLErrorCode code = PLErrorCode::Corrupt;
    if (status == VP8_STATUS_NOT_ENOUGH_DATA)
        code = PLErrorCode::Truncated;
    else if (status == VP8_STATUS_UNSUPPORTED_FEATURE)
        code = PLErrorCode::Unsupported;
    else if (status == VP8_STATUS_OUT_OF_MEMORY)
        code = PLErrorCode::NoMemory;
    throw PLTextException(code, std::string(kWhat) + ": " + stage + ": libwebp reports "
                                    + statusText(status));
}

/// Size and kind from the first chunks, checked against the limits.
WebPBitstreamFeatures features(std::span<const uint8_t> head, const DecodeLimits& limits)
{
    if (!sniff(head))
        throw PLTextException(PLErrorCode::NotThisFormat, "WebP: no RIFF/WEBP signature");
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(head.data(), head.size(), &features);
    if (status != VP8_STATUS_OK)
        fail(status, "header");
    limits.checkDimensions(features.width, features.height, kWhat);
    return features;
}

void decodeStill(std::span<const uint8_t> file, PLBmp& out)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw PLTextException(PLErrorCode::Internal, "WebP: library version mismatch");
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.row(0);
    config.output.u.RGBA.stride = int(out.bytesPerLine());
    config.output.u.RGBA.size = out.bytesPerLine() * size_t(out.height());
    const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        fail(status, "picture");
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

void decodeFirstFrame(std::span<const uint8_t> file, PLBmp& out)
{
    const WebPData data {file.data(), file.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        throw PLTextException(PLErrorCode::Internal, "WebP: library version mismatch");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(
        WebPAnimDecoderNew(&data, &options));
    if (!decoder)
        throw PLTextException(PLErrorCode::Corrupt, "WebP: the animation's chunks are damaged");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || int64_t(info.canvas_width) != out.width()
        || int64_t(info.canvas_height) != out.height())
        throw PLTextException(PLErrorCode::Corrupt, "WebP: the animation's canvas disagrees with "
                                                    "its header");
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        throw PLTextException(PLErrorCode::Corrupt, "WebP: the first frame cannot be decoded");
    const size_t rowBytes = size_t(out.width()) * 4;
    for (int32_t y = 0; y < out.height(); ++y)
        std::memcpy(out.row(y), canvas + size_t(y) * rowBytes, rowBytes);
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0
           && std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    const uint64_t total = std::min<uint64_t>(source.size(), uint64_t(limits.maxFileBytes));
    for (uint64_t length = kHeaderBytes;; length *= 64) {
        const std::vector<uint8_t> head = source.prefix(size_t(std::min(length, total)));
        WebPBitstreamFeatures probe;
        if (head.size() < total && sniff(head)
            && WebPGetFeatures(head.data(), head.size(), &probe) == VP8_STATUS_NOT_ENOUGH_DATA)
            continue;
        const WebPBitstreamFeatures f = features(head, limits);
        // An animation's first frame is drawn on a canvas of its own.
        return ImageInfo {f.width, f.height, 0, 0, f.has_animation ? 4 : 0};
    }
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    const WebPBitstreamFeatures f = features(file, limits);
    checkPlausible(uint64_t(f.width) * uint64_t(f.height), file.size(), kMaxPixelsPerByte, kWhat);
    // The animation decoder keeps a canvas of its own besides the bitmap.
    limits.checkAlloc(uint64_t(f.width) * uint64_t(f.height) * 4 * (f.has_animation ? 2 : 1),
                      kWhat);
    try {
        createOutput(out, f.width, f.height, 0, 0, limits, kWhat);
        if (f.has_animation)
            decodeFirstFrame(file, out);
        else
            decodeStill(file, out);
    } catch (...) {
        out = PLBmp();
        throw;
    }
}

} // namespace imaging::webp
