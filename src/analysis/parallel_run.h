// SPDX-License-Identifier: GPL-3.0-or-later
// Internal to the analysis run: the two ways AnalyseFiles goes through a list. The one-by-one run
// lives in analysis_run.cpp, the parallel scheduler in parallel_run.cpp; each falls back on, or
// shares a piece of, the other.
#pragma once

#include "analysis/analysis_run.h"
#include "analysis/file_analyser.h"

#include <cstdint>

namespace analysis {

/// Shows the cancel remark when the draw says so (about one cancel in a hundred).
void cancelRemark(AnalysisObserver& observer, RandomSource& random);

/// Analyses the records one after the other on the calling thread.
RunOutcome analyseOneByOne(FileList& fileList, FileAnalyser& analyser, AnalysisObserver& observer,
                           RandomSource& random);

/// Analyses the records with `jobs` (at least 2) worker threads, each with its own FileAnalyser,
/// while the calling thread reports in list order; the measures share out `processors` among
/// the workers still running. Falls back on analyseOneByOne when no worker thread can be
/// started. See AnalyseFiles for what a cancel leaves.
RunOutcome analyseInParallel(FileList& fileList, const PropertySelection& selection,
                             AnalysisObserver& observer, RandomSource& random,
                             ClipboardSource* clipboard, uint64_t memoryBudget, unsigned jobs,
                             unsigned processors, RunProgress* progress, ResultsCache* cache);

} // namespace analysis
