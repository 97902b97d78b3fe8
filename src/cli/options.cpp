// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include "analysis/analysis_run.h"
#include "analysis/memory_budget.h"
#include "cli/selection_names.h"
#include "results/result_table.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// Lower-cases ASCII only, by adding 32 to the bytes 'A' to 'Z'. Every other byte passes through
// unchanged, including those of UTF-8 sequences, so "Out.CSV" becomes "out.csv".
std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return text;
}

/// The text export's title of a column without its padding ("Auflösung", "Rahmen L").
std::string exportHead(const results::ColumnSpec& column)
{
    // Only trailing blanks are stripped, so "Rahmen L   " compares as "Rahmen L". An all-blank
    // title becomes empty.
    std::string title = column.exportTitle;
    while (!title.empty() && title.back() == ' ')
        title.pop_back();
    return title;
}

/// The column a property is sorted by when it is named as -p names it: its product for the
/// pixel count, otherwise its first column.
std::optional<uint8_t> mainColumnOf(analysis::Property property)
{
    if (property == analysis::Property::PixelCount)
        return results::kColumnPixelCount;
    // The first column in allColumns() order whose group is the property wins, so reordering that
    // list changes the column a property sorts by. A property without any column gives nullopt,
    // and parseSort then skips that match.
    for (const results::ColumnSpec& column : results::allColumns())
        if (column.group == property)
            return column.id;
    return std::nullopt;
}

std::string helpFooter()
{
    std::string text = "\nFile types (-t): all";
    // Holds the last non-null group seen, so one group name is appended once after all the type
    // names, however many types carry it.
    const char* group = nullptr;
    for (const analysis::FileTypeInfo& type : analysis::allFileTypes()) {
        text += std::string(", ") + type.name;
        if (type.alias)
            text += std::string(", ") + type.alias;
        group = type.group ? type.group : group;
    }
    if (group)
        text += std::string(", ") + group;
    text += "\n  (modern: heic, avif, webp, jxl and raw; raw: camera raw files as libraw reads\n"
            "  them; or the labels of the desktop program: W/EMF covers both metafile types,\n"
            "  Weitere the modern ones)\n"
            "Properties (-p): all";
    for (const analysis::PropertyInfo& property : analysis::allProperties())
        text += std::string(", ") + property.name;
    text += "\n  (or the German labels of the desktop program, e.g. Pixelanzahl, Schärfe)\n"
            "Only pixels and compression: headers are read, files are not decoded.\n"
            "Every file that cannot be read is named on standard error with the reason.\n"
            "Exit status: 0 all files analysed, 1 some files could not be read or folders\n"
            "could not be searched, 2 usage error, unusable source or unwritable output,\n"
            "130/143/129 stopped by SIGINT (Ctrl-C), SIGTERM or SIGHUP: the finished rows are\n"
            "written. A closed output pipe ends the run at once.";
    return text;
}

// Only reports the message, prefixed with the program name. The caller still has to return
// kExitUsage itself.
void fail(const std::string& message)
{
    std::fprintf(stderr, "velkor-cli: %s\n", message.c_str());
}

} // namespace

std::optional<SortRequest> parseSort(std::string text, std::string& error)
{
    SortRequest request;
    // The last colon is used, and it is removed only when what follows is "desc" or "asc".
    // "fileSize:desc" becomes "fileSize" with descending set. In "a:b" the colon stays part of the
    // name. Without a direction the sort is ascending.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        const std::string direction = normalizedName(text.substr(colon + 1));
        if (direction == "desc" || direction == "asc") {
            request.descending = direction == "desc";
            text.erase(colon);
        }
    }
    // Columns are tried before properties, so a name that matches both a column's head or field
    // and a property resolves to the column. Among the columns, the first in allColumns() order
    // wins.
    const std::string name = normalizedName(text);
    for (const results::ColumnSpec& column : results::allColumns()) {
        if (name == normalizedName(column.header) || name == normalizedName(column.field)
            || name == normalizedName(exportHead(column))) {
            request.columnId = column.id;
            return request;
        }
    }
    // A property name or label falls back to that property's main column, e.g. "sharpness" or
    // "Schaerfe" both give the same column id.
    for (const analysis::PropertyInfo& property : analysis::allProperties()) {
        if (name == normalizedName(property.name) || name == normalizedName(property.label)) {
            if (const std::optional<uint8_t> id = mainColumnOf(property.property)) {
                request.columnId = *id;
                return request;
            }
        }
    }
    // The quoted name is the text with any recognised direction already cut off.
    error = "--sort: no column named '" + text + "'";
    return std::nullopt;
}

std::optional<Shard> parseShard(const std::string& text)
{
    // Accepts exactly one slash, not at either end, and only digits around it, with at most 9
    // digits on each side. This keeps std::stoul from throwing or overflowing below. "2/5" passes;
    // "2/", "/5", "1/2/3" and "-1/5" do not.
    const size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()
        || text.find_first_not_of("0123456789/") != std::string::npos
        || text.find('/', slash + 1) != std::string::npos || slash > 9 || text.size() - slash > 10)
        return std::nullopt;
    Shard shard;
    shard.index = std::stoul(text.substr(0, slash));
    shard.count = std::stoul(text.substr(slash + 1));
    // Rejects a part outside 1 to N: "0/3" and "4/3" fail, and so does "1/0", because 1 > 0.
    if (shard.index < 1 || shard.index > shard.count)
        return std::nullopt;
    return shard;
}

OutputFormat formatForPath(const std::string& path)
{
    // A dot counts only after the last slash, so "run.v2/out" has no extension and gives Text. The
    // extension is lower-cased first, so ".JSONL" gives JSON Lines.
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return OutputFormat::Text;
    const std::string extension = lowerCase(path.substr(dot + 1));
    if (extension == "jsonl" || extension == "ndjson")
        return OutputFormat::JsonLines;
    return extension == "csv" ? OutputFormat::Csv : OutputFormat::Text;
}

std::optional<int> parseCommandLine(int argc, char** argv, Request& request)
{
    Options& options = request.options;
    // Set before parsing, so -j overrides it. It replaces the struct's default of 1 with the
    // processor count.
    options.jobs = analysis::processorCount();
    CLI::App app {"Velkor: measures properties of many image files and prints them as a table.",
                  "velkor-cli"};
    // --version, like --help, ends in the CLI::ParseError catch below and exits with status 0.
    app.set_version_flag("--version", std::string("velkor-cli ") + VELKOR_VERSION);
    app.footer(helpFooter());
    auto* sourceOption = app.add_option("SOURCE", options.sources,
                                        "Folders and image files, analysed in the order given");
    app.add_flag("-r,--recursive", options.recursive, "Include the folders' subfolders");
    app.add_option("-t,--types", options.types, "Comma-separated file types (default: all)");
    app.add_option("-p,--properties", options.properties,
                   "Comma-separated properties to determine (default: all)");
    app.add_option("-o,--output", options.output,
                   "Save to FILE ('-': standard output); the ending chooses the format unless "
                   "--format does: .jsonl/.ndjson JSON Lines, .csv CSV, else the aligned text");
    app.add_option("--format", options.format, "Output format: text, csv or jsonl")
        ->check(CLI::IsMember({"text", "csv", "jsonl"}));
    app.add_option("--sort", options.sort,
                   "Sort by COLUMN[:desc]: a column head (\"Größe (kB)\", \"Auflösung\"), a "
                   "field (fileSize) or a property (sharpness); the table is written at the end");
    auto* filesFromOption = app.add_option(
        "--files-from", options.filesFrom,
        "Read the files to analyse from FILE, one path per line ('-': standard input)");
    app.add_flag("-0,--null", options.nullSeparated,
                 "With --files-from: the paths are separated by NUL characters (find -print0)");
    auto* shardOption = app.add_option(
        "--shard", options.shard,
        "With --files-from: analyse only part K of N (K from 1 to N), the list's lines K, K+N, "
        "K+2N ...");
    app.add_option("--exclude", options.exclude,
                   "Leave out files and folders matching GLOB (repeatable): a glob without '/' "
                   "is matched against every name on the way, one with '/' against the path "
                   "below the source")
        ->allow_extra_args(false);
    app.add_flag("--skip-hidden", options.skipHidden,
                 "Leave out files and folders whose names start with a dot");
    app.add_flag("--strict-endings", options.strictEndings,
                 "Find only the desktop program's name endings in folders (not .tiff, .jpe, ...)");
    app.add_flag("--resume", options.resume,
                 "With -o FILE in JSON Lines: analyse only the files not yet in FILE and append "
                 "their lines");
    app.add_option("-j,--jobs", options.jobs,
                   "Files analysed at the same time, and the processors the run keeps busy "
                   "(default: all of them; 1: one file after the other on one processor)")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--memory", options.memory,
                   "Memory the run may take for pictures and measures, e.g. 4G, 512M or 50% of "
                   "the machine's (default: 75%); larger pictures are analysed in less memory, "
                   "and those that would need more fail as too large");
    app.add_flag("-q,--quiet", options.quiet,
                 "No progress, notes or summary (files that fail are still named); -qq: "
                 "nothing but errors that end the run");
    app.add_flag("--no-warnings", options.noWarnings,
                 "Do not name files that were read despite damage");
    auto* noCacheOption = app.add_flag(
        "--no-cache", options.noCache,
        "Analyse every file; neither use nor fill the results cache (by default files analysed "
        "before with the same content and properties are taken from "
        "$XDG_CACHE_HOME/velkor/results.sqlite)");
    app.add_option("--cache", options.cache,
                   "Use FILE as the results cache, created when missing; shared safely by "
                   "several runs at once")
        ->excludes(noCacheOption);
    // CLI11 reports these relations as parse errors (exit 2): --files-from together with SOURCE,
    // or --shard without --files-from.
    filesFromOption->excludes(sourceOption);
    shardOption->needs(filesFromOption);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints help, the version or the error message. Help and version give 0; every
        // other parse error maps to the usage status.
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }

    std::string unknown;
    // `unknown` is shared by both parsers; each fills it only when it fails.
    const auto fileTypes = parseFileTypes(options.types, unknown);
    if (!fileTypes) {
        fail("unknown file type '" + unknown + "' (see --help)");
        return kExitUsage;
    }
    const auto properties = parseProperties(options.properties, unknown);
    if (!properties) {
        fail("unknown property '" + unknown + "' (see --help)");
        return kExitUsage;
    }
    request.types = *fileTypes;
    // Assigned after the copy from *fileTypes, which would otherwise overwrite it.
    request.types.subdirectories = options.recursive;
    request.properties = *properties;
    // splitList drops empty items, so "-t ," parses without error but selects nothing, and is
    // rejected here.
    if (!request.types.anyType()) {
        fail("-t names no file type");
        return kExitUsage;
    }
    if (!request.properties.any()) {
        fail("-p names no property");
        return kExitUsage;
    }
    // With --strict-endings, filter.extensions keeps its default instead of every spelling of the
    // named types.
    if (!options.strictEndings)
        request.filter.extensions = extensionsForTypes(options.types);
    request.filter.exclude = options.exclude;
    request.filter.skipHidden = options.skipHidden;

    // The checks below run in order: sort, shard, memory, sources. Only the first failure is
    // reported.
    if (!options.sort.empty()) {
        std::string error;
        request.sort = parseSort(options.sort, error);
        if (!request.sort) {
            fail(error);
            return kExitUsage;
        }
    }
    if (!options.shard.empty()) {
        request.shard = parseShard(options.shard);
        if (!request.shard) {
            fail("--shard needs K/N with 1 <= K <= N, not '" + options.shard + "'");
            return kExitUsage;
        }
    }
    if (!options.memory.empty()) {
        const auto budget = analysis::parseMemorySize(options.memory);
        if (!budget) {
            fail("--memory needs a size such as 4G, 512M or 50%, not '" + options.memory + "'");
            return kExitUsage;
        }
        request.memoryBudget = *budget;
    }
    if (options.sources.empty() && options.filesFrom.empty()) {
        fail("a SOURCE or --files-from is required (see --help)");
        return kExitUsage;
    }

    // "-o -" and a missing -o both leave outputPath empty, which means standard output.
    request.outputPath = options.output == "-" ? std::string() : options.output;
    // --format wins over the file's ending. With neither, or with standard output, format stays
    // Text. For example "-o out.ndjson" gives JSON Lines and "-o out.csv --format text" gives
    // Text.
    if (options.format == "csv")
        request.format = OutputFormat::Csv;
    else if (options.format == "jsonl")
        request.format = OutputFormat::JsonLines;
    else if (options.format.empty() && !request.outputPath.empty())
        request.format = formatForPath(request.outputPath);

    // Checked after the format is resolved, because --resume depends on it.
    if (options.resume) {
        if (request.outputPath.empty() || request.format != OutputFormat::JsonLines) {
            fail("--resume needs -o FILE with JSON Lines (--format jsonl, or a .jsonl or .ndjson "
                 "name)");
            return kExitUsage;
        }
        if (request.sort) {
            fail("--resume appends in list order and cannot be combined with --sort");
            return kExitUsage;
        }
    }
    // nullopt tells the caller to go on with the run.
    return std::nullopt;
}

} // namespace cli
