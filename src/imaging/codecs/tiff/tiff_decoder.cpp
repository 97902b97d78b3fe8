// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF decoding through libtiff: the first image, through the library's RGBA interface, which
// reads every photometric interpretation and compression the library supports at 1, 2, 4, 8 and
// 16 bits per sample (16-bit samples keep their high byte; unassociated alpha comes out
// premultiplied, as that interface delivers it). Also the TIFF preview of a DOS EPS file.
#include "imaging/codecs/tiff/tiff_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include <tiffio.h>

namespace imaging::tiff {

namespace {

/// A byte range of an ImageSource seen as a whole file by libtiff: the file itself, or the TIFF
/// preview inside an EPS file.
struct ClientFile {
    ImageSource* source;
    uint64_t base;
    uint64_t size;
    uint64_t position;
    bool readPastEnd; ///< a read wanted bytes beyond the end: the file is truncated
    bool readError;   ///< the source itself failed
    char readMessage[256];
};

// libtiff is C: these callbacks must not let an exception out.
tmsize_t readClient(thandle_t handle, void* buffer, tmsize_t size)
{
    auto& file = *static_cast<ClientFile*>(handle);
    if (size < 0)
        return -1;
    const uint64_t available = file.position < file.size ? file.size - file.position : 0;
    const uint64_t wanted = std::min<uint64_t>(uint64_t(size), available);
    if (wanted < uint64_t(size))
        file.readPastEnd = true;
    if (wanted == 0)
        return 0;
    try {
        const size_t got = file.source->readAt(
            file.base + file.position, std::span<uint8_t>(static_cast<uint8_t*>(buffer), wanted));
        file.position += got;
        if (got < wanted)
            file.readPastEnd = true;
        return static_cast<tmsize_t>(got);
    } catch (const std::exception& e) {
        file.readError = true;
        std::snprintf(file.readMessage, sizeof file.readMessage, "%s", e.what());
    } catch (...) {
        file.readError = true;
        std::snprintf(file.readMessage, sizeof file.readMessage, "read error");
    }
    return -1;
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekClient(thandle_t handle, toff_t offset, int whence)
{
    auto& file = *static_cast<ClientFile*>(handle);
    uint64_t origin = 0;
    if (whence == SEEK_CUR)
        origin = file.position;
    else if (whence == SEEK_END)
        origin = file.size;
    if (offset > UINT64_MAX - origin)
        return static_cast<toff_t>(-1);
    file.position = origin + offset;
    return file.position;
}

int closeNothing(thandle_t)
{
    return 0;
}

toff_t sizeOfClient(thandle_t handle)
{
    return static_cast<ClientFile*>(handle)->size;
}

int mapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

/// The first error libtiff reports for one handle; the later ones are usually consequences.
struct LibraryErrors {
    bool any;
    char message[512];
};

int onLibraryError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto& errors = *static_cast<LibraryErrors*>(user);
    if (!errors.any) {
        char text[400];
        std::vsnprintf(text, sizeof text, format, args);
        std::snprintf(errors.message, sizeof errors.message, "TIFF: %s: %s",
                      module ? module : "libtiff", text);
        errors.any = true;
    }
    return 1; // handled: the process-wide handler stays quiet
}

int onLibraryWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Messages raised before a handle exists go to the process-wide handlers; a batch over many
// files has no use for them on stderr, and the failure reaches the caller anyway.
void silenceGlobalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

[[noreturn]] void fail(const ClientFile& file, const LibraryErrors& errors, const char* fallback)
{
    if (file.readError)
        throw PLTextException(PLErrorCode::Io, std::string("TIFF: ") + file.readMessage);
    const PLErrorCode code = file.readPastEnd ? PLErrorCode::Truncated : PLErrorCode::Corrupt;
    throw PLTextException(code, errors.any ? std::string(errors.message)
                                           : std::string("TIFF: ") + fallback);
}

/// An open libtiff handle over a ClientFile, closed on scope exit.
class OpenTiff {
public:
    OpenTiff(ClientFile& file, const DecodeLimits& limits) : m_file(file)
    {
        silenceGlobalHandlers();
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options)
            throw PLTextException(PLErrorCode::NoMemory, "TIFF: no memory for the reader");
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options, static_cast<tmsize_t>(std::clamp<int64_t>(limits.maxAllocBytes, 1,
                                                               INT64_MAX)));
        TIFFOpenOptionsSetErrorHandlerExtR(options, onLibraryError, &m_errors);
        TIFFOpenOptionsSetWarningHandlerExtR(options, onLibraryWarning, &m_errors);
        // "O": strip and tile tables are read on demand, so a table of millions of entries in a
        // small file costs nothing until an entry is needed.
        m_tiff = TIFFClientOpenExt("TIFF", "rmO", &file, readClient, writeNothing, seekClient,
                                   closeNothing, sizeOfClient, mapNothing, unmapNothing, options);
        TIFFOpenOptionsFree(options);
        if (!m_tiff)
            tiff::fail(m_file, m_errors, "not a readable TIFF file");
    }
    ~OpenTiff() { TIFFClose(m_tiff); }
    OpenTiff(const OpenTiff&) = delete;
    OpenTiff& operator=(const OpenTiff&) = delete;

    TIFF* get() const { return m_tiff; }
    [[noreturn]] void fail(const char* fallback) const { tiff::fail(m_file, m_errors, fallback); }

private:
    ClientFile& m_file;
    LibraryErrors m_errors{};
    TIFF* m_tiff = nullptr;
};

int32_t toDotsPerInch(float value, uint16_t unit)
{
    double dpi = 0;
    if (unit == RESUNIT_INCH)
        dpi = value;
    else if (unit == RESUNIT_CENTIMETER)
        dpi = double(value) * 2.54;
    if (!std::isfinite(dpi) || dpi < 0 || dpi >= 2147483648.0)
        return 0;
    return static_cast<int32_t>(dpi);
}

ImageInfo infoOf(TIFF* tif)
{
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    ImageInfo info{static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX)),
                   static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX)), 0, 0};
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    float x = 0, y = 0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x))
        info.xResolution = toDotsPerInch(x, unit);
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y))
        info.yResolution = toDotsPerInch(y, unit);
    return info;
}

struct Range {
    uint64_t offset;
    uint64_t length;
};

/// Where the TIFF data lies: the whole file, or the preview that a DOS EPS header points to
/// (offset at byte 20, length at byte 24, little-endian).
Range tiffRange(ImageSource& source)
{
    const uint64_t size = source.size();
    const std::vector<uint8_t> head = source.prefix(30);
    if (head.size() < 4 || head[0] != 0xC5 || head[1] != 0xD0 || head[2] != 0xD3 ||
        head[3] != 0xC6)
        return {0, size};
    if (head.size() < 30)
        throw PLTextException(PLErrorCode::Truncated, "EPS: the file ends inside its header");
    ByteReader reader(head);
    reader.seek(20);
    const uint32_t offset = reader.u32le();
    const uint32_t length = reader.u32le();
    if (offset == 0 || length == 0)
        throw PLTextException(PLErrorCode::Unsupported, "EPS: the file has no TIFF preview");
    if (offset > size || length > size - offset)
        throw PLTextException(PLErrorCode::Truncated,
                              "EPS: TIFF preview of " + std::to_string(length) + " bytes at " +
                                  std::to_string(offset) + " lies beyond the file's " +
                                  std::to_string(size) + " bytes");
    return {offset, length};
}

ClientFile clientFile(ImageSource& source, Range range)
{
    ClientFile file{};
    file.source = &source;
    file.base = range.offset;
    file.size = range.length;
    return file;
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    if (head.size() < 4)
        return false;
    const bool little =
        head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    const bool big =
        head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    // DOS EPS binary header: C5 D0 D3 C6, then the TIFF preview's offset and length at 20 and 24.
    const bool eps = head.size() >= 30 && head[0] == 0xC5 && head[1] == 0xD0 && head[2] == 0xD3 &&
                     head[3] == 0xC6 && (head[20] | head[21] | head[22] | head[23]) != 0 &&
                     (head[24] | head[25] | head[26] | head[27]) != 0;
    return little || big || eps;
}

namespace {

/// The library fills the whole raster before it reads a strip, so a tiny file claiming a huge
/// picture would cost the full allocation before it fails. Refuse what the file's bytes cannot
/// hold at the compression's best ratio; the factor 4 leaves room for chroma subsampling.
/// Compressions without a known bound (fax, JPEG, ...) are left to the allocation limits.
void checkPlausibleSize(TIFF* tif, const ImageInfo& info, size_t fileBytes)
{
    uint16_t compression = COMPRESSION_NONE, bitsPerSample = 1, samplesPerPixel = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    uint64_t expansion = 0;
    switch (compression) {
    case COMPRESSION_NONE: expansion = 1; break;
    case COMPRESSION_PACKBITS: expansion = 128; break;
    case COMPRESSION_LZW: expansion = 4096; break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: expansion = kMaxDeflateExpansion; break;
    default: return;
    }
    const uint64_t rowBytes =
        (uint64_t(info.width) * bitsPerSample * samplesPerPixel + 7) / 8;
    checkPlausible(rowBytes * uint64_t(info.height), fileBytes, expansion * 4, "TIFF");
}

} // namespace

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    ClientFile file = clientFile(source, tiffRange(source));
    OpenTiff tiff(file, limits);
    const ImageInfo info = infoOf(tiff.get());
    limits.checkDimensions(info.width, info.height, "TIFF");
    return info;
}

void decode(std::span<const uint8_t> data, PLBmp& out, const DecodeLimits& limits)
{
    MemorySource source(data);
    ClientFile file = clientFile(source, tiffRange(source));
    OpenTiff tiff(file, limits);
    TIFF* tif = tiff.get();
    const ImageInfo info = infoOf(tif);
    limits.checkDimensions(info.width, info.height, "TIFF");
    checkPlausibleSize(tif, info, data.size());
    limits.checkAlloc(uint64_t(info.width) * uint64_t(info.height) * 4, "TIFF");
    // Begin picks the library's conversion for this photometric interpretation, sample layout
    // and depth; when there is none the file is valid but beyond what we read.
    char reason[1024] = {};
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageOK(tif, reason) || !TIFFRGBAImageBegin(&image, tif, 1, reason))
        throw PLTextException(PLErrorCode::Unsupported, std::string("TIFF: ") + reason);
    struct EndImage {
        TIFFRGBAImage* image;
        ~EndImage() { TIFFRGBAImageEnd(image); }
    } endImage{&image};
    image.req_orientation = ORIENTATION_TOPLEFT;

    out.create(info.width, info.height, PixelFormat::A8R8G8B8, info.xResolution,
               info.yResolution);
    // The bitmap's rows are contiguous (4 bytes per pixel need no padding), so the library can
    // fill it directly; the packed values are then rewritten as blue, green, red, alpha.
    auto* raster = reinterpret_cast<uint32_t*>(out.row(0));
    if (!TIFFRGBAImageGet(&image, raster, uint32_t(info.width), uint32_t(info.height))) {
        out = PLBmp();
        tiff.fail("the image data cannot be read");
    }
    for (int32_t y = 0; y < info.height; ++y) {
        uint8_t* row = out.row(y);
        for (int32_t x = 0; x < info.width; ++x) {
            uint32_t packed;
            std::memcpy(&packed, row + 4 * x, 4);
            row[4 * x + 0] = static_cast<uint8_t>(TIFFGetB(packed));
            row[4 * x + 1] = static_cast<uint8_t>(TIFFGetG(packed));
            row[4 * x + 2] = static_cast<uint8_t>(TIFFGetR(packed));
            row[4 * x + 3] = static_cast<uint8_t>(TIFFGetA(packed));
        }
    }
}

} // namespace imaging::tiff
