// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG decoding through libjpeg (libjpeg-turbo's 6b interface).
//
// Policy for damaged streams: a stream that ends inside its headers, or right after them
// without a byte of scan data, fails as Truncated: there is no picture to show; so does one
// whose size the file is far too small to hold. A stream that ends once the scans have begun
// (an interrupted download or copy), or whose scan data stops at a marker (a cut file closed
// with an end marker; for arithmetic coding, where stopping early is legal, one that stops
// before half the picture), decodes as djpeg and ImageMagick decode it: what libjpeg delivers,
// the missing part filled in by the library (grey where no scan reached, the coarser picture of
// the earlier scans of a progressive file), with the warning "truncated". Oddities that leave
// the picture intact, such as extraneous bytes before a marker, are accepted silently, as djpeg
// accepts them. The header reader is strict: it stops at the first scan anyway.
#include "imaging/codecs/jpeg/jpeg_codec.h"

#include "imaging/codecs/common/decoder_support.h"
#include "imaging/codecs/jpeg/jpeg_error_manager.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include <jerror.h>

namespace imaging::jpeg {

namespace {

/// A progressive file may hold any number of scans, each of which costs a pass over the whole
/// coefficient buffer; a few kilobytes of tiny scans would otherwise keep the decoder busy for
/// minutes. Real encoders write about ten.
constexpr int kMaxScans = 500;

constexpr size_t kReadChunk = 16384;

// ---- source managers: they never suspend ----

void initSource(j_decompress_ptr)
{
}
void termSource(j_decompress_ptr)
{
}

/// The whole file in memory. Its end is an error while the headers are read; once the scans
/// have begun (`scanning`), it is an end marker, as libjpeg's own source managers make it.
struct MemorySourceManager {
    jpeg_source_mgr pub; // first: libjpeg's pointer to it is a pointer to the whole struct
    bool scanning;
};

boolean fillAtEndOfMemory(j_decompress_ptr cinfo)
{
    static const JOCTET kEndMarker[2] = {0xFF, JPEG_EOI};
    auto& source = *reinterpret_cast<MemorySourceManager*>(cinfo->src);
    if (!source.scanning)
        ERREXIT(cinfo, JERR_INPUT_EOF);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source.pub.next_input_byte = kEndMarker;
    source.pub.bytes_in_buffer = 2;
    return TRUE;
}

void skipInMemory(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
        // Skipping past the end: whatever it skipped is gone, the end marker comes next.
        src->bytes_in_buffer = 0;
        (*src->fill_input_buffer)(cinfo);
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void attachMemory(MemorySourceManager& source, std::span<const uint8_t> file)
{
    jpeg_source_mgr& src = source.pub;
    src.init_source = initSource;
    src.fill_input_buffer = fillAtEndOfMemory;
    src.skip_input_data = skipInMemory;
    src.resync_to_restart = jpeg_resync_to_restart;
    src.term_source = termSource;
    src.next_input_byte = file.data();
    src.bytes_in_buffer = file.size();
    source.scanning = false;
}

/// Reads from an ImageSource in chunks, so that the header reader touches only the bytes up to
/// the first scan and skips marker bodies without reading them.
struct StreamSource {
    jpeg_source_mgr pub; // first: libjpeg's pointer to it is a pointer to the whole struct
    ImageSource* source;
    uint64_t offset;
    bool readFailed;
    PLErrorCode readError;
    char readMessage[256];
    JOCTET buffer[kReadChunk];
};

// ImageSource may throw; libjpeg frames must never see an exception, so it is caught here and
// turned into a recorded failure.
size_t readChunkNoThrow(StreamSource& stream) noexcept
{
    try {
        if (stream.offset >= stream.source->size())
            return 0;
        return stream.source->readAt(stream.offset, std::span<uint8_t>(stream.buffer, kReadChunk));
    } catch (const PLTextException& e) {
        stream.readError = e.code();
        std::snprintf(stream.readMessage, sizeof stream.readMessage, "%s", e.what());
    } catch (...) {
        stream.readError = PLErrorCode::Io;
        std::snprintf(stream.readMessage, sizeof stream.readMessage, "read error");
    }
    stream.readFailed = true;
    return 0;
}

boolean fillFromStream(j_decompress_ptr cinfo)
{
    StreamSource& stream = *reinterpret_cast<StreamSource*>(cinfo->src);
    const size_t count = readChunkNoThrow(stream);
    if (stream.readFailed)
        failRun(reinterpret_cast<j_common_ptr>(cinfo), stream.readError, stream.readMessage);
    if (count == 0)
        ERREXIT(cinfo, JERR_INPUT_EOF);
    stream.offset += count;
    stream.pub.next_input_byte = stream.buffer;
    stream.pub.bytes_in_buffer = count;
    return TRUE;
}

void skipInStream(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    StreamSource& stream = *reinterpret_cast<StreamSource*>(cinfo->src);
    const auto wanted = static_cast<unsigned long>(count);
    if (wanted <= stream.pub.bytes_in_buffer) {
        stream.pub.next_input_byte += wanted;
        stream.pub.bytes_in_buffer -= wanted;
        return;
    }
    // Skip beyond the buffer without reading; the next fill reports the end of the data.
    stream.offset += wanted - stream.pub.bytes_in_buffer;
    stream.pub.bytes_in_buffer = 0;
}

void attachStream(StreamSource& stream, ImageSource& source)
{
    stream.pub.init_source = initSource;
    stream.pub.fill_input_buffer = fillFromStream;
    stream.pub.skip_input_data = skipInStream;
    stream.pub.resync_to_restart = jpeg_resync_to_restart;
    stream.pub.term_source = termSource;
    stream.pub.next_input_byte = nullptr;
    stream.pub.bytes_in_buffer = 0;
    stream.source = &source;
    stream.offset = 0;
    stream.readFailed = false;
}

/// Whether an arithmetic-coded scan has run out of data with more than half of its rows still to
/// decode. Running into a marker is legal there (the decoder supplies zeros until the scan
/// ends), since an encoder drops the zero bytes that end its data: a picture whose lower part
/// is one flat colour stops early. A lower half of one flat colour is rare, though, while a cut
/// or forged file stops near its top; past half the picture it counts as truncated, as a
/// Huffman-coded scan that loses its data anywhere does. Only scans that carry the DC
/// coefficients count: the later scans of a progressive file may rightly hold nothing for most
/// blocks. Restart markers end segments of a scan, not the scan.
bool arithmeticScanRanOut(const jpeg_decompress_struct& cinfo)
{
    const int marker = cinfo.unread_marker;
    return cinfo.arith_code && cinfo.Ss == 0 && marker != 0
           && (marker < JPEG_RST0 || marker > JPEG_RST0 + 7)
           && uint64_t(cinfo.input_iMCU_row) * 2 < uint64_t(cinfo.total_iMCU_rows);
}

// libjpeg calls it between rows of the scans being read.
void watchProgress(j_common_ptr cinfo)
{
    const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans)
        failRun(cinfo, PLErrorCode::TooLarge, "more than 500 scans in a progressive stream");
    if (arithmeticScanRanOut(*dinfo))
        reinterpret_cast<ErrorManager*>(cinfo->err)->truncated = true;
}

long memoryBudget(const DecodeLimits& limits)
{
    return static_cast<long>(std::clamp<int64_t>(limits.maxAllocBytes, 1, LONG_MAX));
}

/// JFIF density in dots per inch: per-centimetre densities times 2.54, truncated; a density of 1
/// on either axis (an aspect ratio, not a resolution) and unit 0 give 0 for both.
ImageInfo withResolution(int32_t width, int32_t height, int unit, unsigned xDensity,
                         unsigned yDensity)
{
    ImageInfo info {width, height, 0, 0};
    if (xDensity == 1 || yDensity == 1)
        return info;
    if (unit == 1) {
        info.xResolution = static_cast<int32_t>(xDensity);
        info.yResolution = static_cast<int32_t>(yDensity);
    } else if (unit == 2) {
        info.xResolution = static_cast<int32_t>(xDensity * 2.54);
        info.yResolution = static_cast<int32_t>(yDensity * 2.54);
    }
    return info;
}

ImageInfo infoOf(const jpeg_decompress_struct& cinfo)
{
    return withResolution(static_cast<int32_t>(cinfo.image_width),
                          static_cast<int32_t>(cinfo.image_height), cinfo.density_unit,
                          cinfo.X_density, cinfo.Y_density);
}

bool isCmyk(const jpeg_decompress_struct& cinfo)
{
    return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

/// CMYK to RGB the way djpeg and ImageMagick do it: with inverted ink values (255 = no ink, as
/// Adobe writes them), R = C * K / 255 rounded, and likewise G from M and B from Y. Files without
/// the Adobe marker store plain ink values and are inverted first.
void cmykRowToBgra(const uint8_t* cmyk, uint8_t* bgra, uint32_t width, bool adobeInverted)
{
    const int flip = adobeInverted ? 0 : 255;
    for (uint32_t x = 0; x < width; ++x, cmyk += 4, bgra += 4) {
        const int c = cmyk[0] ^ flip, m = cmyk[1] ^ flip, y = cmyk[2] ^ flip, k = cmyk[3] ^ flip;
        bgra[0] = static_cast<uint8_t>((2 * y * k + 255) / 510);
        bgra[1] = static_cast<uint8_t>((2 * m * k + 255) / 510);
        bgra[2] = static_cast<uint8_t>((2 * c * k + 255) / 510);
        bgra[3] = 255;
    }
}

// ---- decoding ----

struct DecodeJob {
    ErrorManager errors;
    jpeg_decompress_struct cinfo;
    MemorySourceManager source;
    jpeg_progress_mgr progress;
    const DecodeLimits* limits;
    PLBmp* out;
    bool fast;
    uint64_t fileBytes;
};

// Called between library calls, so it may use C++ freely, but it must not throw: the caller's
// frame holds a jump target.
bool createBitmap(DecodeJob& job, const ImageInfo& info) noexcept
{
    try {
        job.limits->checkDimensions(info.width, info.height, "JPEG");
        // libjpeg fills a cut-short picture in, so a tiny file claiming a huge one would cost
        // the whole bitmap before anything notices that its data is missing.
        checkPlausible(uint64_t(info.width) * uint64_t(info.height), job.fileBytes,
                       job.cinfo.arith_code ? kMaxArithmeticJpegPixelsPerByte
                                            : kMaxHuffmanJpegPixelsPerByte,
                       "JPEG");
        job.limits->checkAlloc(uint64_t(info.width) * uint64_t(info.height) * 4, "JPEG");
        job.out->create(info.width, info.height, PixelFormat::X8R8G8B8, info.xResolution,
                        info.yResolution);
        return true;
    } catch (const PLTextException& e) {
        job.errors.code = e.code();
        std::snprintf(job.errors.message, sizeof job.errors.message, "%s", e.what());
    } catch (const std::bad_alloc&) {
        recordError(job.errors, PLErrorCode::NoMemory, "no memory for the bitmap");
    } catch (...) {
        recordError(job.errors, PLErrorCode::Internal, "bitmap creation failed");
    }
    return false;
}

// Every libjpeg call of the decoder and its jump target live in this one function. Nothing in
// this frame has a destructor, so the longjmp from the error exit skips no cleanup.
bool runDecompress(DecodeJob& job)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    cinfo.err = installErrorManager(job.errors);
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = memoryBudget(*job.limits);
    cinfo.src = &job.source.pub;
    job.progress.progress_monitor = watchProgress;
    cinfo.progress = &job.progress;

    jpeg_read_header(&cinfo, TRUE);
    if (job.source.pub.bytes_in_buffer == 0)
        failRun(reinterpret_cast<j_common_ptr>(&cinfo), PLErrorCode::Truncated,
                "the data ends before the first scan's data");
    const bool cmyk = isCmyk(cinfo);
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    cinfo.dct_method = job.fast ? JDCT_IFAST : JDCT_FLOAT;
    cinfo.do_fancy_upsampling = job.fast ? FALSE : TRUE;
    if (!createBitmap(job, infoOf(cinfo))) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // From here on a stream that ends early still yields a picture; see the policy above.
    job.source.scanning = true;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height
        || cinfo.output_components != 4)
        failRun(reinterpret_cast<j_common_ptr>(&cinfo), PLErrorCode::Internal,
                "unexpected output layout");

    uint8_t* const* rows = job.out->lineArray();
    if (cmyk) {
        JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                     JPOOL_IMAGE, cinfo.output_width * 4, 1);
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION y = cinfo.output_scanline;
            if (jpeg_read_scanlines(&cinfo, line, 1) != 1)
                failRun(reinterpret_cast<j_common_ptr>(&cinfo), PLErrorCode::Corrupt,
                        "no scanline delivered");
            cmykRowToBgra(line[0], rows[y], cinfo.output_width, cinfo.saw_Adobe_marker);
        }
    } else {
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION y = cinfo.output_scanline;
            if (jpeg_read_scanlines(&cinfo, const_cast<JSAMPARRAY>(rows + y),
                                    cinfo.output_height - y)
                == 0)
                failRun(reinterpret_cast<j_common_ptr>(&cinfo), PLErrorCode::Corrupt,
                        "no scanline delivered");
        }
    }
    // Not jpeg_finish_decompress: the picture is complete, and whatever follows the last scan
    // (even a missing end marker) cannot change it.
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct HeaderJob {
    ErrorManager errors;
    jpeg_decompress_struct cinfo;
    StreamSource stream;
    const DecodeLimits* limits;
    ImageInfo info;
};

// The header reader's libjpeg calls and jump target; see runDecompress.
bool runReadHeader(HeaderJob& job)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    cinfo.err = installErrorManager(job.errors);
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = memoryBudget(*job.limits);
    cinfo.src = &job.stream.pub;
    jpeg_read_header(&cinfo, TRUE);
    job.info = infoOf(cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

[[noreturn]] void throwRecorded(const ErrorManager& errors)
{
    throw PLTextException(errors.code, errors.message);
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    auto job = std::make_unique<HeaderJob>();
    attachStream(job->stream, source);
    job->limits = &limits;
    if (!runReadHeader(*job))
        throwRecorded(job->errors);
    limits.checkDimensions(job->info.width, job->info.height, "JPEG");
    return job->info;
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    decode(file, out, limits, DecodeOptions {});
}

void decodeNoting(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits,
                  std::vector<std::string>& warnings)
{
    decode(file, out, limits, DecodeOptions {false, &warnings});
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits,
            const DecodeOptions& options)
{
    auto job = std::make_unique<DecodeJob>();
    attachMemory(job->source, file);
    job->limits = &limits;
    job->out = &out;
    job->fast = options.fast;
    job->fileBytes = file.size();
    if (!runDecompress(*job)) {
        out = PLBmp();
        throwRecorded(job->errors);
    }
    if (job->errors.truncated && options.warnings)
        options.warnings->push_back("truncated");
}

} // namespace imaging::jpeg
