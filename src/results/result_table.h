// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace results {

enum class Alignment { Left, Right };

/// One column that the result table can show. Ids are fixed: columns appear in id order, the
/// first three always, the others in groups when their property was selected.
struct ColumnSpec {
    uint8_t id;
    const char* header;      ///< the column head (UTF-8)
    int width;               ///< initial width in pixels
    Alignment alignment;
    std::optional<analysis::Property> group; ///< nothing for the three columns always shown
    const char* field;       ///< the record field behind the column
    const char* exportTitle; ///< title in the aligned text export, blanks included
    int exportWidth;         ///< characters of a cell in the aligned text export
};

inline constexpr size_t kColumnCount = 26;

/// All columns in id order.
std::span<const ColumnSpec> allColumns();
/// The column with `id`; throws std::out_of_range for ids beyond 25.
const ColumnSpec& columnSpec(int id);

/// Display position -> column id for a selection: 0, 1, 2, then the ids of each selected
/// group in order.
std::vector<uint8_t> columnMapFor(const analysis::PropertySelection& selection);

/// The local date and time "%d.%m.%Y %H:%M"; a date before 1900 shows the calendar's time 0,
/// a time that cannot be broken down shows nothing.
std::string dateText(analysis::FileTime time);
/// The size in kilobytes as the table shows it: 0 for an empty file, else size / 1024 + 1.
std::string sizeText(uint32_t fileSize);

/// The text of one cell. A failed record shows only its name, date and size; every other cell
/// of it is empty, so no not-available value is ever shown. Names appear in readable form.
std::string cellText(const analysis::sFileProperty& record, int columnId);

/// One row of the table: the record it shows (the record keeps its raw path for opening and
/// deleting) and its cell texts in display order.
struct ResultRow {
    const analysis::sFileProperty* record = nullptr;
    std::vector<std::string> cells;
};

/// The filled table: which column stands at which display position, and the rows.
struct ResultTable {
    std::vector<uint8_t> columnMap;
    std::vector<ResultRow> rows;

    std::vector<std::vector<std::string>> cellRows() const;
};

/// Builds the table of `fileList` (rows in list order) for the columns of `selection`. The
/// rows point into `fileList`, which must outlive the table unchanged. Returns 0.
int FillResultTable(const analysis::FileList& fileList, const analysis::PropertySelection& selection,
                    ResultTable& table);

} // namespace results
