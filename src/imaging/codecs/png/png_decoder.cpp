// SPDX-License-Identifier: GPL-3.0-or-later
// PNG decoding through libpng. Every colour type and depth becomes blue, green, red, alpha:
// 16-bit samples keep their high byte, palettes and transparent colours (tRNS) expand to alpha,
// grey replicates; gamma and colour-space chunks are left alone, as the pixels are measured as
// stored.
#include "imaging/codecs/png/png_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>
#include <zlib.h>

namespace imaging::png {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

/// Ancillary chunks (text, ICC profiles) larger than this are refused by the library; the
/// picture itself streams through IDAT and is bounded by the decode limits instead.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;

struct DecodeJob {
    std::span<const uint8_t> file;
    size_t position;
    const DecodeLimits* limits;
    PLBmp* out;
    bool truncated;
    PLErrorCode code;
    char message[256];
};

void record(DecodeJob& job, PLErrorCode code, const char* message)
{
    job.code = code;
    std::snprintf(job.message, sizeof job.message, "PNG: %s", message);
}

// libpng requires its error function not to return; the jump goes to runDecode.
[[noreturn]] void onError(png_structp png, png_const_charp message)
{
    auto* job = static_cast<DecodeJob*>(png_get_error_ptr(png));
    record(*job, job->truncated ? PLErrorCode::Truncated : PLErrorCode::Corrupt, message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp)
{
}

void readFromMemory(png_structp png, png_bytep data, size_t length)
{
    auto* job = static_cast<DecodeJob*>(png_get_io_ptr(png));
    if (length > job->file.size() - job->position) {
        job->truncated = true;
        png_error(png, "the file ends inside a chunk");
    }
    std::memcpy(data, job->file.data() + job->position, length);
    job->position += length;
}

int32_t dotsPerInch(png_uint_32 pixelsPerMetre)
{
    // One metre is 39.37 inches: round to the nearest dot per inch, as image viewers show it.
    return static_cast<int32_t>(pixelsPerMetre * 0.0254 + 0.5);
}

/// False when a grey or RGB file's transparent colour (tRNS) lies beyond its bit depth: such a
/// colour matches no pixel, but libpng would mask it to the depth and make an unrelated colour
/// transparent (a 1-bit file with transparent grey 255 would lose all its white).
bool transparentColourFits(png_structp png, png_infop info, int bitDepth)
{
    png_bytep alphas = nullptr;
    int count = 0;
    png_color_16p colour = nullptr;
    if (!png_get_tRNS(png, info, &alphas, &count, &colour))
        return false;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE || !colour)
        return true;
    const unsigned maximum = (1u << bitDepth) - 1;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY)
        return colour->gray <= maximum;
    return colour->red <= maximum && colour->green <= maximum && colour->blue <= maximum;
}

/// Called between library calls; must not throw, because the caller's frame holds a jump target.
bool createBitmap(DecodeJob& job, png_uint_32 width, png_uint_32 height, int32_t xResolution,
                  int32_t yResolution, uint64_t filteredBytes) noexcept
{
    try {
        job.limits->checkDimensions(width, height, "PNG");
        // Deflate expands at most 1032-fold, so a tiny file claiming a huge picture is cut
        // short or damaged; refuse it before the bitmap is allocated and filled.
        checkPlausible(filteredBytes, job.file.size(), kMaxDeflateExpansion, "PNG");
        job.limits->checkAlloc(uint64_t(width) * uint64_t(height) * 4, "PNG");
        job.out->create(static_cast<int32_t>(width), static_cast<int32_t>(height),
                        PixelFormat::A8R8G8B8, xResolution, yResolution);
        return true;
    } catch (const PLTextException& e) {
        job.code = e.code();
        std::snprintf(job.message, sizeof job.message, "%s", e.what());
    } catch (const std::bad_alloc&) {
        record(job, PLErrorCode::NoMemory, "no memory for the bitmap");
    } catch (...) {
        record(job, PLErrorCode::Internal, "bitmap creation failed");
    }
    return false;
}

png_uint_32 userLimit(int64_t side)
{
    return static_cast<png_uint_32>(std::clamp<int64_t>(side, 1, PNG_UINT_31_MAX));
}

// Every libpng call of the decoder and its jump target live in this one function. The structs
// are created before the jump target is set and nothing in this frame has a destructor, so the
// longjmp from the error function skips no cleanup.
bool runDecode(DecodeJob& job)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, onError, onWarning);
    if (!png) {
        record(job, PLErrorCode::NoMemory, "cannot create the reader");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        record(job, PLErrorCode::NoMemory, "cannot create the reader");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &job, readFromMemory);
    png_set_user_limits(png, userLimit(job.limits->maxSide), userLimit(job.limits->maxSide));
    png_set_chunk_malloc_max(png, std::min<png_alloc_size_t>(
                                      kMaxChunkBytes, png_alloc_size_t(job.limits->maxAllocBytes)));
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    // One filter byte per row and the samples as stored; interlacing only adds to it.
    const uint64_t filteredBytes =
        uint64_t(height)
        * (1 + (uint64_t(width) * uint64_t(bitDepth) * png_get_channels(png, info) + 7) / 8);
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    int32_t xResolution = 0, yResolution = 0;
    if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) && unit == PNG_RESOLUTION_METER) {
        xResolution = dotsPerInch(xPerMetre);
        yResolution = dotsPerInch(yPerMetre);
    }

    png_set_strip_16(png);
    png_set_packing(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) && transparentColourFits(png, info, bitDepth))
        png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        png_error(png, "unexpected row layout after the transformations");

    if (!createBitmap(job, width, height, xResolution, yResolution, filteredBytes)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_read_image(png, const_cast<png_bytepp>(job.out->lineArray()));
    // png_read_end is left out: chunks after the picture cannot change it.
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

/// The header of a PNG file: IHDR and, when present before the image data, pHYs.
ImageInfo parseHeader(ImageSource& source, const DecodeLimits& limits)
{
    const std::vector<uint8_t> head = source.prefix(33);
    if (head.size() < 8 || !std::equal(kSignature, kSignature + 8, head.begin()))
        throw PLTextException(PLErrorCode::NotThisFormat, "PNG: no PNG signature");
    if (head.size() < 33)
        throw PLTextException(PLErrorCode::Truncated, "PNG: the file ends inside the header");
    ByteReader reader(head);
    reader.seek(8);
    const uint32_t length = reader.u32be();
    const auto type = reader.bytes(4);
    if (length != 13 || std::memcmp(type.data(), "IHDR", 4) != 0)
        throw PLTextException(PLErrorCode::Corrupt, "PNG: the first chunk is not a 13-byte IHDR");
    const uint32_t width = reader.u32be();
    const uint32_t height = reader.u32be();
    const uint8_t bitDepth = reader.u8();
    const uint8_t colourType = reader.u8();
    reader.skip(3);
    const uint32_t storedCrc = reader.u32be();
    if (crc32(0, head.data() + 12, 17) != storedCrc)
        throw PLTextException(PLErrorCode::Corrupt, "PNG: IHDR checksum mismatch");
    const bool depthValid =
        (colourType == 0
         && (bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16))
        || (colourType == 3 && (bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8))
        || ((colourType == 2 || colourType == 4 || colourType == 6)
            && (bitDepth == 8 || bitDepth == 16));
    if (!depthValid)
        throw PLTextException(PLErrorCode::Corrupt, "PNG: colour type " + std::to_string(colourType)
                                                        + " with bit depth "
                                                        + std::to_string(bitDepth) + " is invalid");
    if (width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
        throw PLTextException(PLErrorCode::Corrupt, "PNG: dimensions beyond 2^31 - 1");
    limits.checkDimensions(width, height, "PNG");

    ImageInfo info {static_cast<int32_t>(width), static_cast<int32_t>(height), 0, 0};
    // Walk the chunk headers up to the image data; pHYs must come before it. The walk reads
    // eight bytes per chunk and is capped, so a file of endless tiny chunks cannot stall it.
    uint64_t offset = 33;
    for (int chunk = 0; chunk < 4096; ++chunk) {
        const std::vector<uint8_t> bytes = source.range(offset, 8);
        if (bytes.size() < 8)
            break;
        ByteReader chunkHeader(bytes);
        const uint32_t chunkLength = chunkHeader.u32be();
        const auto chunkType = chunkHeader.bytes(4);
        if (std::memcmp(chunkType.data(), "IDAT", 4) == 0
            || std::memcmp(chunkType.data(), "IEND", 4) == 0 || chunkLength > PNG_UINT_31_MAX)
            break;
        if (std::memcmp(chunkType.data(), "pHYs", 4) == 0 && chunkLength == 9) {
            const std::vector<uint8_t> body = source.range(offset + 8, 9);
            if (body.size() == 9) {
                ByteReader phys(body);
                const uint32_t x = phys.u32be();
                const uint32_t y = phys.u32be();
                if (phys.u8() == PNG_RESOLUTION_METER) {
                    info.xResolution = dotsPerInch(x);
                    info.yResolution = dotsPerInch(y);
                }
            }
            break;
        }
        offset += 12 + uint64_t(chunkLength);
    }
    return info;
}

/// libpng allocates an ancillary chunk's declared length before reading its body, and its own
/// size check is only a warning when reading; a 9 KB file declaring a 1.4 GB zTXt chunk cost
/// seconds of page zeroing (found by fuzzing). Every chunk up to the image data must therefore
/// lie within the file.
void checkChunksBeforeImageData(std::span<const uint8_t> file)
{
    ByteReader reader(file);
    reader.seek(8);
    while (reader.remaining() >= 8) {
        const uint32_t length = reader.u32be();
        const auto type = reader.bytes(4);
        if (std::memcmp(type.data(), "IDAT", 4) == 0 || std::memcmp(type.data(), "IEND", 4) == 0)
            return;
        if (uint64_t(length) + 4 > reader.remaining())
            throw PLTextException(PLErrorCode::Truncated,
                                  "PNG: chunk of " + std::to_string(length)
                                      + " bytes reaches beyond the end of the file");
        reader.skip(size_t(length) + 4);
    }
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 8 && std::equal(kSignature, kSignature + 8, head.begin());
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    return parseHeader(source, limits);
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    // The header is checked first so that a bomb fails as TooLarge before libpng sees it (the
    // library's own size limit, set as a second guard, would report it as a plain error).
    MemorySource source(file);
    parseHeader(source, limits);
    checkChunksBeforeImageData(file);
    auto job = std::make_unique<DecodeJob>();
    job->file = file;
    job->limits = &limits;
    job->out = &out;
    if (!runDecode(*job)) {
        out = PLBmp();
        throw PLTextException(job->code, job->message);
    }
}

} // namespace imaging::png
