// SPDX-License-Identifier: GPL-3.0-or-later
// The public run: what a front end calls. The per-file work is in file_analyser.cpp, the
// parallel scheduler in parallel_run.cpp.
#include "analysis/analysis_run.h"

#include "analysis/file_analyser.h"
#include "analysis/parallel_run.h"
#include "analysis/path_text.h"
#include "measures/thread_budget.h"

#include <algorithm>
#include <cstdlib>

namespace analysis {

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

unsigned processorCount()
{
    return measures::processorCount();
}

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

RunOutcome AnalyseFiles(FileList& fileList, const PropertySelection& selection,
                        AnalysisObserver& observer, RandomSource& random,
                        ClipboardSource* clipboard, const RunOptions& options)
{
    const unsigned requested = std::max(1u, options.jobs);
    const unsigned jobs = unsigned(std::min<size_t>(requested, fileList.size()));
    const unsigned processors = std::min(requested, processorCount());
    const uint64_t memory =
        options.memoryBudget != 0 ? options.memoryBudget : defaultMemoryBudget();
    if (jobs > 1)
        return analyseInParallel(fileList, selection, observer, random, clipboard, memory, jobs,
                                 processors, options.progress, options.cache);
    const measures::ThreadBudget budget(processors);
    FileAnalyser analyser(selection, clipboard);
    analyser.setMemoryBudget(memory);
    analyser.setMeasureThreads(budget);
    analyser.setProgress(options.progress);
    analyser.setCache(options.cache);
    return analyseOneByOne(fileList, analyser, observer, random);
}

} // namespace analysis
