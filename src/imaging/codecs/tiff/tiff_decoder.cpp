// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF decoding through libtiff: the first image. Also the TIFF preview of a DOS EPS file.
//
// Unsigned integer samples of 1, 2, 4, 8 and 16 bits go through the library's RGBA interface,
// which reads every photometric interpretation and compression the library supports (16-bit
// samples keep their high byte; unassociated alpha comes out premultiplied, as that interface
// delivers it).
//
// Scientific and HDR samples (elevation models, measurements, renderings), which that interface
// refuses or reads as unsigned, are read sample by sample and mapped to 8 bits:
// - floating point (16, 32 or 64 bits): 0.0 to 1.0 clamped, times 255, rounded; NaN is 0;
// - signed integers (8, 16 or 32 bits): the range shifted to unsigned (-32768 -> 0, 0 -> 128,
//   32767 -> 255 for 16 bits), then the top 8 bits;
// - unsigned 32-bit integers: the top 8 bits.
// This path reads greyscale (min-is-black, min-is-white inverted) and RGB, chunky or planar,
// in strips or tiles; an extra sample marked as alpha becomes alpha by the same rule, stored
// as it is (not premultiplied). Other photometric interpretations stay with the RGBA
// interface, which refuses such samples.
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
#include <string>
#include <vector>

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

void unmapNothing(thandle_t, void*, toff_t)
{
}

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
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::clamp<int64_t>(
                                                         limits.maxAllocBytes, 1, INT64_MAX)));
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
    LibraryErrors m_errors {};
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
    ImageInfo info {static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX)),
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
    if (head.size() < 4 || head[0] != 0xC5 || head[1] != 0xD0 || head[2] != 0xD3 || head[3] != 0xC6)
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
                              "EPS: TIFF preview of " + std::to_string(length) + " bytes at "
                                  + std::to_string(offset) + " lies beyond the file's "
                                  + std::to_string(size) + " bytes");
    return {offset, length};
}

ClientFile clientFile(ImageSource& source, Range range)
{
    ClientFile file {};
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
    const bool eps = head.size() >= 30 && head[0] == 0xC5 && head[1] == 0xD0 && head[2] == 0xD3
                     && head[3] == 0xC6 && (head[20] | head[21] | head[22] | head[23]) != 0
                     && (head[24] | head[25] | head[26] | head[27]) != 0;
    return little || big || eps;
}

namespace {

/// Every fax row (CCITT modified Huffman, Group 3, Group 4) costs at least one bit: a 2-D row
/// like the one above it is a single vertical-mode code of one bit, whatever its width.
constexpr uint64_t kMaxFaxRowsPerByte = 8;

/// ThunderScan and NeXT pack a run of at most 63 pixels of one value into a byte.
constexpr uint64_t kMaxRunPixelsPerByte = 63;

/// Codecs whose best case has no useful bound (JBIG and LZMA code well-predicted data in
/// fractions of a bit, ZSTD, WebP and LERC a flat area in a few bytes) are held to a ceiling
/// that no picture with content comes near.
constexpr uint64_t kMaxOtherExpansion = 65536;

/// The library fills the whole raster before it reads a strip, so a tiny file claiming a huge
/// picture would cost the full allocation before it fails. Refuse what the file's bytes cannot
/// hold at the compression's best ratio, and a compression the library cannot decode at all.
void checkPlausibleSize(TIFF* tif, const ImageInfo& info, size_t fileBytes)
{
    uint16_t compression = COMPRESSION_NONE, bitsPerSample = 1, samplesPerPixel = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    if (!TIFFIsCODECConfigured(compression))
        throw PLTextException(PLErrorCode::Unsupported, "TIFF: compression "
                                                            + std::to_string(compression)
                                                            + " is not one this reader decodes");
    const uint64_t pixels = uint64_t(info.width) * uint64_t(info.height);
    const uint64_t rowBytes = (uint64_t(info.width) * bitsPerSample * samplesPerPixel + 7) / 8;
    const uint64_t dataBytes = rowBytes * uint64_t(info.height);
    switch (compression) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        checkPlausible(info.height, fileBytes, kMaxFaxRowsPerByte, "TIFF");
        return;
    case COMPRESSION_THUNDERSCAN:
    case COMPRESSION_NEXT: checkPlausible(pixels, fileBytes, kMaxRunPixelsPerByte, "TIFF"); return;
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG:
        checkPlausible(pixels, fileBytes, kMaxArithmeticJpegPixelsPerByte, "TIFF");
        return;
    default: break;
    }
    // The factor 4 leaves room for chroma subsampling.
    uint64_t expansion = kMaxOtherExpansion;
    switch (compression) {
    case COMPRESSION_NONE: expansion = 1; break;
    case COMPRESSION_PACKBITS: expansion = 128; break;
    case COMPRESSION_LZW: expansion = 4096; break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PIXARLOG: expansion = kMaxDeflateExpansion; break;
    default: break;
    }
    checkPlausible(dataBytes, fileBytes, expansion * 4, "TIFF");
}

/// How the samples of a scientific image are stored.
struct SampleLayout {
    uint16_t format;  ///< SAMPLEFORMAT_UINT, _INT or _IEEEFP
    uint16_t bits;    ///< 8, 16, 32 or 64
    uint16_t samples; ///< samples per pixel
    uint16_t colours; ///< 1 (grey) or 3 (RGB)
    int alpha;        ///< index of the alpha sample, or -1
    bool minIsWhite;  ///< grey stored inverted
    bool planar;      ///< one plane per sample
};

/// Whether the RGBA interface cannot read the samples of a greyscale or RGB image right: it
/// refuses floating point and 32-bit samples and takes signed integers for unsigned ones. Other
/// photometric interpretations stay with that interface, as before.
bool needsSampleReader(TIFF* tif)
{
    uint16_t format = SAMPLEFORMAT_UINT, bits = 1, photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)
        && photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE
        && photometric != PHOTOMETRIC_RGB)
        return false;
    return format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_INT
           || (format == SAMPLEFORMAT_UINT && bits == 32);
}

SampleLayout sampleLayout(TIFF* tif)
{
    SampleLayout layout {};
    uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    const bool bitsOk = layout.format == SAMPLEFORMAT_IEEEFP
                            ? layout.bits == 16 || layout.bits == 32 || layout.bits == 64
                        : layout.format == SAMPLEFORMAT_INT
                            ? layout.bits == 8 || layout.bits == 16 || layout.bits == 32
                            : layout.bits == 32;
    if (!bitsOk)
        throw PLTextException(PLErrorCode::Unsupported, "TIFF: " + std::to_string(layout.bits)
                                                            + "-bit samples of format "
                                                            + std::to_string(layout.format));
    if (photometric == PHOTOMETRIC_RGB)
        layout.colours = 3;
    else if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        layout.colours = 1;
    else
        throw PLTextException(PLErrorCode::Unsupported,
                              "TIFF: photometric interpretation " + std::to_string(photometric)
                                  + " with floating-point, signed or 32-bit samples");
    if (layout.samples < layout.colours)
        throw PLTextException(PLErrorCode::Corrupt,
                              "TIFF: " + std::to_string(layout.samples)
                                  + " samples per pixel are too few for the photometric "
                                    "interpretation");
    layout.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    layout.planar = planar == PLANARCONFIG_SEPARATE;
    layout.alpha = -1;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    if (layout.samples > layout.colours
        && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0
        && extraTypes
        && (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA))
        layout.alpha = layout.colours;
    return layout;
}

/// IEEE half precision to single.
float halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half >> 15) << 31;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    if (exponent == 0) // zero or subnormal: mantissa x 2^-24
        return (sign ? -1.0f : 1.0f) * float(mantissa) * (1.0f / 16777216.0f);
    uint32_t bits;
    if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint8_t unitToByte(double value)
{
    // NaN fails both comparisons and ends up 0.
    const double clamped = value > 1.0 ? 1.0 : (value > 0.0 ? value : 0.0);
    return uint8_t(std::lround(clamped * 255.0));
}

/// One sample, in the host's byte order as libtiff delivers it, mapped to 8 bits.
uint8_t sampleToByte(const uint8_t* p, const SampleLayout& layout)
{
    if (layout.format == SAMPLEFORMAT_IEEEFP) {
        if (layout.bits == 16) {
            uint16_t half;
            std::memcpy(&half, p, 2);
            return unitToByte(halfToFloat(half));
        }
        if (layout.bits == 32) {
            float value;
            std::memcpy(&value, p, 4);
            return unitToByte(value);
        }
        double value;
        std::memcpy(&value, p, 8);
        return unitToByte(value);
    }
    const bool isSigned = layout.format == SAMPLEFORMAT_INT;
    switch (layout.bits) {
    case 8: return uint8_t(p[0] ^ (isSigned ? 0x80 : 0));
    case 16: {
        uint16_t value;
        std::memcpy(&value, p, 2);
        return uint8_t((value ^ (isSigned ? 0x8000u : 0)) >> 8);
    }
    default: {
        uint32_t value;
        std::memcpy(&value, p, 4);
        return uint8_t((value ^ (isSigned ? 0x80000000u : 0)) >> 24);
    }
    }
}

/// Writes the samples of one stored row segment into the bitmap: `count` pixels from column
/// `x` of row `y`, holding sample `plane` only (planar) or all samples (chunky).
void putSamples(const uint8_t* data, uint32_t count, int32_t x, int32_t y, int plane,
                const SampleLayout& layout, PLBmp& out)
{
    const size_t sampleBytes = layout.bits / 8;
    const int first = layout.planar ? plane : 0;
    const int last = layout.planar ? plane : layout.samples - 1;
    const size_t stride = layout.planar ? sampleBytes : sampleBytes * layout.samples;
    uint8_t* row = out.row(y) + 4 * size_t(x);
    for (uint32_t i = 0; i < count; ++i, data += stride, row += 4)
        for (int s = first; s <= last; ++s) {
            if (s >= layout.colours && s != layout.alpha)
                continue;
            const uint8_t value = sampleToByte(data + size_t(s - first) * sampleBytes, layout);
            if (s == layout.alpha)
                row[3] = value;
            else if (layout.colours == 1)
                row[0] = row[1] = row[2] = layout.minIsWhite ? uint8_t(255 - value) : value;
            else
                row[2 - s] = value;
        }
}

/// Reads the first image sample by sample into `out` (see the header comment for the rule).
void decodeSamples(const OpenTiff& tiff, const ImageInfo& info, PLBmp& out,
                   const DecodeLimits& limits)
{
    TIFF* tif = tiff.get();
    const SampleLayout layout = sampleLayout(tif);
    out.create(info.width, info.height, PixelFormat::A8R8G8B8, info.xResolution, info.yResolution);
    for (int32_t y = 0; y < info.height; ++y)
        std::memset(out.row(y), 0xFF, size_t(info.width) * 4);
    // Only the planes that reach the bitmap are read.
    const int planes = layout.planar ? std::max<int>(layout.colours, layout.alpha + 1) : 1;
    auto failRead = [&] {
        out = PLBmp();
        tiff.fail("the image data cannot be read");
    };
    if (TIFFIsTiled(tif)) {
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        const tmsize_t tileBytes = TIFFTileSize(tif);
        const uint64_t pixelBytes =
            layout.planar ? layout.bits / 8 : layout.bits / 8 * layout.samples;
        if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0
            || uint64_t(tileBytes) < uint64_t(tileWidth) * tileHeight * pixelBytes)
            throw PLTextException(PLErrorCode::Corrupt, "TIFF: unusable tile size");
        limits.checkAlloc(uint64_t(tileBytes), "TIFF");
        std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t ty = 0; ty < uint32_t(info.height); ty += tileHeight)
                for (uint32_t tx = 0; tx < uint32_t(info.width); tx += tileWidth) {
                    if (TIFFReadTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0)
                        failRead();
                    const uint32_t rows = std::min(tileHeight, uint32_t(info.height) - ty);
                    const uint32_t columns = std::min(tileWidth, uint32_t(info.width) - tx);
                    for (uint32_t r = 0; r < rows; ++r)
                        putSamples(tile.data() + size_t(r) * tileWidth * pixelBytes, columns,
                                   int32_t(tx), int32_t(ty + r), plane, layout, out);
                }
        return;
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    const uint64_t needed =
        uint64_t(info.width) * (layout.bits / 8) * (layout.planar ? 1 : layout.samples);
    if (lineBytes <= 0 || uint64_t(lineBytes) < needed)
        throw PLTextException(PLErrorCode::Corrupt, "TIFF: unusable scanline size");
    limits.checkAlloc(uint64_t(lineBytes), "TIFF");
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    for (int plane = 0; plane < planes; ++plane)
        for (int32_t y = 0; y < info.height; ++y) {
            if (TIFFReadScanline(tif, line.data(), uint32_t(y), uint16_t(plane)) < 0)
                failRead();
            putSamples(line.data(), uint32_t(info.width), 0, y, plane, layout, out);
        }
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
    if (needsSampleReader(tif)) {
        decodeSamples(tiff, info, out, limits);
        return;
    }
    // Begin picks the library's conversion for this photometric interpretation, sample layout
    // and depth; when there is none the file is valid but beyond what we read.
    char reason[1024] = {};
    TIFFRGBAImage image {};
    if (!TIFFRGBAImageOK(tif, reason) || !TIFFRGBAImageBegin(&image, tif, 1, reason))
        throw PLTextException(PLErrorCode::Unsupported, std::string("TIFF: ") + reason);
    struct EndImage {
        TIFFRGBAImage* image;
        ~EndImage() { TIFFRGBAImageEnd(image); }
    } endImage {&image};
    image.req_orientation = ORIENTATION_TOPLEFT;

    out.create(info.width, info.height, PixelFormat::A8R8G8B8, info.xResolution, info.yResolution);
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
