// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/file_analyser.h"

#include "analysis/failure_reason.h"
#include "analysis/path_text.h"
#include "imaging/pl_exception.h"
#include "imaging/image_source.h"
#include "measures/brightness.h"
#include "measures/colour_balance.h"
#include "measures/colour_count.h"
#include "measures/content_resolution.h"
#include "measures/contrast.h"
#include "measures/exposure.h"
#include "measures/frame.h"
#include "measures/noise.h"
#include "measures/saturation.h"

#include <algorithm>

namespace analysis {

namespace {

constexpr const char* kSinkName = "velkortmp";
constexpr int kCoarsenessQuality = 90;
constexpr int32_t kContentResolutionThreshold = 60;
constexpr double kContentResolutionTolerance = 0.0;
constexpr double kNoiseThreshold = 10.0;
constexpr double kContrastClipShare = 0.01; // per cent of the pixels

int32_t product32(int32_t width, int32_t height)
{
    return int32_t(uint32_t(width) * uint32_t(height));
}

int16_t low16(int32_t value)
{
    return int16_t(uint16_t(uint32_t(value) & 0xFFFF));
}

/// Pixels per byte of the file from the dimensions alone. An empty size (the clipboard) gives 0
/// rather than a division by zero.
double headerCompression(int32_t pixelCount, uint64_t fileSize)
{
    return fileSize == 0 ? 0.0 : double(uint32_t(pixelCount)) / double(fileSize);
}

/// The decoder the name ending picks: JPEG files go to the accurate JPEG decoder, PNG files keep
/// their alpha channel, metafiles are played onto a transparent bitmap.
DecodeRoute decodeRoute(const std::string& path)
{
    const std::string ending = nameEnding(path);
    if (ending == ".jpg" || ending == "jpeg")
        return DecodeRoute::Jpeg;
    if (ending == ".png")
        return DecodeRoute::Png;
    if (ending == ".emf" || ending == ".wmf")
        return DecodeRoute::Metafile;
    return DecodeRoute::Content;
}

/// Closes the sink however the encoding ends, so its buffer is freed per file.
struct SinkCloser {
    imaging::PLMemSink& sink;
    ~SinkCloser() { sink.close(); }
};

} // namespace

/// Shares one file's units of RunProgress out over its stages by their usual cost: decoding, and
/// each selected measure. Content resolution, most of the time of a file, draws its share at
/// every round trip, half of what is left each time, since the number of round trips is not
/// known beforehand. Whatever is left when the file ends is added then.
class FileAnalyser::FileProgress {
public:
    FileProgress(RunProgress* run, const PropertySelection& selection, AnalysisMode mode)
        : m_run(run)
    {
        if (!m_run || mode != AnalysisMode::Full)
            return;
        uint64_t weights = kDecodeWeight;
        for (size_t p = 0; p < kPropertyCount; ++p)
            if (selection.flags[p])
                weights += weight(Property(p));
        m_unitsPerWeight = RunProgress::kPerFile / weights;
    }
    ~FileProgress()
    {
        if (m_run && m_added < RunProgress::kPerFile)
            m_run->add(RunProgress::kPerFile - m_added);
    }
    FileProgress(const FileProgress&) = delete;
    FileProgress& operator=(const FileProgress&) = delete;

    void decoded() { add(kDecodeWeight * m_unitsPerWeight); }
    void measured(Property property)
    {
        if (property != Property::ContentResolution)
            add(weight(property) * m_unitsPerWeight);
    }
    void roundTripStarted()
    {
        const uint64_t share = weight(Property::ContentResolution) * m_unitsPerWeight;
        const uint64_t step = (share - m_roundTrips) / 2;
        m_roundTrips += step;
        add(step);
    }

private:
    static constexpr uint64_t kDecodeWeight = 4;

    static uint64_t weight(Property property)
    {
        switch (property) {
        case Property::PixelCount:
        case Property::Dpi:
        case Property::Compression: return 0;
        case Property::Coarseness:
        case Property::Sharpness: return 2;
        case Property::ContentResolution: return 20;
        default: return 1;
        }
    }

    void add(uint64_t units)
    {
        if (m_run && units > 0 && m_added + units <= RunProgress::kPerFile) {
            m_added += units;
            m_run->add(units);
        }
    }

    RunProgress* m_run;
    uint64_t m_unitsPerWeight = 0;
    uint64_t m_added = 0;
    uint64_t m_roundTrips = 0; ///< units the round trips of content resolution drew so far
};

/// The budget the content-resolution measure asks before each round trip: the analyser's own,
/// and each asking is a round trip begun, which moves the file's progress.
unsigned FileAnalyser::RoundTrips::allowed() const
{
    if (m_analyser.m_fileProgress)
        m_analyser.m_fileProgress->roundTripStarted();
    return m_analyser.m_measureThreads->threadsNow();
}

FileAnalyser::FileAnalyser(const PropertySelection& selection, ClipboardSource* clipboard)
    : m_selection(selection), m_mode(analysisMode(selection)), m_clipboard(clipboard)
{
    m_jpegDecoder.setFast(false);
    m_encoder.setQuality(kCoarsenessQuality);
    m_encoder.setSmoothingFactor(0);
}

FileAnalyser::~FileAnalyser()
{
    if (m_jpegReader)
        measures::closeJpegReader(m_jpegReader);
}

bool FileAnalyser::analyse(sFileProperty& record)
{
    FileProgress progress(m_progress, m_selection, m_mode);
    m_fileProgress = &progress;
    sFileProperty work = record;
    bool clipboardRead = true;
    if (m_mode == AnalysisMode::Full)
        analyseFull(work, clipboardRead);
    else
        analyseHeaderOnly(work, clipboardRead);
    if (!clipboardRead)
        work.failure = {FailureKind::NoClipboardPicture, std::string()};
    m_fileProgress = nullptr;
    record = std::move(work);
    return clipboardRead;
}

/// Decodes the file into m_bitmap, or reads the clipboard. The file is read once: with a cache,
/// the bytes the decoder reads are hashed first and `key` is set. Returns true when the cache
/// held the file's values; they are in `work` then and nothing was decoded.
bool FileAnalyser::decodeInto(sFileProperty& work, bool& clipboardRead,
                              std::optional<CacheKey>& key)
{
    using imaging::PixelFormat;
    if (work.path == clipboardName) {
        if (!m_clipboard || !m_clipboard->readImage(m_bitmap)) {
            clipboardRead = false;
            return false;
        }
        if (m_bitmap.pixelFormat() != PixelFormat::X8R8G8B8)
            m_bitmap.copyFrom(imaging::PLWinBmp(m_bitmap), PixelFormat::X8R8G8B8);
        return false;
    }
    const DecodeRoute route = decodeRoute(work.path);
    imaging::PLPicDecoder& decoder = route == DecodeRoute::Jpeg
                                         ? static_cast<imaging::PLPicDecoder&>(m_jpegDecoder)
                                         : m_anyDecoder;
    const std::vector<uint8_t> data = imaging::readWholeFile(work.path, decoder.limits());
    if (m_cache) {
        key = CacheKey {contentHash(data), m_selection, route};
        if (m_cache->lookup(*key, work))
            return true;
    }
    switch (route) {
    case DecodeRoute::Jpeg: decoder.makeBmpFromMemory(data, m_bitmap, PixelFormat::X8R8G8B8); break;
    case DecodeRoute::Png: decoder.makeBmpFromMemory(data, m_bitmap, PixelFormat::A8R8G8B8); break;
    case DecodeRoute::Metafile:
        decoder.makeBmpFromMemory(data, m_metafileBitmap, PixelFormat::A8R8G8B8);
        m_bitmap.copyFrom(m_metafileBitmap, PixelFormat::X8R8G8B8);
        m_metafileBitmap = imaging::PLWinBmp();
        break;
    case DecodeRoute::Content: decoder.makeBmpFromMemory(data, m_bitmap, PixelFormat::X8R8G8B8);
    }
    work.warnings = decoder.warnings();
    return false;
}

void FileAnalyser::analyseFull(sFileProperty& work, bool& clipboardRead)
{
    const sFileProperty original = work;
    FailureReason reason;
    try {
        if (work.path != clipboardName)
            chooseMemoryForm(work);
        std::optional<CacheKey> key;
        if (decodeInto(work, clipboardRead, key))
            return;
        if (clipboardRead) {
            m_fileProgress->decoded();
            work.failed = 0;
            work.failure = {};
            measureSelected(work);
            if (key)
                m_cache->store(*key, work);
            return;
        }
    } catch (...) {
        // Whatever went wrong (a damaged file, a measure out of memory, the encoder overrunning
        // its sink), the file fails alone and no value of the attempt survives.
        reason = failureReason(std::current_exception(), work.path);
        work = original;
    }
    markFailedFullMode(work);
    work.failure = std::move(reason);
}

void FileAnalyser::measureSelected(sFileProperty& work)
{
    const imaging::PLWinBmp& bmp = m_bitmap;
    const imaging::BitmapView view = bmp.view();
    if (m_selection.has(Property::PixelCount)) {
        work.width = bmp.width();
        work.height = bmp.height();
        work.pixelCount = product32(bmp.width(), bmp.height());
    }
    if (m_selection.has(Property::Dpi)) {
        work.dpiX = low16(bmp.xResolution());
        work.dpiY = low16(bmp.yResolution());
    }
    if (m_selection.has(Property::Frame)) {
        const measures::FrameWidths frame = measures::measureFrame(view);
        work.frameLeft = frame.left;
        work.frameTop = frame.top;
        work.frameRight = frame.right;
        work.frameBottom = frame.bottom;
        m_fileProgress->measured(Property::Frame);
    }
    if (m_selection.has(Property::Compression))
        work.compression = work.fileSize == 0
                               ? 0.0
                               : double(bmp.height()) * double(bmp.width()) / double(work.fileSize);
    if (m_selection.has(Property::Coarseness)) {
        work.coarseness = coarseness();
        m_fileProgress->measured(Property::Coarseness);
    }
    if (m_selection.has(Property::Sharpness)) {
        work.sharpness = measures::measureSharpness(view, m_sharpness) * 200;
        if (m_leastMemory)
            m_sharpness.release();
        m_fileProgress->measured(Property::Sharpness);
    }
    if (m_selection.has(Property::Noise)) {
        work.noise = measures::measureNoise(view, kNoiseThreshold);
        m_fileProgress->measured(Property::Noise);
    }
    if (m_selection.has(Property::Contrast)) {
        const measures::ContrastResult contrast =
            measures::measureContrast(view, kContrastClipShare);
        work.contrast = contrast.contrast;
        work.minLuminance = int32_t(contrast.minLuminance);
        work.maxLuminance = int32_t(contrast.maxLuminance);
        m_fileProgress->measured(Property::Contrast);
    }
    if (m_selection.has(Property::Brightness)) {
        work.brightness = measures::measureBrightness(view);
        m_fileProgress->measured(Property::Brightness);
    }
    if (m_selection.has(Property::Exposure)) {
        const measures::Exposure exposure = measures::measureExposure(bmp);
        work.shadows = exposure.shadows * 100;
        work.highlights = exposure.highlights * 100;
        m_fileProgress->measured(Property::Exposure);
    }
    if (m_selection.has(Property::ColourBalance)) {
        work.colourBalance = measures::measureColourBalance(view);
        m_fileProgress->measured(Property::ColourBalance);
    }
    if (m_selection.has(Property::Saturation)) {
        work.saturation = measures::measureSaturation(view);
        m_fileProgress->measured(Property::Saturation);
    }
    if (m_selection.has(Property::ColourCount)) {
        work.colourCount = measures::countColours(view);
        m_fileProgress->measured(Property::ColourCount);
    }
    // Last, as it is the one measure that spreads over processors: the final files of a run
    // then hand most of their work to the processors that workers done with the list leave.
    if (m_selection.has(Property::ContentResolution))
        work.contentResolution = int32_t(measures::measureContentResolution(
            bmp, kContentResolutionThreshold, kContentResolutionTolerance, m_roundTrips,
            m_leastMemory ? measures::ChannelCopies::None : measures::ChannelCopies::Made));
}

double FileAnalyser::coarseness()
{
    const uint32_t pixels = uint32_t(product32(m_bitmap.width(), m_bitmap.height()));
    m_sink.open(kSinkName, size_t(pixels) * 4 + 2000);
    SinkCloser closer {m_sink};
    m_encoder.makeFileFromBmp(m_bitmap, m_sink);
    return double(pixels) / double(uint32_t(m_sink.bytesWritten()));
}

bool FileAnalyser::readJpegHeader(const std::string& path, int32_t& width, int32_t& height,
                                  std::string& error)
{
    if (!m_jpegReader)
        m_jpegReader = measures::openJpegReader();
    if (!m_jpegReader) {
        error = "out of memory";
        return false;
    }
    return measures::readJpegSize(*m_jpegReader, path, width, height, error);
}

void FileAnalyser::analyseHeaderOnly(sFileProperty& work, bool& clipboardRead)
{
    const sFileProperty original = work;
    try {
        int32_t width = 0;
        int32_t height = 0;
        const std::string ending = nameEnding(work.path);
        if (work.path == clipboardName) {
            if (!m_clipboard || !m_clipboard->readImage(m_bitmap)) {
                clipboardRead = false;
                markFailedHeaderOnly(work);
                return;
            }
            work.width = m_bitmap.width();
            work.height = m_bitmap.height();
            work.pixelCount = product32(work.width, work.height);
            work.compression = 0.0;
            work.failed = 0;
            return;
        }
        if (ending == ".jpg" || ending == "jpeg") {
            std::string error;
            if (!readJpegHeader(work.path, width, height, error)) {
                markFailedHeaderOnly(work);
                work.failure = unreadableHeaderReason(work.path, error);
                return;
            }
            // The header reader knows no limits; full mode refuses such a picture.
            m_jpegDecoder.limits().checkDimensions(width, height, "JPEG");
        } else {
            const imaging::ImageInfo info = m_anyDecoder.readHeader(work.path);
            width = info.width;
            height = info.height;
        }
        work.width = width;
        work.height = height;
        work.pixelCount = product32(width, height);
        if (m_selection.has(Property::Compression))
            work.compression = headerCompression(work.pixelCount, work.fileSize);
        work.failed = 0;
        work.failure = {};
    } catch (...) {
        FailureReason reason = failureReason(std::current_exception(), work.path);
        work = original;
        markFailedHeaderOnly(work);
        work.failure = std::move(reason);
    }
}

MemoryNeed FileAnalyser::needOf(const sFileProperty& work, const imaging::ImageInfo& info) const
{
    const std::string ending = nameEnding(work.path);
    // A metafile is drawn into a bitmap of its own and copied.
    const bool metafile = ending == ".emf" || ending == ".wmf";
    return memoryNeed(info.width, info.height, work.fileSize, m_selection,
                      metafile ? 4 : uint64_t(std::max(info.decoderBytesPerPixel, 0)));
}

uint64_t FileAnalyser::memoryToAnalyse(const sFileProperty& record)
{
    if (m_mode != AnalysisMode::Full || record.path == clipboardName)
        return 0;
    const std::optional<imaging::ImageInfo> info = header(record.path);
    if (!info || info->width <= 0 || info->height <= 0)
        return record.fileSize;
    const MemoryNeed need = needOf(record, *info);
    return need.kept <= m_memoryBudget ? need.kept : need.least;
}

// A parallel run asks for a file's memory just before the same worker analyses it: the header
// read for the one serves the other (a HEIF header is read from the whole file).
std::optional<imaging::ImageInfo> FileAnalyser::header(const std::string& path)
{
    if (m_header && m_header->path == path)
        return m_header->info;
    m_header.reset();
    std::optional<imaging::ImageInfo> info;
    try {
        info = m_anyDecoder.readHeader(path);
    } catch (...) {
    }
    try {
        m_header = RememberedHeader {path, info};
    } catch (const std::bad_alloc&) {
    }
    return info;
}

// Throws TooLarge for a picture that needs more than the budget even in the least memory, and
// chooses the form of the others. A header that cannot be read is left to the decoder.
void FileAnalyser::chooseMemoryForm(const sFileProperty& work)
{
    m_leastMemory = false;
    const std::optional<imaging::ImageInfo> header = this->header(work.path);
    m_header.reset(); // the file may change before it is analysed again
    if (!header)
        return;
    const imaging::ImageInfo& info = *header;
    // Beyond the decoders' limits the decoder refuses the picture in its own words.
    const imaging::DecodeLimits& limits = imaging::DecodeLimits::defaults();
    if (info.width <= 0 || info.height <= 0 || info.width > limits.maxSide
        || info.height > limits.maxSide
        || int64_t(info.width) * int64_t(info.height) > limits.maxPixels)
        return;
    const MemoryNeed need = needOf(work, info);
    if (need.least > m_memoryBudget)
        throw imaging::PLTextException(
            imaging::PLErrorCode::TooLarge,
            std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels need about "
                + memorySizeText(need.least) + " of memory, more than the budget of "
                + memorySizeText(m_memoryBudget));
    m_leastMemory = need.kept > m_memoryBudget;
}

void FileAnalyser::releaseBuffers()
{
    m_bitmap = imaging::PLWinBmp();
    m_metafileBitmap = imaging::PLWinBmp();
    m_sharpness.release();
}

} // namespace analysis
