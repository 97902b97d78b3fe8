// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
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

/// The pieces of formatText, for writing a table row by row as its rows become final: the lines
/// before the rows, and one row.
std::string textHead(std::span<const uint8_t> columnIds, std::string_view lineEnd);
std::string textRow(std::span<const uint8_t> columnIds, std::span<const std::string> cells,
                    std::string_view lineEnd);

/// Comma-separated values: the column heads, then one line per row; every field is followed by
/// a comma. A field holding a comma, a double quote or a line break is quoted (RFC 4180), so a
/// path with a comma stays one field.
std::string formatCsv(const ExportTable& table, std::string_view lineEnd = kFileLineEnd);
/// The pieces of formatCsv: the line of heads, and one row.
std::string csvHead(std::span<const uint8_t> columnIds, std::string_view lineEnd);
std::string csvRow(std::span<const uint8_t> columnIds, std::span<const std::string> cells,
                   std::string_view lineEnd);

/// Replaces the file at `path` with `content`: written under a temporary name in the same
/// folder, flushed to disk, then renamed over the target, so a failed save leaves neither half
/// a file nor loses the previous one. A target that exists but is not a regular file (a
/// terminal, /dev/null, a pipe) is written directly. Returns false and sets `error` (the
/// system's reason) on any failure.
bool writeFileReplacing(const std::string& path, std::string_view content, std::string& error);

/// writeFileReplacing in steps, for content written as it is produced: open() makes the
/// temporary file (so an unwritable folder shows before any work), write() appends, commit()
/// flushes and renames it over the target. Until then the target stays as it was; a
/// ReplacingFile destroyed without commit removes its temporary file.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool open(const std::string& path, std::string& error);
    bool write(std::string_view content, std::string& error);
    bool commit(std::string& error);
    /// Closes and removes the temporary file; the target stays as it was.
    void abandon();

    /// The temporary file (empty when the target is written directly) and the file it replaces.
    /// The temporary file has the target's final mode, so a program ending in a hurry may
    /// rename it into place itself.
    const std::string& temporaryPath() const { return m_temporary; }
    const std::string& targetPath() const { return m_target; }
    int descriptor() const { return m_fd; }

private:
    std::string m_path;
    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_direct = false;
};

/// What a front end says when the table cannot be saved (no newline).
inline constexpr const char* kCannotWriteMessage = "Datei kann nicht geschrieben werden.";

/// Saves the table at `path` in the format its extension names. Returns false and sets `error`
/// when the file cannot be written; the desktop program then shows kCannotWriteMessage.
bool SaveResults(const std::string& path, const ExportTable& table, std::string& error);

} // namespace results
