// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/analysis_run.h"

#include "analysis/failure_reason.h"
#include "analysis/path_text.h"
#include "measures/brightness.h"
#include "measures/colour_balance.h"
#include "measures/colour_count.h"
#include "measures/content_resolution.h"
#include "measures/contrast.h"
#include "measures/exposure.h"
#include "measures/frame.h"
#include "measures/noise.h"
#include "measures/saturation.h"
#include "measures/sharpness.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

/// Pixels per byte of the file from the dimensions alone. An empty size (the clipboard, or a
/// file of a multiple of 4 GiB) gives 0 rather than a division by zero.
double headerCompression(int32_t pixelCount, uint32_t fileSize)
{
    return fileSize == 0 ? 0.0 : double(uint32_t(pixelCount)) / double(fileSize);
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

int StdRandomSource::draw()
{
    return std::rand() % 32768;
}

AnalysisMode analysisMode(const PropertySelection& selection)
{
    return selection.needsPixels() ? AnalysisMode::Full : AnalysisMode::HeaderOnly;
}

std::string progressStatusText(const std::string& path)
{
    const std::string shown = displayPath(path);
    return "\n" + std::string(lastCharacters(shown, kStatusPathCharacters));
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

void FileAnalyser::decodeInto(const sFileProperty& work, bool& clipboardRead)
{
    using imaging::PixelFormat;
    const std::string ending = nameEnding(work.path);
    if (ending == ".jpg" || ending == "jpeg") {
        m_jpegDecoder.makeBmpFromFile(work.path, m_bitmap, PixelFormat::X8R8G8B8);
    } else if (ending == ".png") {
        m_anyDecoder.makeBmpFromFile(work.path, m_bitmap, PixelFormat::A8R8G8B8);
    } else if (ending == ".emf" || ending == ".wmf") {
        m_anyDecoder.makeBmpFromFile(work.path, m_metafileBitmap, PixelFormat::A8R8G8B8);
        m_bitmap.copyFrom(m_metafileBitmap, PixelFormat::X8R8G8B8);
        m_metafileBitmap = imaging::PLWinBmp();
    } else if (work.path == clipboardName) {
        if (!m_clipboard || !m_clipboard->readImage(m_bitmap)) {
            clipboardRead = false;
            return;
        }
        if (m_bitmap.pixelFormat() != PixelFormat::X8R8G8B8)
            m_bitmap.copyFrom(imaging::PLWinBmp(m_bitmap), PixelFormat::X8R8G8B8);
    } else {
        m_anyDecoder.makeBmpFromFile(work.path, m_bitmap, PixelFormat::X8R8G8B8);
    }
}

void FileAnalyser::analyseFull(sFileProperty& work, bool& clipboardRead)
{
    const sFileProperty original = work;
    FailureReason reason;
    try {
        decodeInto(work, clipboardRead);
        if (clipboardRead) {
            m_fileProgress->decoded();
            work.failed = 0;
            work.failure = {};
            const std::string ending = nameEnding(work.path); // the decoder decodeInto chose
            if (work.path != clipboardName)
                work.warnings = ending == ".jpg" || ending == "jpeg" ? m_jpegDecoder.warnings()
                                                                     : m_anyDecoder.warnings();
            measureSelected(work);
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
            bmp, kContentResolutionThreshold, kContentResolutionTolerance, [this] {
                m_fileProgress->roundTripStarted();
                return m_measureThreads();
            }));
}

double FileAnalyser::coarseness()
{
    const uint32_t pixels = uint32_t(product32(m_bitmap.width(), m_bitmap.height()));
    m_sink.open(kSinkName, size_t(pixels) * 4 + 2000);
    SinkCloser closer{m_sink};
    m_encoder.makeFileFromBmp(m_bitmap, m_sink);
    return double(pixels) / double(uint32_t(m_sink.bytesWritten()));
}

bool FileAnalyser::readJpegHeader(const std::string& path, int32_t& width, int32_t& height)
{
    if (!m_jpegReader)
        m_jpegReader = measures::openJpegReader();
    return m_jpegReader && measures::readJpegSize(*m_jpegReader, path, width, height);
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
            if (!readJpegHeader(work.path, width, height)) {
                markFailedHeaderOnly(work);
                work.failure = unreadableHeaderReason(work.path);
                return;
            }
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

uint64_t FileAnalyser::pixelsToDecode(const sFileProperty& record)
{
    if (m_mode != AnalysisMode::Full || record.path == clipboardName)
        return 0;
    try {
        const imaging::ImageInfo info = m_anyDecoder.readHeader(record.path);
        if (info.width <= 0 || info.height <= 0)
            return 0;
        return uint64_t(info.width) * uint64_t(info.height);
    } catch (...) {
        return 0;
    }
}

void FileAnalyser::releaseBuffers()
{
    m_bitmap = imaging::PLWinBmp();
    m_metafileBitmap = imaging::PLWinBmp();
    m_sharpness.release();
}

unsigned processorCount()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

void cancelRemark(AnalysisObserver& observer, RandomSource& random)
{
    if (random.draw() < kCancelRemarkThreshold)
        observer.showMessage(kCancelRemark);
}

RunOutcome analyseOneByOne(FileList& fileList, FileAnalyser& analyser, AnalysisObserver& observer,
                           RandomSource& random)
{
    observer.runStarted(fileList.size());
    for (size_t i = 0; i < fileList.size(); ++i) {
        sFileProperty& record = fileList[i];
        observer.fileStarted(i, record);
        if (analyser.mode() == AnalysisMode::Full)
            observer.statusText(progressStatusText(record.path));
        if (!analyser.analyse(record))
            observer.showMessage(kClipboardUnreadableMessage);
        observer.fileFinished(i, record);
        if (observer.cancelRequested()) {
            cancelRemark(observer, random);
            fileList.erase(fileList.begin() + std::ptrdiff_t(i) + 1, fileList.end());
            return RunOutcome::Cancelled;
        }
    }
    return RunOutcome::Completed;
}

/// Records a header-only worker takes at a time.
constexpr size_t kHeaderBatch = 32;

/// How often the calling thread of a parallel run asks for a cancel while it waits: the first
/// record may take long while later ones are done.
constexpr auto kCancelPollInterval = std::chrono::milliseconds(50);

/// A run whose workers analyse several records at once. Only the calling thread talks to the
/// observer; the workers only touch their own records and the counters below, under m_mutex.
class ParallelRun {
public:
    /// `batch`: how many consecutive records a worker takes at a time (at most kHeaderBatch).
    ParallelRun(FileList& fileList, uint64_t pixelBudget, size_t batch)
        : m_list(fileList), m_budget(pixelBudget),
          m_batch(std::clamp<size_t>(batch, 1, kHeaderBatch)),
          m_finished(fileList.size(), 0), m_clipboardUnread(fileList.size(), 0)
    {
    }

    /// One worker: takes the next records, waits for their turn and room in the pixel budget,
    /// analyses copies and puts them back, until the list is done or the run stops.
    void work(FileAnalyser& analyser)
    {
        // On the worker's stack: taking records never allocates outside the copies below.
        std::array<Slot, kHeaderBatch> slots;
        for (;;) {
            size_t first;
            size_t count;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop || m_nextIndex == m_list.size())
                    return;
                first = m_nextIndex;
                count = std::min(m_batch, m_list.size() - first);
                m_nextIndex += count;
            }
            // Reading the copies races with nothing: only this worker writes these records, and
            // only under the lock.
            uint64_t pixels = 0;
            for (size_t i = 0; i < count; ++i) {
                slots[i].copied = false;
                slots[i].clipboardRead = true;
                try {
                    slots[i].record = m_list[first + i];
                    slots[i].copied = true;
                } catch (const std::bad_alloc&) {
                }
                if (slots[i].copied)
                    pixels += analyser.pixelsToDecode(slots[i].record);
            }
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (!m_stop && !fitsBudget(pixels)) {
                    // Waiting for room, the worker gives back the picture it kept for reuse.
                    // Otherwise it keeps it: fresh pages cost more than decoding the next file.
                    lock.unlock();
                    analyser.releaseBuffers();
                    lock.lock();
                }
                m_workerWake.wait(lock, [&] { return m_stop || mayStart(first, pixels); });
                if (m_stop)
                    return;
                m_nextStart += count;
                ++m_batchesInFlight;
                m_pixelsInFlight += pixels;
            }
            m_workerWake.notify_all();
            m_reporterWake.notify_one();

            for (size_t i = 0; i < count; ++i) {
                Slot& slot = slots[i];
                try {
                    if (slot.copied)
                        slot.clipboardRead = analyser.analyse(slot.record);
                } catch (...) {
                    slot.copied = false; // only copying the record inside can throw
                }
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (size_t i = 0; i < count; ++i) {
                    const size_t index = first + i;
                    if (slots[i].copied) {
                        m_list[index] = std::move(slots[i].record);
                    } else {
                        // Out of memory for a copy: the file fails where it stands.
                        if (analyser.mode() == AnalysisMode::Full)
                            markFailedFullMode(m_list[index]);
                        else
                            markFailedHeaderOnly(m_list[index]);
                        m_list[index].failure.kind = FailureKind::OutOfMemory;
                    }
                    m_clipboardUnread[index] = !slots[i].clipboardRead;
                    m_finished[index] = 1;
                }
                --m_batchesInFlight;
                m_pixelsInFlight -= pixels;
            }
            m_workerWake.notify_all();
            m_reporterWake.notify_one();
        }
    }

    /// The calling thread's part: reports the records in list order as they complete and
    /// watches for a cancel. Returns once every started record has been reported and no
    /// worker starts another; on a cancel the records never started are removed.
    RunOutcome report(AnalysisObserver& observer, RandomSource& random, AnalysisMode mode,
                      std::vector<std::thread>& workers)
    {
        const size_t total = m_list.size();
        observer.runStarted(total);
        size_t announced = 0;
        size_t reported = 0;
        bool cancelled = false;
        while (reported < total) {
            size_t started;
            size_t finishedUpTo;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_reporterWake.wait_for(lock, kCancelPollInterval, [&] {
                    return m_stop || announced < m_nextStart || m_finished[reported];
                });
                started = m_nextStart;
                finishedUpTo = reported;
                while (finishedUpTo < started && m_finished[finishedUpTo])
                    ++finishedUpTo;
            }
            announce(observer, mode, announced, started);
            const size_t reportedBefore = reported;
            for (; reported < finishedUpTo; ++reported) {
                if (m_clipboardUnread[reported])
                    observer.showMessage(kClipboardUnreadableMessage);
                observer.fileFinished(reported, m_list[reported]);
                if (observer.cancelRequested()) {
                    cancelled = true;
                    ++reported;
                    break;
                }
            }
            if (!cancelled && reported == reportedBefore)
                cancelled = observer.cancelRequested();
            if (cancelled)
                break;
        }
        if (!cancelled)
            return RunOutcome::Completed;

        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_workerWake.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        workers.clear();
        // No worker is left: what was started is finished and stays; nothing else ever starts.
        const size_t started = m_nextStart;
        announce(observer, mode, announced, started);
        for (; reported < started; ++reported) {
            if (m_clipboardUnread[reported])
                observer.showMessage(kClipboardUnreadableMessage);
            observer.fileFinished(reported, m_list[reported]);
        }
        cancelRemark(observer, random);
        m_list.erase(m_list.begin() + std::ptrdiff_t(started), m_list.end());
        return RunOutcome::Cancelled;
    }

private:
    /// A record copied for analysis, with what became of it.
    struct Slot {
        sFileProperty record;
        bool copied = false;
        bool clipboardRead = true;
    };

    /// Records start in list order, and only while the pixels in flight stay within the budget;
    /// one batch at a time always runs, however large.
    bool mayStart(size_t first, uint64_t pixels) const
    {
        return first == m_nextStart && fitsBudget(pixels);
    }

    bool fitsBudget(uint64_t pixels) const
    {
        return m_batchesInFlight == 0 ||
               (m_pixelsInFlight <= m_budget && pixels <= m_budget - m_pixelsInFlight);
    }

    void announce(AnalysisObserver& observer, AnalysisMode mode, size_t& announced,
                  size_t started)
    {
        for (; announced < started; ++announced) {
            sFileProperty record;
            {
                // Its worker may be writing the record back right now.
                std::lock_guard<std::mutex> lock(m_mutex);
                record = m_list[announced];
            }
            observer.fileStarted(announced, record);
            if (mode == AnalysisMode::Full)
                observer.statusText(progressStatusText(record.path));
        }
    }

    FileList& m_list;
    const uint64_t m_budget;
    const size_t m_batch;
    std::mutex m_mutex;
    std::condition_variable m_workerWake;
    std::condition_variable m_reporterWake;
    size_t m_nextIndex = 0;       // the next record a worker takes
    size_t m_nextStart = 0;       // the next record allowed to start; all before it started
    size_t m_batchesInFlight = 0;
    uint64_t m_pixelsInFlight = 0;
    bool m_stop = false;
    std::vector<uint8_t> m_finished;        // per record, set by its worker
    std::vector<uint8_t> m_clipboardUnread; // per record, set by its worker
};

} // namespace

RunOutcome AnalyseFiles(FileList& fileList, const PropertySelection& selection,
                        AnalysisObserver& observer, RandomSource& random,
                        ClipboardSource* clipboard, const RunOptions& options)
{
    const unsigned requested = std::max(1u, options.jobs);
    const unsigned jobs = unsigned(std::min<size_t>(requested, fileList.size()));
    const unsigned processors = std::min(requested, processorCount());
    if (jobs <= 1) {
        FileAnalyser analyser(selection, clipboard);
        analyser.setMeasureThreads(processors);
        analyser.setProgress(options.progress);
        return analyseOneByOne(fileList, analyser, observer, random);
    }

    // Each file's measures share out the processors that the workers still running leave: with
    // as many jobs as processors a measure runs on its own thread alone, and once the list is
    // used up, the last files' round trips take over the processors of the workers that ended.
    std::atomic<unsigned> running{jobs};
    const auto measureThreads = [&running, processors] {
        return std::max(1u, processors / std::max(1u, running.load(std::memory_order_relaxed)));
    };
    std::vector<std::unique_ptr<FileAnalyser>> analysers;
    for (unsigned j = 0; j < jobs; ++j) {
        analysers.push_back(std::make_unique<FileAnalyser>(selection, clipboard));
        analysers.back()->setMeasureThreads(measureThreads);
        analysers.back()->setProgress(options.progress);
    }
    // Reading a header takes a few microseconds, about what handing a record to a worker and
    // back costs, so header-only workers take runs of records; a decoding worker takes one file
    // at a time, so that the pixel budget and a cancel act file by file.
    const size_t batch = analysers.front()->mode() == AnalysisMode::Full ? 1 : kHeaderBatch;
    ParallelRun run(fileList, options.pixelBudget, batch);
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) {
        try {
            workers.emplace_back([&run, &running, &analyser = *analysers[j]] {
                run.work(analyser);
                --running;
            });
        } catch (const std::system_error&) {
            // The workers already started carry the run.
            running -= jobs - j;
            break;
        }
    }
    if (workers.empty())
        return analyseOneByOne(fileList, *analysers.front(), observer, random);
    const RunOutcome outcome = run.report(observer, random, analysers.front()->mode(), workers);
    for (std::thread& worker : workers)
        worker.join();
    return outcome;
}

} // namespace analysis
