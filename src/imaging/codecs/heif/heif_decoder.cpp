// SPDX-License-Identifier: GPL-3.0-or-later
// HEIC and AVIF decoding through libheif. The primary picture is decoded as stored: its
// rotation, mirroring and cropping (irot, imir, clap) are ignored, as the orientation of a JPEG
// is, so the measured pixels and the header's size agree. 8-bit pictures come out as the
// library converts them to RGB; deeper ones (10 or 12 bits, HDR) are fetched at their own depth
// and every sample reduced to 8 bits by value x 255 / (2^bits - 1), rounded to nearest. An
// embedded colour profile is not applied; libheif converts YCbCr to RGB with the matrix the
// file names.
#include "imaging/codecs/heif/heif_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/rgba_rows.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <libheif/heif.h>

namespace imaging::heif {

namespace {

constexpr const char* kWhat = "HEIF";

/// HEVC and AV1 code flat areas in very few bits, but not below a bit per 64 x 64 coding block
/// with its headers; the bound is far above any real picture and refuses a tiny file that
/// claims a vast one before the decoder allocates its planes.
constexpr uint64_t kMaxPixelsPerByte = 1 << 16;

enum class Family { None, Heic, Avif };

/// The family named by the brands of a leading ftyp box. AVIF wins over HEIC when a file names
/// both (libheif's encoder writes mif1 and miaf besides avif); a file naming only the generic
/// mif1 or msf1 brand is HEIF and read as HEIC. CR3 raw files ("crx ") and JPEG XL containers
/// are not claimed.
Family family(std::span<const uint8_t> head)
{
    if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0)
        return Family::None;
    const uint32_t boxSize = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16
                             | uint32_t(head[2]) << 8 | uint32_t(head[3]);
    if (boxSize < 16)
        return Family::None;
    const size_t end = std::min<size_t>(boxSize, head.size());
    bool heic = false;
    bool heif = false;
    for (size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12)
            continue; // minor version
        const char* brand = reinterpret_cast<const char*>(head.data() + at);
        auto is = [brand](const char* name) { return std::memcmp(brand, name, 4) == 0; };
        if (is("avif") || is("avis"))
            return Family::Avif;
        if (is("heic") || is("heix") || is("hevc") || is("hevx") || is("heim") || is("heis")
            || is("hevm") || is("hevs"))
            heic = true;
        if (is("mif1") || is("msf1"))
            heif = true;
    }
    return heic || heif ? Family::Heic : Family::None;
}

PLErrorCode codeOf(const heif_error& error)
{
    switch (error.code) {
    case heif_error_Ok: break;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
    case heif_error_Color_profile_does_not_exist: return PLErrorCode::Unsupported;
    case heif_error_Memory_allocation_error:
        return error.subcode == heif_suberror_Security_limit_exceeded ? PLErrorCode::TooLarge
                                                                      : PLErrorCode::NoMemory;
    case heif_error_Invalid_input:
        if (error.subcode == heif_suberror_End_of_data)
            return PLErrorCode::Truncated;
        if (error.subcode == heif_suberror_Security_limit_exceeded)
            return PLErrorCode::TooLarge;
        return PLErrorCode::Corrupt;
    default: return PLErrorCode::Corrupt;
    }
    return PLErrorCode::Internal;
}

void check(const heif_error& error, const char* stage)
{
    if (error.code != heif_error_Ok)
        throw PLTextException(codeOf(error), std::string(kWhat) + ": " + stage + ": "
                                                 + (error.message ? error.message : "failed"));
}

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;

Context newContext(const DecodeLimits& limits)
{
    Context context(heif_context_alloc());
    if (!context)
        throw PLTextException(PLErrorCode::NoMemory, "HEIF: cannot create the reader");
    // libheif refuses pictures wider or higher than this while it parses the boxes; the pixel
    // count is checked by us once the size is known.
    heif_context_set_maximum_image_size_limit(
        context.get(), int(std::min<int64_t>(limits.maxSide, std::numeric_limits<int>::max())));
    return context;
}

/// The primary picture's handle and its stored size, checked against the limits.
Handle primaryImage(heif_context* context, const DecodeLimits& limits, ImageInfo& info)
{
    heif_image_handle* raw = nullptr;
    check(heif_context_get_primary_image_handle(context, &raw), "primary picture");
    Handle handle(raw);
    info.width = heif_image_handle_get_ispe_width(handle.get());
    info.height = heif_image_handle_get_ispe_height(handle.get());
    limits.checkDimensions(info.width, info.height, kWhat);
    // The library's planes (YCbCr at up to 16 bits a sample) and its interleaved result.
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
    info.decoderBytesPerPixel = 6 * (deep ? 2 : 1);
    return handle;
}

/// Walks the top-level boxes: one that reaches beyond the end of the file means the file was
/// cut short. libheif would report a cut meta box as a missing one, and a cut mdat box only
/// when it reads the picture.
void checkTopLevelBoxes(ImageSource& source)
{
    const uint64_t fileSize = source.size();
    uint64_t offset = 0;
    for (int box = 0; box < 1024 && offset < fileSize; ++box) {
        const std::vector<uint8_t> header = source.range(offset, 16);
        if (header.size() < 8)
            throw PLTextException(PLErrorCode::Truncated,
                                  "HEIF: the file ends inside a box header");
        ByteReader reader(header);
        uint64_t size = reader.u32be();
        const auto type = reader.bytes(4);
        const std::string name(type.begin(), type.end());
        if (size == 1) {
            if (header.size() < 16)
                throw PLTextException(PLErrorCode::Truncated,
                                      "HEIF: the file ends inside a box header");
            size = uint64_t(reader.u32be()) << 32;
            size |= reader.u32be();
        } else if (size == 0) {
            return; // the last box, running to the end of the file
        }
        if (size < 8)
            throw PLTextException(PLErrorCode::Corrupt, "HEIF: box '" + name + "' declares "
                                                            + std::to_string(size) + " bytes");
        if (size > fileSize - offset)
            throw PLTextException(PLErrorCode::Truncated,
                                  "HEIF: box '" + name + "' of " + std::to_string(size)
                                      + " bytes reaches beyond the end of the file");
        offset += size;
    }
}

/// libheif's reader over an ImageSource, so that reading the header fetches the boxes it
/// parses and leaves the coded pictures alone.
struct SourceReader {
    ImageSource* source;
    int64_t position = 0;

    static int64_t getPosition(void* self) { return static_cast<SourceReader*>(self)->position; }
    static int read(void* data, size_t size, void* self)
    {
        auto* reader = static_cast<SourceReader*>(self);
        if (size == 0)
            return 0; // libheif asks for empty boxes' bodies with a null buffer
        try {
            const size_t got = reader->source->readAt(
                uint64_t(reader->position), std::span<uint8_t>(static_cast<uint8_t*>(data), size));
            reader->position += int64_t(got);
            return got == size ? 0 : -1;
        } catch (...) {
            return -1; // never through the library's frames
        }
    }
    static int seek(int64_t position, void* self)
    {
        auto* reader = static_cast<SourceReader*>(self);
        if (position < 0 || uint64_t(position) > reader->source->size())
            return -1;
        reader->position = position;
        return 0;
    }
    static heif_reader_grow_status waitForFileSize(int64_t size, void* self)
    {
        const auto* reader = static_cast<SourceReader*>(self);
        return size >= 0 && uint64_t(size) <= reader->source->size()
                   ? heif_reader_grow_status_size_reached
                   : heif_reader_grow_status_size_beyond_eof;
    }
};

} // namespace

bool sniffHeic(std::span<const uint8_t> head)
{
    return family(head) == Family::Heic;
}

bool sniffAvif(std::span<const uint8_t> head)
{
    return family(head) == Family::Avif;
}

bool sniff(std::span<const uint8_t> head)
{
    return family(head) != Family::None;
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    if (!sniff(source.prefix(kSniffBytes)))
        throw PLTextException(PLErrorCode::NotThisFormat, "HEIF: no HEIC or AVIF file type box");
    checkTopLevelBoxes(source);
    Context context = newContext(limits);
    SourceReader state {&source};
    heif_reader reader {};
    reader.reader_api_version = 1;
    reader.get_position = SourceReader::getPosition;
    reader.read = SourceReader::read;
    reader.seek = SourceReader::seek;
    reader.wait_for_file_size = SourceReader::waitForFileSize;
    check(heif_context_read_from_reader(context.get(), &reader, &state, nullptr), "file structure");
    ImageInfo info;
    primaryImage(context.get(), limits, info);
    return info;
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    if (!sniff(file.first(std::min(file.size(), kSniffBytes))))
        throw PLTextException(PLErrorCode::NotThisFormat, "HEIF: no HEIC or AVIF file type box");
    MemorySource source(file);
    checkTopLevelBoxes(source);
    Context context = newContext(limits);
    check(heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(),
                                                     nullptr),
          "file structure");
    ImageInfo info;
    Handle handle = primaryImage(context.get(), limits, info);
    checkPlausible(uint64_t(info.width) * uint64_t(info.height), file.size(), kMaxPixelsPerByte,
                   kWhat);
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool deep = bits > 8;
    const int channels = alpha ? 4 : 3;
    // The library's planes (YCbCr at up to 16 bits a sample) and its interleaved result.
    limits.checkAlloc(uint64_t(info.width) * uint64_t(info.height) * 6 * (deep ? 2 : 1), kWhat);

    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        throw PLTextException(PLErrorCode::NoMemory, "HEIF: cannot allocate decoding options");
    options->ignore_transformations = 1;
    heif_image* decoded = nullptr;
    check(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get()),
          "picture");
    std::unique_ptr<heif_image, ImageDeleter> image(decoded);
    int stride = 0;
    const uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || heif_image_get_width(image.get(), heif_channel_interleaved) != info.width
        || heif_image_get_height(image.get(), heif_channel_interleaved) != info.height)
        throw PLTextException(PLErrorCode::Corrupt,
                              "HEIF: the decoded picture does not have the stored size");
    const int depth =
        deep ? heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) : 8;
    try {
        createOutput(out, info.width, info.height, 0, 0, limits, kWhat);
        if (deep)
            storeRgb16Rows(pixels, size_t(stride), channels, std::clamp(depth, 9, 16), out);
        else
            storeRgb8Rows(pixels, size_t(stride), channels, out);
    } catch (...) {
        out = PLBmp();
        throw;
    }
}

} // namespace imaging::heif
