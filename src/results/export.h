// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace results {

/// The first line of the aligned text export.
inline constexpr std::string_view kExportVersionLine = "Velkor (v.1.9.1):";
/// Export files end their lines with CR LF; standard output gets plain line ends.
inline constexpr std::string_view kFileLineEnd = "\r\n";

/// What is written: the column ids in display order and, per row, the cell texts (UTF-8) in the
/// same order, exactly as the table shows them.
struct ExportTable {
    std::vector<uint8_t> columnIds;
    std::vector<std::vector<std::string>> rows;
};

enum class ExportFormat { Text, Csv };

/// CSV when the file name's extension is "csv" in any letter case, text otherwise (a missing
/// extension included).
ExportFormat exportFormatForPath(std::string_view path);

/// The aligned text: the version line, an empty line, the column titles, then one line per
/// row with every cell right-aligned to its column's width. Widths count characters, not
/// bytes, so columns line up whatever umlauts names and titles hold. A longer text is written
/// whole and shifts the rest of its line.
std::string formatText(const ExportTable& table, std::string_view lineEnd = kFileLineEnd);

/// Comma-separated values: the column heads, then one line per row; every field is followed by
/// a comma. A field holding a comma, a double quote or a line break is quoted (RFC 4180), so a
/// path with a comma stays one field.
std::string formatCsv(const ExportTable& table, std::string_view lineEnd = kFileLineEnd);

/// Replaces the file at `path` with `content`: written under a temporary name in the same
/// folder, flushed to disk, then renamed over the target, so a failed save leaves neither half
/// a file nor loses the previous one. A target that exists but is not a regular file (a
/// terminal, /dev/null, a pipe) is written directly. Returns false and sets `error` (the
/// system's reason) on any failure.
bool writeFileReplacing(const std::string& path, std::string_view content, std::string& error);

/// What a front end says when the table cannot be saved (no newline).
inline constexpr const char* kCannotWriteMessage = "Datei kann nicht geschrieben werden.";

/// Saves the table at `path` in the format its extension names. Returns false and sets `error`
/// when the file cannot be written; the desktop program then shows kCannotWriteMessage.
bool SaveResults(const std::string& path, const ExportTable& table, std::string& error);

} // namespace results
