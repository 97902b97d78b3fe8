// SPDX-License-Identifier: GPL-3.0-or-later
// velkor-cli: the analysis run for scripts and large collections, with the desktop program's
// measures, table and export, and the habits of a Unix filter: several sources, lists, rows
// written as they are final, a reason for every file that fails, signals that keep the work.
#include "analysis/analysis_run.h"
#include "analysis/results_cache.h"
#include "analysis/selection_check.h"
#include "analysis/source_collector.h"
#include "cli/failure_text.h"
#include "cli/file_list.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "cli/stop_signals.h"
#include "cli/table_output.h"
#include "results/compare_rows.h"
#include "results/result_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

using cli::Request;

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

void say(const std::string& text)
{
    std::fprintf(stderr, "velkor-cli: %s\n", text.c_str());
}

/// Reports the run on standard error, and writes each row as soon as it is final unless the
/// table is sorted at the end.
class CliObserver : public analysis::AnalysisObserver {
public:
    CliObserver(const Request& request, cli::TableOutput& output, const cli::TableFormat* rows)
        : m_request(request), m_output(output), m_rows(rows), m_bar(stderr),
          m_showBar(request.showProgress() && ::isatty(STDERR_FILENO)),
          m_rowsUnderBar(m_showBar && rows && output.toTerminal())
    {
    }

    void runStarted(size_t total) override
    {
        if (m_showBar)
            m_bar.start(total);
    }
    // With several jobs a file starts before the ones ahead of it are reported, so the bar
    // counts reported files, not the index of the one starting.
    void fileStarted(size_t, const analysis::sFileProperty& record) override
    {
        if (m_showBar)
            m_bar.update(m_done, cli::terminalPath(record.path));
    }
    void fileFinished(size_t index, const analysis::sFileProperty& record) override
    {
        m_done = index + 1;
        if (record.failed) {
            ++m_failed;
            if (m_request.showFileLines())
                fileLine(record, cli::failureText(record.failure));
        }
        if (m_request.showWarnings())
            for (const std::string& warning : record.warnings)
                fileLine(record, cli::warningText(warning));
        // Rows streamed to the terminal that shows the bar go on a line of their own; the bar
        // is drawn again below them.
        if (m_rowsUnderBar)
            clearBar();
        if (m_rows && m_writeError.empty() && !m_output.write(m_rows->row(record), m_writeError))
            say(m_writeError);
        if (m_showBar)
            m_bar.update(m_done, cli::terminalPath(record.path));
    }
    bool cancelRequested() override { return cli::stopSignal() != 0 || !m_writeError.empty(); }
    // The run's messages are the desktop program's German boxes (the clipboard, the cancel
    // remark); here the file's own line says it in English.
    void showMessage(const std::string&) override { }
    void finish() { clearBar(); }

    size_t failedCount() const { return m_failed; }
    bool writeFailed() const { return !m_writeError.empty(); }

private:
    void fileLine(const analysis::sFileProperty& record, const std::string& text)
    {
        clearBar();
        say(cli::terminalPath(record.path) + ": " + text);
    }
    void clearBar()
    {
        if (m_showBar)
            m_bar.finish();
    }

    const Request& m_request;
    cli::TableOutput& m_output;
    const cli::TableFormat* m_rows;
    cli::ProgressBar m_bar;
    bool m_showBar;
    bool m_rowsUnderBar;
    size_t m_failed = 0;
    size_t m_done = 0;
    std::string m_writeError;
};

/// Turns the sources into records, in the order given: a folder yields its files (and its
/// subfolders' with -r), anything else is one record. A source that cannot be used ends the
/// run before any work; a folder below a source that cannot be searched is named and skipped.
std::optional<int> collectSources(const Request& request, analysis::FileList& fileList,
                                  size_t& skippedFolders)
{
    analysis::SourceCollector collector(stderr);
    collector.setFilter(request.filter);
    collector.setSkipReport([&](const analysis::SkippedFolder& folder) {
        ++skippedFolders;
        if (request.showFileLines())
            say(cli::terminalPath(folder.path) + ": cannot search the folder ("
                + std::strerror(folder.error) + "); its files are left out");
    });
    for (const std::string& typed : request.options.sources) {
        const std::string source = analysis::trimSource(typed);
        if (source == analysis::clipboardName) {
            fileList.push_back(analysis::singleSourceRecord(source));
            continue;
        }
        if (source.empty()) {
            say("an empty name is no SOURCE");
            return kExitUsage;
        }
        struct stat st { };
        if (::stat(source.c_str(), &st) != 0) {
            std::string text = cli::terminalPath(typed) + ": " + std::strerror(errno);
            if (typed.find_first_of("*?") != std::string::npos)
                text += " (velkor-cli does not expand wildcards; let the shell do it)";
            say(text);
            return kExitUsage;
        }
        if (!S_ISDIR(st.st_mode)) {
            fileList.push_back(analysis::singleSourceRecord(source));
            continue;
        }
        // The source folder itself must be searchable: otherwise the run would report an empty
        // table as a success.
        if (::access(source.c_str(), R_OK | X_OK) != 0) {
            say(cli::terminalPath(typed) + ": cannot search the folder (" + std::strerror(errno)
                + ")");
            return kExitUsage;
        }
        analysis::FileList found;
        collector.CollectFiles(source, request.types, found);
        for (analysis::sFileProperty& record : found)
            fileList.push_back(std::move(record));
    }
    return std::nullopt;
}

/// The records of --files-from: the list's entries (this run's shard of them, taken before
/// anything is looked up), less those the filter leaves out.
std::optional<int> collectList(const Request& request, analysis::FileList& fileList)
{
    std::vector<std::string> paths;
    std::string error;
    if (!cli::readPathList(request.options.filesFrom, request.options.nullSeparated, paths,
                           error)) {
        say(error);
        return kExitUsage;
    }
    if (request.shard)
        cli::keepShard(paths, *request.shard);
    for (const std::string& path : paths)
        if (!request.filter.excludes(path))
            fileList.push_back(analysis::singleSourceRecord(path));
    return std::nullopt;
}

/// With --resume: drops the records whose rows the output file already holds.
std::optional<int> dropFinished(const Request& request, analysis::FileList& fileList)
{
    std::unordered_set<std::string> finished;
    std::string error;
    if (!cli::readFinishedPaths(request.outputPath, finished, error)) {
        say(error);
        return kExitUsage;
    }
    std::erase_if(fileList, [&finished](const analysis::sFileProperty& record) {
        return finished.count(record.path) > 0;
    });
    return std::nullopt;
}

/// The display position of the sort column among the columns these properties show.
std::optional<int> findSortPosition(const Request& request, std::optional<int>& position)
{
    if (!request.sort)
        return std::nullopt;
    const std::vector<uint8_t> columnMap = results::columnMapFor(request.properties);
    for (size_t i = 0; i < columnMap.size(); ++i)
        if (columnMap[i] == request.sort->columnId)
            position = int(i);
    if (position)
        return std::nullopt;
    say(std::string("--sort: the column '") + results::columnSpec(request.sort->columnId).header
        + "' is not shown for these properties");
    return kExitUsage;
}

/// The table sorted as the results dialog sorts it, written whole.
bool writeSorted(const analysis::FileList& fileList, const cli::TableFormat& format,
                 const cli::SortRequest& sort, int sortPosition, cli::TableOutput& output,
                 std::string& error)
{
    results::ResultTable table;
    table.columnMap = format.columnMap();
    for (const analysis::sFileProperty& record : fileList)
        table.rows.push_back({&record, results::rowCells(record, table.columnMap)});
    results::SortState state;
    state.sortColumn = sortPosition;
    state.sortDescending = sort.descending;
    results::sortRows(table.rows, table.columnMap, state);
    std::string text = format.head();
    for (const results::ResultRow& row : table.rows)
        text += format.row(*row.record);
    return output.write(text, error);
}

std::string summary(size_t files, size_t failed, size_t skippedFolders, int signal)
{
    std::string text =
        (signal ? "stopped: " : "") + std::to_string(files) + (files == 1 ? " file" : " files");
    if (failed > 0)
        text += ", " + std::to_string(failed) + " could not be read";
    if (skippedFolders > 0)
        text += ", " + std::to_string(skippedFolders)
                + (skippedFolders == 1 ? " folder" : " folders") + " could not be searched";
    return text;
}

int run(int argc, char** argv)
{
    Request request;
    if (const std::optional<int> exit = cli::parseCommandLine(argc, argv, request))
        return *exit;

    analysis::FileList fileList;
    size_t skippedFolders = 0;
    const std::optional<int> collected = request.options.filesFrom.empty()
                                             ? collectSources(request, fileList, skippedFolders)
                                             : collectList(request, fileList);
    if (collected)
        return *collected;
    std::optional<int> sortPosition;
    if (const std::optional<int> exit = findSortPosition(request, sortPosition))
        return *exit;
    if (request.options.resume)
        if (const std::optional<int> exit = dropFinished(request, fileList))
            return *exit;

    // The output is opened before the work starts, so an unwritable one costs nothing.
    cli::TableOutput output;
    std::string error;
    const bool toFile = !request.outputPath.empty();
    if (toFile
        && !(request.options.resume ? output.openAppending(request.outputPath, error)
                                    : output.openReplacing(request.outputPath, error))) {
        say(error);
        return kExitUsage;
    }
    const cli::TableFormat format(request.format, request.properties,
                                  toFile ? results::kFileLineEnd : std::string_view("\n"));
    const bool streaming = !request.sort;
    if (streaming && !output.appendsToContent() && !output.write(format.head(), error)) {
        say(error);
        return kExitUsage;
    }

    if (fileList.empty() && request.showProgress())
        say("no files found");
    cli::installStopSignals(!request.showProgress());
    std::srand(unsigned(std::time(nullptr)));
    analysis::StdRandomSource random;
    CliObserver observer(request, output, streaming ? &format : nullptr);
    analysis::RunOptions runOptions;
    runOptions.jobs = request.options.jobs;
    runOptions.memoryBudget = request.memoryBudget;
    // Header-only runs never hash, so they leave the cache alone.
    analysis::ResultsCache cache;
    if (!request.options.noCache && !fileList.empty()
        && analysis::analysisMode(request.properties) == analysis::AnalysisMode::Full) {
        const bool byDefault = request.options.cache.empty();
        const analysis::CacheOpenResult opened =
            byDefault ? cache.openDefault() : cache.open(request.options.cache);
        if (opened.state == analysis::CacheState::Ready)
            runOptions.cache = &cache;
        else if (request.showFileLines())
            say(cli::cacheProblemText(opened, byDefault ? analysis::defaultCachePath()
                                                        : request.options.cache));
    }
    analysis::AnalyseFiles(fileList, request.properties, observer, random, nullptr, runOptions);
    observer.finish();

    if (observer.writeFailed())
        return kExitUsage;
    if (!streaming && !writeSorted(fileList, format, *request.sort, *sortPosition, output, error)) {
        say(error);
        return kExitUsage;
    }
    if (!output.finish(error)) {
        say(error);
        return kExitUsage;
    }
    const int signal = cli::stopSignal();
    if (request.showProgress())
        say(summary(fileList.size(), observer.failedCount(), skippedFolders, signal));
    if (signal)
        return cli::exitStatusFor(signal);
    return observer.failedCount() > 0 || skippedFolders > 0 ? kExitSomeFailed : kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    cli::openStandardDescriptors();
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        say(e.what());
        return kExitUsage;
    }
}
