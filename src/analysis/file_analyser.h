// SPDX-License-Identifier: GPL-3.0-or-later
// Internal to the analysis run (analysis_run.cpp, parallel_run.cpp): what one worker uses to
// analyse a file. The front ends see only analysis_run.h.
#pragma once

#include "analysis/analysis_run.h"
#include "analysis/file_property.h"
#include "analysis/memory_budget.h"
#include "analysis/results_cache.h"
#include "imaging/bitmap.h"
#include "imaging/codecs/jpeg/jpeg_encoder.h"
#include "imaging/mem_sink.h"
#include "imaging/pic_decoder.h"
#include "measures/jpeg_header.h"
#include "measures/sharpness.h"
#include "measures/thread_budget.h"

#include <cstdint>
#include <optional>
#include <string>

namespace analysis {

/// One worker's decoders, encoder, bitmaps, sink and header reader, reused from file to file.
/// Workers share nothing, so several of them can analyse different records at the same time.
class FileAnalyser {
public:
    FileAnalyser(const PropertySelection& selection, ClipboardSource* clipboard);
    ~FileAnalyser();
    FileAnalyser(const FileAnalyser&) = delete;
    FileAnalyser& operator=(const FileAnalyser&) = delete;

    /// Completes `record`: every selected property, or the not-available values of the mode
    /// when the file cannot be read. Any exception of a decoder, a measure or the test encoding
    /// (std::bad_alloc included) fails the file alone. The record is computed on a copy and
    /// assigned at the end, so it is never left half written. Returns false when the record
    /// is the clipboard and the clipboard held no picture.
    bool analyse(sFileProperty& record);

    AnalysisMode mode() const { return m_mode; }

    /// What analysing `record` takes of a run's memory budget, in bytes: its need (memoryNeed,
    /// from the file's header) in the form the analyser will choose, the fast one when it fits
    /// the budget; only the file's bytes, which are read whole, when the header cannot be read
    /// (the decode then fails on its own). 0 in header-only mode and for the clipboard. Never
    /// throws.
    uint64_t memoryToAnalyse(const sFileProperty& record);

    /// The memory the analysis of one file may take. A file that needs more even with every
    /// buffer freed as soon as it can be fails as too large; one whose fast form needs more is
    /// analysed in the least memory. The results do not depend on it.
    void setMemoryBudget(uint64_t bytes) { m_memoryBudget = bytes; }

    /// The budget a measure asks each time it spreads its own work over threads; it must outlive
    /// the analyser. Until one is set, a measure may use every processor. The results do not
    /// depend on it.
    void setMeasureThreads(const measures::ThreadBudget& budget) { m_measureThreads = &budget; }

    /// Where analysing a file reports its progress; null (the default) reports nothing.
    void setProgress(RunProgress* progress) { m_progress = progress; }

    /// Where full mode looks a file's values up before decoding it and stores them after; null
    /// (the default) analyses every file. Workers may share one; it must outlive the analyser.
    void setCache(ResultsCache* cache) { m_cache = cache; }

    /// Frees the bitmaps kept for the next file, so an idle worker holds no picture.
    void releaseBuffers();

private:
    void analyseFull(sFileProperty& work, bool& clipboardRead);
    void analyseHeaderOnly(sFileProperty& work, bool& clipboardRead);
    bool decodeInto(sFileProperty& work, bool& clipboardRead, std::optional<CacheKey>& key);
    void measureSelected(sFileProperty& work);
    MemoryNeed needOf(const sFileProperty& work, const imaging::ImageInfo& info) const;
    void chooseMemoryForm(const sFileProperty& work);
    std::optional<imaging::ImageInfo> header(const std::string& path);
    double coarseness();
    bool readJpegHeader(const std::string& path, int32_t& width, int32_t& height,
                        std::string& error);

    PropertySelection m_selection;
    AnalysisMode m_mode;
    ClipboardSource* m_clipboard;
    imaging::PLAnyPicDecoder m_anyDecoder;
    imaging::PLJPEGDecoder m_jpegDecoder;
    imaging::PLJPEGEncoder m_encoder;
    imaging::PLWinBmp m_bitmap;
    imaging::PLWinBmp m_metafileBitmap;
    imaging::PLMemSink m_sink;
    measures::SharpnessWorkspace m_sharpness;
    measures::JpegHeaderReader* m_jpegReader = nullptr;
    uint64_t m_memoryBudget = kFallbackMemoryBudget;
    bool m_leastMemory = false; ///< the file being analysed frees every buffer it can at once
    struct RememberedHeader {
        std::string path;
        std::optional<imaging::ImageInfo> info; ///< none when it could not be read
    };
    std::optional<RememberedHeader> m_header; ///< the last header read, until its file is analysed
    measures::ThreadBudget m_everyProcessor;
    const measures::ThreadBudget* m_measureThreads = &m_everyProcessor;

    class FileProgress;
    RunProgress* m_progress = nullptr;
    ResultsCache* m_cache = nullptr;
    FileProgress* m_fileProgress = nullptr; ///< the file being analysed, while it is

    /// What content resolution is given as its budget: the one above, and a count of round trips.
    class RoundTrips : public measures::ThreadBudget {
    public:
        explicit RoundTrips(const FileAnalyser& analyser) : m_analyser(analyser) { }

    protected:
        unsigned allowed() const override;

    private:
        const FileAnalyser& m_analyser;
    };
    RoundTrips m_roundTrips {*this};
};

} // namespace analysis
