// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"
#include "analysis/source_collector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

/// The options as typed.
struct Options {
    std::vector<std::string> sources;
    bool recursive = false;
    std::string types = "all";
    std::string properties = "all";
    std::string output;
    std::string format;
    std::string sort;
    std::string filesFrom;
    bool nullSeparated = false;
    std::string shard;
    std::vector<std::string> exclude;
    bool skipHidden = false;
    bool strictEndings = false;
    bool resume = false;
    unsigned jobs = 1;
    std::string memory;
    int quiet = 0; ///< -q: no progress, notes or summary; -qq: no lines about files either
    bool noWarnings = false;
    bool noCache = false;
    std::string cache; ///< --cache FILE; empty: the default cache
};

enum class OutputFormat { Text, Csv, JsonLines };

/// Part `index` (1 to `count`) of a list split `count` ways.
struct Shard {
    size_t index = 1;
    size_t count = 1;
};

struct SortRequest {
    uint8_t columnId = 0;
    bool descending = false;
};

/// What the command line asks for, once checked.
struct Request {
    Options options;
    analysis::FileTypeSelection types;
    analysis::PropertySelection properties;
    /// Extensions and exclusions of the folder walk and of listed files.
    analysis::WalkFilter filter;
    std::optional<SortRequest> sort;
    std::optional<Shard> shard;
    /// The run's memory budget in bytes; 0 for the default share of the machine's memory.
    uint64_t memoryBudget = 0;
    OutputFormat format = OutputFormat::Text;
    /// Standard output when empty ("-o -" included).
    std::string outputPath;

    bool showProgress() const { return options.quiet == 0; }
    bool showFileLines() const { return options.quiet < 2; }
    bool showWarnings() const { return showFileLines() && !options.noWarnings; }
};

/// Parses and checks the command line. Returns an exit status when the program ends here
/// (help, version, or a usage error already reported on standard error).
std::optional<int> parseCommandLine(int argc, char** argv, Request& request);

/// A column named by its head as the table or the text export shows it ("Größe (kB)",
/// "Auflösung", "Rahmen L"), by a record field ("fileSize"), or by a property as -p names it
/// ("sharpness", "Schärfe": the property's main column), with an optional ":desc" or ":asc".
/// Letter case and umlaut spelling do not matter.
std::optional<SortRequest> parseSort(std::string text, std::string& error);

/// "K/N" with 1 <= K <= N, in decimal digits only.
std::optional<Shard> parseShard(const std::string& text);

/// The output format an output file's name asks for: .jsonl and .ndjson JSON Lines, .csv CSV,
/// anything else the aligned text.
OutputFormat formatForPath(const std::string& path);

} // namespace cli
