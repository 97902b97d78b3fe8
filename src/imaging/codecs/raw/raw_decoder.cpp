// SPDX-License-Identifier: GPL-3.0-or-later
// Camera raw decoding through libraw. libraw reads through a stream of our own over the file's
// bytes, so reading the header fetches only the parts libraw parses, and the library never
// opens the file itself.
#include "imaging/codecs/raw/raw_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/rgba_rows.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <libraw/libraw.h>

namespace imaging::raw {

namespace {

constexpr const char* kWhat = "Camera raw";

constexpr uint16_t kTagNewSubfileType = 0x00FE;
constexpr uint16_t kTagPhotometric = 0x0106;
constexpr uint16_t kTagMake = 0x010F;
constexpr uint16_t kTagSubIfds = 0x014A;
constexpr uint16_t kTagDngVersion = 0xC612;
constexpr uint32_t kPhotometricCfa = 32803;
constexpr uint32_t kPhotometricLinearRaw = 34892;

/// Whether the TIFF file's first directory, as far as `head` holds it, marks a raw file.
bool rawTiffDirectory(std::span<const uint8_t> head, bool bigEndian)
{
    ByteReader reader(head);
    auto u16 = [&] { return bigEndian ? reader.u16be() : reader.u16le(); };
    auto u32 = [&] { return bigEndian ? reader.u32be() : reader.u32le(); };
    reader.seek(4);
    const uint32_t offset = u32();
    if (offset < 8 || offset >= head.size())
        return false;
    reader.seek(offset);
    const uint16_t count = u16();
    bool reduced = false, subIfds = false, make = false;
    for (uint16_t i = 0; i < count && !reader.failed(); ++i) {
        const uint16_t tag = u16();
        const uint16_t type = u16();
        u32(); // count
        // SHORT values sit in the first half of the value field, LONG ones fill it.
        const uint32_t value = type == 3 ? (bigEndian ? u32() >> 16 : u32() & 0xFFFF) : u32();
        if (reader.failed())
            break;
        if (tag == kTagDngVersion)
            return true;
        if (tag == kTagPhotometric && (value == kPhotometricCfa || value == kPhotometricLinearRaw))
            return true;
        reduced |= tag == kTagNewSubfileType && value == 1;
        subIfds |= tag == kTagSubIfds;
        make |= tag == kTagMake;
    }
    return reduced && subIfds && make;
}

bool startsWith(std::span<const uint8_t> head, size_t at, const char* text, size_t length)
{
    return head.size() >= at + length && std::memcmp(head.data() + at, text, length) == 0;
}

/// libraw's input over an ImageSource. libraw calls it from inside its own frames, so nothing
/// here throws: a failed read delivers fewer bytes, which libraw reports as an error.
class SourceStream : public LibRaw_abstract_datastream {
public:
    explicit SourceStream(ImageSource& source) : m_source(source) { }

    int valid() override { return 1; }
    int read(void* data, size_t size, size_t count) override
    {
        if (size == 0 || count == 0)
            return 0;
        const uint64_t wanted = uint64_t(size) * count;
        const size_t got = fetch(static_cast<uint8_t*>(data), size_t(wanted));
        return int(got / size);
    }
    int seek(INT64 offset, int whence) override
    {
        INT64 base = 0;
        if (whence == SEEK_CUR)
            base = m_position;
        else if (whence == SEEK_END)
            base = INT64(m_source.size());
        const INT64 target = base + offset;
        if (target < 0)
            return -1;
        // libraw seeks past the end of damaged files; reads there simply deliver nothing.
        m_position = target;
        return 0;
    }
    INT64 tell() override { return m_position; }
    INT64 size() override { return INT64(m_source.size()); }
    int get_char() override
    {
        uint8_t c = 0;
        return fetch(&c, 1) == 1 ? c : -1;
    }
    char* gets(char* line, int size) override
    {
        if (size <= 0)
            return nullptr;
        int n = 0;
        while (n < size - 1) {
            const int c = get_char();
            if (c < 0)
                break;
            line[n++] = char(c);
            if (c == '\n')
                break;
        }
        line[n] = '\0';
        return n > 0 ? line : nullptr;
    }
    int scanf_one(const char* format, void* value) override
    {
        // libraw asks for one number ("%d" or "%f") of a text header: skip blanks, collect
        // the token, convert it.
        char token[32];
        int c = get_char();
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = get_char();
        size_t n = 0;
        while (c >= 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && n + 1 < sizeof token) {
            token[n++] = char(c);
            c = get_char();
        }
        token[n] = '\0';
        if (n == 0)
            return EOF;
        return std::sscanf(token, format, value);
    }
    int eof() override { return m_position >= INT64(m_source.size()); }
    void* make_jas_stream() override { return nullptr; }

private:
    size_t fetch(uint8_t* data, size_t wanted)
    {
        if (m_position < 0 || uint64_t(m_position) >= m_source.size())
            return 0;
        try {
            const size_t got = m_source.readAt(uint64_t(m_position), std::span(data, wanted));
            m_position += INT64(got);
            return got;
        } catch (...) {
            return 0;
        }
    }

    ImageSource& m_source;
    INT64 m_position = 0;
};

PLErrorCode codeOf(int error)
{
    switch (error) {
    case LIBRAW_FILE_UNSUPPORTED:
    case LIBRAW_NOT_IMPLEMENTED:
    case LIBRAW_NO_THUMBNAIL:
    case LIBRAW_UNSUPPORTED_THUMBNAIL: return PLErrorCode::Unsupported;
    case LIBRAW_UNSUFFICIENT_MEMORY: return PLErrorCode::NoMemory;
    case LIBRAW_TOO_BIG:
    case LIBRAW_MEMPOOL_OVERFLOW: return PLErrorCode::TooLarge;
    case LIBRAW_IO_ERROR: return PLErrorCode::Truncated;
    case LIBRAW_INPUT_CLOSED: return PLErrorCode::Io;
    default: return PLErrorCode::Corrupt;
    }
}

void check(int error, const char* stage)
{
    if (error != LIBRAW_SUCCESS)
        throw PLTextException(codeOf(error),
                              std::string(kWhat) + ": " + stage + ": " + LibRaw::strerror(error));
}

/// What libraw noticed while reading the raw data: it reads on after the end of the file or a
/// damaged block (with zeros) and only tells its data-error callback.
struct DataErrors {
    bool truncated = false;
    bool damaged = false;
    int offset = 0;

    static void note(void* self, const char*, const int offset)
    {
        auto* errors = static_cast<DataErrors*>(self);
        // libraw passes -1 for an unexpected end of file, the position of bad data otherwise.
        if (offset < 0) {
            errors->truncated = true;
        } else if (!errors->damaged) {
            errors->damaged = true;
            errors->offset = offset;
        }
    }

    void check() const
    {
        if (truncated)
            throw PLTextException(PLErrorCode::Truncated,
                                  "Camera raw: raw data: unexpected end of file");
        if (damaged)
            throw PLTextException(PLErrorCode::Corrupt, "Camera raw: raw data: corrupt data near "
                                                        "offset "
                                                            + std::to_string(offset));
    }
};

/// A LibRaw object with the fixed development settings, opened on `stream`, its sizes checked.
std::unique_ptr<LibRaw> openRaw(SourceStream& stream, const DecodeLimits& limits,
                                DataErrors& errors)
{
    // LibRaw is large (its tables fill hundreds of kilobytes) and lives on the heap. Its own
    // callbacks would print to standard error.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK
                                        | LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    raw->set_dataerror_handler(DataErrors::note, &errors);
    libraw_output_params_t& params = raw->imgdata.params;
    params.use_camera_wb = 1;
    params.use_camera_matrix = 1;
    params.output_color = 1; // sRGB
    params.output_bps = 8;
    params.no_auto_bright = 1;
    params.user_flip = 0; // the picture as the sensor read it, as JPEG orientation is ignored
    params.half_size = 0;
    params.user_qual = -1; // the default interpolation (AHD)
    params.use_fuji_rotate = 0;
    params.max_raw_memory_mb =
        unsigned(std::clamp<int64_t>(limits.maxAllocBytes >> 20, 1, LIBRAW_MAX_ALLOC_MB_DEFAULT));
    check(raw->open_datastream(&stream), "file structure");
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    limits.checkDimensions(sizes.raw_width, sizes.raw_height, kWhat);
    limits.checkDimensions(sizes.width, sizes.height, kWhat);
    return raw;
}

ImageInfo developedSize(LibRaw& raw, const DecodeLimits& limits)
{
    check(raw.adjust_sizes_info_only(), "size");
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    limits.checkDimensions(sizes.iwidth, sizes.iheight, kWhat);
    // The raw samples, four 16-bit channels a pixel while developing, and the developed output.
    return ImageInfo {sizes.iwidth, sizes.iheight, 0, 0, 2 + 8 + 3};
}

struct ImageDeleter {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    if (startsWith(head, 4, "ftypcrx ", 8)            // CR3
        || startsWith(head, 0, "FUJIFILMCCD-RAW", 15) // RAF
        || startsWith(head, 0, "IIRO", 4) || startsWith(head, 0, "IIRS", 4)
        || startsWith(head, 0, "MMOR", 4)                                        // ORF
        || startsWith(head, 0, "IIU\0", 4)                                       // RW2, RWL
        || startsWith(head, 0, "\0MRM", 4)                                       // MRW
        || startsWith(head, 0, "FOVb", 4)                                        // X3F
        || (startsWith(head, 0, "II", 2) && startsWith(head, 6, "HEAPCCDR", 8))) // CRW
        return true;
    const bool little = startsWith(head, 0, "II*\0", 4);
    const bool big = startsWith(head, 0, "MM\0*", 4);
    if (!little && !big)
        return false;
    if (startsWith(head, 8, "CR", 2)) // CR2
        return true;
    return rawTiffDirectory(head, big);
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    if (!sniff(source.prefix(kSniffBytes)))
        throw PLTextException(PLErrorCode::NotThisFormat, "Camera raw: no raw file signature");
    SourceStream stream(source);
    DataErrors errors;
    const std::unique_ptr<LibRaw> raw = openRaw(stream, limits, errors);
    return developedSize(*raw, limits);
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    if (!sniff(file.first(std::min(file.size(), kSniffBytes))))
        throw PLTextException(PLErrorCode::NotThisFormat, "Camera raw: no raw file signature");
    MemorySource source(file);
    SourceStream stream(source);
    DataErrors errors;
    const std::unique_ptr<LibRaw> raw = openRaw(stream, limits, errors);
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    // libraw keeps the raw samples (16 bits each) and four 16-bit channels per pixel while it
    // develops; the output adds three bytes per pixel.
    limits.checkAlloc(uint64_t(sizes.raw_width) * sizes.raw_height * 2
                          + uint64_t(sizes.width) * sizes.height * 8,
                      kWhat);
    check(raw->unpack(), "raw data");
    errors.check();
    check(raw->dcraw_process(), "development");
    int error = LIBRAW_SUCCESS;
    std::unique_ptr<libraw_processed_image_t, ImageDeleter> image(
        raw->dcraw_make_mem_image(&error));
    check(error, "output");
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8
        || (image->colors != 3 && image->colors != 1))
        throw PLTextException(PLErrorCode::Internal, "Camera raw: unexpected output layout");
    try {
        createOutput(out, image->width, image->height, 0, 0, limits, kWhat);
        if (image->colors == 3) {
            storeRgb8Rows(image->data, size_t(image->width) * 3, 3, out);
        } else {
            // Monochrome sensors develop to one grey channel.
            for (int32_t y = 0; y < out.height(); ++y)
                for (int32_t x = 0; x < out.width(); ++x) {
                    const uint8_t grey = image->data[size_t(y) * image->width + size_t(x)];
                    putPixel(out.row(y) + 4 * size_t(x), grey, grey, grey);
                }
        }
    } catch (...) {
        out = PLBmp();
        throw;
    }
}

} // namespace imaging::raw
