// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"
#include "imaging/bitmap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace analysis {

class ResultsCache;

/// The message shown when the clipboard holds no picture.
inline constexpr const char* kClipboardUnreadableMessage =
    "Clipboard konnte nicht als Bild gelesen werden";
/// The remark that now and then answers a cancel.
inline constexpr const char* kCancelRemark = "Abbrechen?\nGerade jetzt, wo's so schön läuft?";
/// A cancel brings the remark when a draw of 0 to 32767 falls below this (about 1 in 100).
inline constexpr int kCancelRemarkThreshold = 327;
/// The progress text shows at most this many trailing characters of a path.
inline constexpr size_t kStatusPathCharacters = 55;

/// Where the clipboard's picture comes from. The desktop program reads the system clipboard;
/// a front end without one passes nothing and every clipboard record fails.
class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;
    /// Fills `out` with the clipboard's picture; false when the clipboard holds none.
    virtual bool readImage(imaging::PLBmp& out) = 0;
};

/// Random draws of 0 to 32767, so tests can fix what a cancel says.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual int draw() = 0;
};

/// The C library's generator; the front end seeds it once at start.
class StdRandomSource : public RandomSource {
public:
    int draw() override;
};

/// What a front end learns of a run and how it stops it. All calls come from the thread that
/// runs AnalyseFiles, one at a time and in list order, so an observer need not be thread-safe.
/// In a run of one job none comes while a file is being measured; in a parallel run the workers
/// go on measuring while the calling thread reports, and a record is reported once it and every
/// record before it are complete.
class AnalysisObserver {
public:
    virtual ~AnalysisObserver() = default;
    /// Once before the walk: the number of records to analyse.
    virtual void runStarted(size_t total) { (void)total; }
    /// Before each record, in both modes.
    virtual void fileStarted(size_t index, const sFileProperty& record)
    {
        (void)index;
        (void)record;
    }
    /// The progress window's status text, in full mode only: an empty line, then the path's
    /// readable form cut to its last 55 characters.
    virtual void statusText(const std::string& text) { (void)text; }
    /// After each record, with its final values.
    virtual void fileFinished(size_t index, const sFileProperty& record)
    {
        (void)index;
        (void)record;
    }
    /// Asked after each record, and in a parallel run also now and then while waiting for one;
    /// true ends the run: see AnalyseFiles.
    virtual bool cancelRequested() { return false; }
    /// A message the user must acknowledge (an OK box in the desktop program).
    virtual void showMessage(const std::string& text) { (void)text; }
};

/// How much of a run's work is done, readable from any thread while the run goes on. Each file
/// counts kPerFile units: in full mode its decoding and each measure add their share as they
/// end (the long content-resolution measure a little at every round trip), and the end of the
/// file tops it up to a whole file. A file therefore moves the count while it is analysed,
/// not only when it is finished, whichever worker has it.
class RunProgress {
public:
    static constexpr uint64_t kPerFile = 1'000'000;

    uint64_t done() const { return m_done.load(std::memory_order_relaxed); }
    void add(uint64_t units) { m_done.fetch_add(units, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_done {0};
};

/// Full mode decodes every file; header-only mode reads only the dimensions.
enum class AnalysisMode { Full, HeaderOnly };
AnalysisMode analysisMode(const PropertySelection& selection);

/// The status text for a path in full mode.
std::string progressStatusText(const std::string& path);

/// How a run ended.
enum class RunOutcome { Completed, Cancelled };

/// How a run shares its work out.
struct RunOptions {
    /// Files analysed at the same time, each by a worker thread with its own FileAnalyser. 0 and
    /// 1 analyse the files one after the other on the calling thread. It is also the number of
    /// processors the run keeps busy: a measure that spreads its own work over threads (content
    /// resolution) gets what the files in flight leave, so 1 means one thread throughout, as
    /// when a scheduler already runs one process per processor.
    unsigned jobs = 1;
    /// The memory, in bytes, that the files being analysed at once may take with their decoded
    /// pictures and every measure's buffers (memory_budget.h; 0: defaultMemoryBudget()). Files
    /// start only while their needs (from their headers) fit beside those in flight; a file whose
    /// fast form needs more than the whole budget is analysed in the least memory, and one that
    /// needs more even then fails as too large. Header-only runs decode nothing and ignore it.
    /// Beyond the budget, a worker keeps the bitmap of its last file for reuse until it has to
    /// wait for room.
    uint64_t memoryBudget = 0;
    /// Counts the work done while the run goes on (for a progress display); may be null.
    RunProgress* progress = nullptr;
    /// Values of files analysed before, reused when a file's content, the selection and the
    /// measures' version match, and where each newly analysed file is stored; null analyses
    /// every file. Header-only runs ignore it: reading a header costs less than hashing a file.
    ResultsCache* cache = nullptr;
};

/// The number of processors, at least 1: the jobs that keep the machine busy.
unsigned processorCount();

/// Analyses every record of `fileList` with the selected properties; the list keeps its order
/// and every record gets the values a run of one job gives, whatever the number of jobs.
/// Workers take the records in list order and start them in list order.
/// A cancel lets the files being analysed finish and starts no further one: every record that
/// was started stays, complete, and every later one is removed. With one job that is the
/// record just finished; in a parallel run the started records are always the first ones of
/// the list, so the table that remains is a prefix of the list with no gaps.
/// `clipboard` may be null when the front end has no clipboard.
RunOutcome AnalyseFiles(FileList& fileList, const PropertySelection& selection,
                        AnalysisObserver& observer, RandomSource& random,
                        ClipboardSource* clipboard = nullptr, const RunOptions& options = {});

} // namespace analysis
