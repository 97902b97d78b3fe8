// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/options.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace cli {

/// Reads the paths of a list file ("-": standard input), one per line (a CR before the line
/// end is dropped) or, with `nullSeparated`, separated by NUL characters; empty entries are
/// skipped. An entry longer than the platform's path limit, or more empty entries in a row
/// (endless "lines" such as /dev/zero gives), ends the reading with false and `error` set, as
/// does a read error.
bool readPathList(const std::string& from, bool nullSeparated, std::vector<std::string>& paths,
                  std::string& error);

/// Keeps the list's entries K, K+N, K+2N ... (counted from 1): the shards of one list are
/// disjoint and together hold every entry once, and interleaving their outputs line by line
/// gives the unsplit run's order.
void keepShard(std::vector<std::string>& paths, const Shard& shard);

/// The paths of the complete lines of an earlier JSON Lines output, as raw bytes (pathBytes
/// where a line has it, else path). A last line without its line end, as an interrupted write
/// leaves it, is cut off the file, so appending continues on a whole line. A missing file is an
/// empty set. False with `error` set when the file cannot be read or cut.
bool readFinishedPaths(const std::string& jsonLinesPath, std::unordered_set<std::string>& paths,
                       std::string& error);

} // namespace cli
