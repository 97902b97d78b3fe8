// SPDX-License-Identifier: GPL-3.0-or-later
// velkor-cli: the analysis run for scripts and large collections, with the desktop program's
// selections, checks, table and export.
#include "analysis/analysis_run.h"
#include "analysis/path_text.h"
#include "analysis/selection_check.h"
#include "analysis/source_collector.h"
#include "cli/json_lines.h"
#include "cli/progress_bar.h"
#include "cli/selection_names.h"
#include "results/compare_rows.h"
#include "results/export.h"
#include "results/result_table.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

enum class OutputFormat { Text, Csv, JsonLines };

struct Options {
    std::string source;
    bool recursive = false;
    std::string types = "all";
    std::string properties = "all";
    std::string output;
    std::string format;
    std::string sort;
    std::string filesFrom;
    std::string shard;
    unsigned jobs = analysis::processorCount();
    bool quiet = false;
};

/// Part `index` (1 to `count`) of a list split `count` ways.
struct Shard {
    size_t index = 1;
    size_t count = 1;
};

volatile std::sig_atomic_t g_interrupts = 0;

extern "C" void onInterrupt(int)
{
    if (g_interrupts > 0)
        ::_exit(kExitCancelled);
    g_interrupts = 1;
    static const char kNote[] =
        "\nvelkor-cli: stopping after the files in progress (Ctrl-C again quits at once)\n";
    if (::write(STDERR_FILENO, kNote, sizeof kNote - 1) < 0) {
        // Nothing sensible is left to do inside a signal handler.
    }
}

void installInterruptHandler()
{
    struct sigaction action { };
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep a slow open or read going until the current file is done.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

class CliObserver : public analysis::AnalysisObserver {
public:
    explicit CliObserver(bool showProgress) : m_bar(stderr), m_showProgress(showProgress) { }

    void runStarted(size_t total) override
    {
        if (m_showProgress)
            m_bar.start(total);
    }
    // With several jobs a file starts before the ones ahead of it are reported, so the bar
    // counts reported files, not the index of the one starting.
    void fileStarted(size_t, const analysis::sFileProperty& record) override
    {
        if (m_showProgress)
            m_bar.update(m_done, analysis::displayPath(record.path));
    }
    void fileFinished(size_t index, const analysis::sFileProperty& record) override
    {
        if (record.failed)
            ++m_failed;
        m_done = index + 1;
        if (m_showProgress)
            m_bar.update(m_done, analysis::displayPath(record.path));
    }
    bool cancelRequested() override { return g_interrupts > 0; }
    void showMessage(const std::string& text) override
    {
        if (m_showProgress)
            m_bar.finish();
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void finish()
    {
        if (m_showProgress)
            m_bar.finish();
    }
    size_t failedCount() const { return m_failed; }

private:
    cli::ProgressBar m_bar;
    bool m_showProgress;
    size_t m_failed = 0;
    size_t m_done = 0;
};

struct SortRequest {
    uint8_t columnId = results::kColumnName;
    bool descending = false;
};

/// A column named by its head ("Größe (kB)") or its record field ("fileSize"), with an optional
/// ":desc" or ":asc".
std::optional<SortRequest> parseSort(std::string text, std::string& error)
{
    SortRequest request;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        const std::string direction = cli::normalizedName(text.substr(colon + 1));
        if (direction == "desc" || direction == "asc") {
            request.descending = direction == "desc";
            text.erase(colon);
        }
    }
    for (const results::ColumnSpec& column : results::allColumns()) {
        if (analysis::compareIgnoringCase(text, column.header) == 0
            || analysis::compareIgnoringCase(text, column.field) == 0) {
            request.columnId = column.id;
            return request;
        }
    }
    error = "--sort: no column named '" + text + "'";
    return std::nullopt;
}

/// "K/N" with 1 <= K <= N, in decimal digits only.
std::optional<Shard> parseShard(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()
        || text.find_first_not_of("0123456789/") != std::string::npos
        || text.find('/', slash + 1) != std::string::npos || slash > 9 || text.size() - slash > 10)
        return std::nullopt;
    Shard shard;
    shard.index = std::stoul(text.substr(0, slash));
    shard.count = std::stoul(text.substr(slash + 1));
    if (shard.index < 1 || shard.index > shard.count)
        return std::nullopt;
    return shard;
}

/// Keeps the list's lines K, K+N, K+2N ... (counted from 1, empty lines skipped): the shards of
/// one list are disjoint and together hold every line once, and interleaving their outputs line
/// by line gives the unsplit run's order.
void keepShard(analysis::FileList& fileList, const Shard& shard)
{
    size_t kept = 0;
    for (size_t i = shard.index - 1; i < fileList.size(); i += shard.count, ++kept)
        if (kept != i) // a record moved onto itself would lose its path
            fileList[kept] = std::move(fileList[i]);
    fileList.resize(kept);
}

bool readFileList(const std::string& from, analysis::FileList& fileList)
{
    std::ifstream file;
    std::istream* in = &std::cin;
    if (from != "-") {
        file.open(from, std::ios::binary);
        if (!file)
            return false;
        in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            fileList.push_back(analysis::singleSourceRecord(line));
    }
    return !in->bad();
}

/// Keeps standard output for the table alone: some measures print progress notes on standard
/// output, which the desktop program never shows. During the run they go to /dev/null; the table
/// is written to the saved descriptor.
class TableOutput {
public:
    TableOutput()
    {
        std::fflush(stdout);
        m_fd = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_fd >= 0 && null >= 0)
            ::dup2(null, STDOUT_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~TableOutput()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TableOutput(const TableOutput&) = delete;
    TableOutput& operator=(const TableOutput&) = delete;

    bool write(std::string_view content)
    {
        std::fflush(stdout);
        const int fd = m_fd >= 0 ? m_fd : STDOUT_FILENO;
        while (!content.empty()) {
            const ssize_t n = ::write(fd, content.data(), content.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            content.remove_prefix(size_t(n));
        }
        return true;
    }

private:
    int m_fd = -1;
};

std::string renderOutput(OutputFormat format, const results::ResultTable& table,
                         const analysis::PropertySelection& properties, std::string_view lineEnd)
{
    if (format == OutputFormat::JsonLines) {
        std::string out;
        for (const results::ResultRow& row : table.rows)
            out += cli::jsonLine(*row.record, properties) + "\n";
        return out;
    }
    const results::ExportTable exportTable {table.columnMap, table.cellRows()};
    return format == OutputFormat::Csv ? results::formatCsv(exportTable, lineEnd)
                                       : results::formatText(exportTable, lineEnd);
}

std::string helpFooter()
{
    std::string text = "\nFile types (-t): all";
    for (const analysis::FileTypeInfo& type : analysis::allFileTypes())
        text += std::string(", ") + type.name;
    text += "\n  (or the labels of the desktop program; wmf covers both metafile types)\n"
            "Properties (-p): all";
    for (const analysis::PropertyInfo& property : analysis::allProperties())
        text += std::string(", ") + property.name;
    text += "\n  (or the German labels of the desktop program, e.g. Pixelanzahl, Schärfe)\n"
            "Only pixels and compression: headers are read, files are not decoded.\n"
            "Exit status: 0 all files analysed, 1 some files could not be read, 2 usage error,\n"
            "unusable source or unwritable output, 130 cancelled (Ctrl-C).";
    return text;
}

/// What the command line asks for, once checked.
struct Request {
    Options options;
    bool sourceGiven = false;
    analysis::FileTypeSelection types;
    analysis::PropertySelection properties;
    std::optional<SortRequest> sort;
    std::optional<Shard> shard;
    OutputFormat format = OutputFormat::Text;
};

/// Each step either lets the run go on (nothing) or ends it with an exit status.
using StepResult = std::optional<int>;

StepResult parseArguments(int argc, char** argv, Request& request)
{
    Options& options = request.options;
    CLI::App app {"Velkor: measures properties of many image files and prints them as a table.",
                  "velkor-cli"};
    app.set_version_flag("--version", std::string("velkor-cli ") + VELKOR_VERSION);
    app.footer(helpFooter());
    auto* sourceOption =
        app.add_option("SOURCE", options.source, "A folder or a single image file");
    app.add_flag("-r,--recursive", options.recursive, "Include the folder's subfolders");
    app.add_option("-t,--types", options.types, "Comma-separated file types (default: all)");
    app.add_option("-p,--properties", options.properties,
                   "Comma-separated properties to determine (default: all)");
    app.add_option("-o,--output", options.output,
                   "Save to FILE instead of printing; '.csv' means CSV, anything else the aligned "
                   "text (CR LF line ends)");
    app.add_option("--format", options.format, "Output format: text, csv or jsonl")
        ->check(CLI::IsMember({"text", "csv", "jsonl"}));
    app.add_option("--sort", options.sort,
                   "Sort by COLUMN[:desc], a column head (\"Größe (kB)\") or field (fileSize)");
    auto* filesFromOption = app.add_option(
        "--files-from", options.filesFrom,
        "Read the files to analyse from FILE, one path per line ('-': standard input)");
    auto* shardOption = app.add_option(
        "--shard", options.shard,
        "With --files-from: analyse only part K of N (K from 1 to N), the list's lines K, K+N, "
        "K+2N ...");
    app.add_option("-j,--jobs", options.jobs,
                   "Files analysed at the same time, and the processors the run keeps busy "
                   "(default: all of them; 1: one file after the other on one processor)")
        ->check(CLI::Range(1u, 1024u));
    app.add_flag("-q,--quiet", options.quiet, "No progress display and no notes");
    filesFromOption->excludes(sourceOption);
    shardOption->needs(filesFromOption);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }
    request.sourceGiven = sourceOption->count() > 0;
    return std::nullopt;
}

/// Turns the option texts into selections, the sort column, the shard and the output format.
StepResult checkOptions(Request& request)
{
    const Options& options = request.options;
    std::string unknown;
    const auto fileTypes = cli::parseFileTypes(options.types, unknown);
    if (!fileTypes) {
        std::fprintf(stderr, "velkor-cli: unknown file type '%s' (see --help)\n", unknown.c_str());
        return kExitUsage;
    }
    const auto properties = cli::parseProperties(options.properties, unknown);
    if (!properties) {
        std::fprintf(stderr, "velkor-cli: unknown property '%s' (see --help)\n", unknown.c_str());
        return kExitUsage;
    }
    request.types = *fileTypes;
    request.types.subdirectories = options.recursive;
    request.properties = *properties;

    if (!options.sort.empty()) {
        std::string error;
        request.sort = parseSort(options.sort, error);
        if (!request.sort) {
            std::fprintf(stderr, "velkor-cli: %s\n", error.c_str());
            return kExitUsage;
        }
    }
    if (!options.shard.empty()) {
        request.shard = parseShard(options.shard);
        if (!request.shard) {
            std::fprintf(stderr, "velkor-cli: --shard needs K/N with 1 <= K <= N, not '%s'\n",
                         options.shard.c_str());
            return kExitUsage;
        }
    }

    if (options.format == "csv")
        request.format = OutputFormat::Csv;
    else if (options.format == "jsonl")
        request.format = OutputFormat::JsonLines;
    else if (options.format.empty() && !options.output.empty()
             && results::exportFormatForPath(options.output) == results::ExportFormat::Csv)
        request.format = OutputFormat::Csv;
    return std::nullopt;
}

/// The records to analyse: the lines of --files-from (this run's shard of them), or the files
/// of SOURCE after the desktop program's checks.
StepResult collectFiles(const Request& request, analysis::FileList& fileList)
{
    const Options& options = request.options;
    if (!options.filesFrom.empty()) {
        if (!request.properties.any()) {
            std::fputs(analysis::kNoPropertyMessage, stderr);
            return kExitUsage;
        }
        if (!readFileList(options.filesFrom, fileList)) {
            std::fputs(analysis::kSourceInaccessibleMessage, stderr);
            return kExitUsage;
        }
        if (request.shard)
            keepShard(fileList, *request.shard);
        return std::nullopt;
    }
    if (!request.sourceGiven) {
        std::fputs("velkor-cli: a SOURCE or --files-from is required (see --help)\n", stderr);
        return kExitUsage;
    }
    const std::string source = analysis::trimSource(options.source);
    const std::string errors = analysis::checkSelection(source, request.types, request.properties);
    if (!errors.empty()) {
        std::fputs(errors.c_str(), stderr);
        return kExitUsage;
    }
    // Diagnostics of the folder walk go to standard error: standard output may carry the table.
    analysis::SourceCollector(stderr).CollectFiles(source, request.types, fileList);
    return std::nullopt;
}

/// The display position of the sort column among the columns these properties show.
StepResult findSortPosition(const Request& request, std::optional<int>& position)
{
    if (!request.sort)
        return std::nullopt;
    const std::vector<uint8_t> columnMap = results::columnMapFor(request.properties);
    for (size_t i = 0; i < columnMap.size(); ++i)
        if (columnMap[i] == request.sort->columnId)
            position = int(i);
    if (position)
        return std::nullopt;
    std::fprintf(stderr, "velkor-cli: --sort: the column '%s' is not shown for these properties\n",
                 results::columnSpec(request.sort->columnId).header);
    return kExitUsage;
}

/// Runs the analysis with progress on standard error; Ctrl-C stops it after the files in hand.
analysis::RunOutcome analyseFiles(const Request& request, analysis::FileList& fileList,
                                  size_t& failedFiles)
{
    installInterruptHandler();
    std::srand(unsigned(std::time(nullptr)));
    analysis::StdRandomSource random;
    CliObserver observer(!request.options.quiet && ::isatty(STDERR_FILENO));
    analysis::RunOptions runOptions;
    runOptions.jobs = request.options.jobs;
    const analysis::RunOutcome outcome =
        analysis::AnalyseFiles(fileList, request.properties, observer, random, nullptr, runOptions);
    observer.finish();
    failedFiles = observer.failedCount();
    return outcome;
}

/// Fills, sorts and writes the table to standard output or the output file.
StepResult writeTable(const Request& request, const analysis::FileList& fileList,
                      std::optional<int> sortPosition, TableOutput& tableOutput)
{
    results::ResultTable table;
    results::FillResultTable(fileList, request.properties, table);
    if (sortPosition) {
        results::SortState state;
        state.sortColumn = *sortPosition;
        state.sortDescending = request.sort->descending;
        results::sortRows(table.rows, table.columnMap, state);
    }
    const std::string& output = request.options.output;
    if (output.empty()) {
        if (!tableOutput.write(renderOutput(request.format, table, request.properties, "\n"))) {
            std::perror("velkor-cli: standard output");
            return kExitUsage;
        }
        return std::nullopt;
    }
    std::string error;
    const std::string content =
        renderOutput(request.format, table, request.properties, results::kFileLineEnd);
    if (!results::writeFileReplacing(output, content, error)) {
        std::fprintf(stderr, "%s\n%s\n", results::kCannotWriteMessage, error.c_str());
        return kExitUsage;
    }
    return std::nullopt;
}

int run(int argc, char** argv)
{
    Request request;
    if (const StepResult exit = parseArguments(argc, argv, request))
        return *exit;
    if (const StepResult exit = checkOptions(request))
        return *exit;
    analysis::FileList fileList;
    if (const StepResult exit = collectFiles(request, fileList))
        return *exit;
    std::optional<int> sortPosition;
    if (const StepResult exit = findSortPosition(request, sortPosition))
        return *exit;

    if (fileList.empty() && !request.options.quiet)
        std::fprintf(stderr, "%s\n", analysis::kNoFilesFoundMessage);

    TableOutput tableOutput;
    size_t failedFiles = 0;
    const analysis::RunOutcome outcome = analyseFiles(request, fileList, failedFiles);
    if (const StepResult exit = writeTable(request, fileList, sortPosition, tableOutput))
        return *exit;

    if (outcome == analysis::RunOutcome::Cancelled || g_interrupts > 0)
        return kExitCancelled;
    return failedFiles > 0 ? kExitSomeFailed : kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velkor-cli: %s\n", e.what());
        return kExitUsage;
    }
}
