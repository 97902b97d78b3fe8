// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/parallel_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace analysis {

namespace {

/// Each file's measures share out the processors that the workers still running leave: with as
/// many jobs as processors a measure runs on its own thread alone, and once the list is used up,
/// the last files' round trips take over the processors of the workers that ended.
class SharedProcessors : public measures::ThreadBudget {
public:
    SharedProcessors(unsigned processors, const std::atomic<unsigned>& running)
        : m_processors(processors), m_running(running)
    {
    }

protected:
    unsigned allowed() const override
    {
        return std::max(1u, m_processors / std::max(1u, m_running.load(std::memory_order_relaxed)));
    }

private:
    unsigned m_processors;
    const std::atomic<unsigned>& m_running;
};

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
    ParallelRun(FileList& fileList, uint64_t memoryBudget, size_t batch)
        : m_list(fileList), m_budget(memoryBudget),
          m_batch(std::clamp<size_t>(batch, 1, kHeaderBatch)), m_finished(fileList.size(), 0),
          m_clipboardUnread(fileList.size(), 0)
    {
    }

    /// One worker: takes the next records, waits for their turn and room in the memory budget,
    /// analyses copies and puts them back, until the list is done or the run stops.
    void work(FileAnalyser& analyser)
    {
        // On the worker's stack: taking records never allocates outside the copies below.
        std::array<Slot, kHeaderBatch> slots;
        for (;;) {
            size_t first;
            size_t count;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_stop || m_nextIndex == m_list.size()) {
                    // Nothing left for this worker: what it kept for reuse would only add to
                    // the memory of the files still in progress.
                    lock.unlock();
                    analyser.releaseBuffers();
                    return;
                }
                first = m_nextIndex;
                count = std::min(m_batch, m_list.size() - first);
                m_nextIndex += count;
            }
            // Reading the copies races with nothing: only this worker writes these records, and
            // only under the lock.
            uint64_t bytes = 0;
            for (size_t i = 0; i < count; ++i) {
                slots[i].copied = false;
                slots[i].clipboardRead = true;
                try {
                    slots[i].record = m_list[first + i];
                    slots[i].copied = true;
                } catch (const std::bad_alloc&) {
                }
                if (slots[i].copied)
                    bytes += analyser.memoryToAnalyse(slots[i].record);
            }
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (!m_stop && !fitsBudget(bytes)) {
                    // Waiting for room, the worker gives back the picture it kept for reuse.
                    // Otherwise it keeps it: fresh pages cost more than decoding the next file.
                    lock.unlock();
                    analyser.releaseBuffers();
                    lock.lock();
                }
                m_workerWake.wait(lock, [&] { return m_stop || mayStart(first, bytes); });
                if (m_stop)
                    return;
                m_nextStart += count;
                ++m_batchesInFlight;
                m_bytesInFlight += bytes;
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
                m_bytesInFlight -= bytes;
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

    /// Records start in list order, and only while the memory in flight stays within the
    /// budget; one batch at a time always runs, however large.
    bool mayStart(size_t first, uint64_t bytes) const
    {
        return first == m_nextStart && fitsBudget(bytes);
    }

    bool fitsBudget(uint64_t bytes) const
    {
        return m_batchesInFlight == 0
               || (m_bytesInFlight <= m_budget && bytes <= m_budget - m_bytesInFlight);
    }

    void announce(AnalysisObserver& observer, AnalysisMode mode, size_t& announced, size_t started)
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
    size_t m_nextIndex = 0; // the next record a worker takes
    size_t m_nextStart = 0; // the next record allowed to start; all before it started
    size_t m_batchesInFlight = 0;
    uint64_t m_bytesInFlight = 0;
    bool m_stop = false;
    std::vector<uint8_t> m_finished;        // per record, set by its worker
    std::vector<uint8_t> m_clipboardUnread; // per record, set by its worker
};

} // namespace

RunOutcome analyseInParallel(FileList& fileList, const PropertySelection& selection,
                             AnalysisObserver& observer, RandomSource& random,
                             ClipboardSource* clipboard, uint64_t memoryBudget, unsigned jobs,
                             unsigned processors, RunProgress* progress, ResultsCache* cache)
{
    std::atomic<unsigned> running {jobs};
    const SharedProcessors budget(processors, running);
    std::vector<std::unique_ptr<FileAnalyser>> analysers;
    for (unsigned j = 0; j < jobs; ++j) {
        analysers.push_back(std::make_unique<FileAnalyser>(selection, clipboard));
        analysers.back()->setMeasureThreads(budget);
        analysers.back()->setProgress(progress);
        analysers.back()->setMemoryBudget(memoryBudget);
        analysers.back()->setCache(cache);
    }
    // Reading a header takes a few microseconds, about what handing a record to a worker and
    // back costs, so header-only workers take runs of records; a decoding worker takes one file
    // at a time, so that the memory budget and a cancel act file by file.
    const size_t batch = analysers.front()->mode() == AnalysisMode::Full ? 1 : kHeaderBatch;
    ParallelRun run(fileList, memoryBudget, batch);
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
