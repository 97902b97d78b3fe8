// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"
#include "cli/options.h"
#include "results/export.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// The table in one of the three formats, a piece at a time: what comes before the rows, and
/// each row, so rows can be written as soon as they are final.
class TableFormat {
public:
    TableFormat(OutputFormat format, const analysis::PropertySelection& properties,
                std::string_view lineEnd);

    std::string head() const;
    std::string row(const analysis::sFileProperty& record) const;
    const std::vector<uint8_t>& columnMap() const { return m_columnMap; }

private:
    OutputFormat m_format;
    analysis::PropertySelection m_properties;
    std::string m_lineEnd;
    std::vector<uint8_t> m_columnMap;
};

/// Where the table goes: standard output, a file that is replaced once the table is complete,
/// or a file the rows are appended to. Standard output keeps only the table: during the run
/// descriptor 1 points to /dev/null, so nothing a library prints can slip into it.
class TableOutput {
public:
    TableOutput();
    ~TableOutput();
    TableOutput(const TableOutput&) = delete;
    TableOutput& operator=(const TableOutput&) = delete;

    /// Writes to a file; fails (with `error`) when it cannot be created, before any work.
    bool openReplacing(const std::string& path, std::string& error);
    bool openAppending(const std::string& path, std::string& error);
    /// True when appending to a file that already holds something.
    bool appendsToContent() const { return m_appendOffset > 0; }
    /// True when the rows go to a terminal (standard output as the program found it).
    bool toTerminal() const;

    /// Writes `text` whole. A closed pipe ends the program on the spot, as it would any
    /// filter; other failures return false with `error` set.
    bool write(std::string_view text, std::string& error);
    /// Puts a replaced file in place; the file keeps what was written even after a stop.
    bool finish(std::string& error);

private:
    int m_stdout = -1;
    int m_appendFd = -1;
    off_t m_appendOffset = 0;
    off_t m_written = 0;
    std::string m_path;
    results::ReplacingFile m_replacing;
    bool m_replacingOpen = false;
};

} // namespace cli
