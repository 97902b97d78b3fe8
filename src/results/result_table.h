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

/// The ids of the 26 columns, in display order. Columns are named by these, never by bare
/// numbers; the id is the column's row in allColumns().
enum ColumnId : uint8_t {
    kColumnName,
    kColumnDate,
    kColumnSize,
    kColumnWidth,
    kColumnHeight,
    kColumnPixelCount,
    kColumnContentResolution,
    kColumnDpiX,
    kColumnDpiY,
    kColumnFrameLeft,
    kColumnFrameTop,
    kColumnFrameRight,
    kColumnFrameBottom,
    kColumnCompression,
    kColumnCoarseness,
    kColumnSharpness,
    kColumnNoise,
    kColumnContrast,
    kColumnMinLuminance,
    kColumnMaxLuminance,
    kColumnBrightness,
    kColumnHighlights,
    kColumnShadows,
    kColumnColourBalance,
    kColumnSaturation,
    kColumnColourCount,
};

inline constexpr size_t kColumnCount = 26;

/// The record field a column shows. Its type decides how the column sorts and how JSON writes
/// it: a path compares without regard to case and is written in readable form; a time stamp,
/// the file size and doubles compare as numbers (doubles that are unordered compare equal);
/// 32-bit integers compare and are written as unsigned numbers, so the not-available -1 sorts
/// above every real value; 16-bit integers (the resolutions) are widened with their sign and
/// then compared as unsigned, but written signed. JSON writes a double that is not finite as
/// null, any other with 17 significant digits.
class RecordField {
public:
    enum class Type : uint8_t { Path, Time, Size, Count, Word, Real };

    constexpr RecordField(std::string analysis::sFileProperty::*path)
        : m_type(Type::Path), m_path(path)
    {
    }
    constexpr RecordField(analysis::FileTime analysis::sFileProperty::*time)
        : m_type(Type::Time), m_time(time)
    {
    }
    constexpr RecordField(uint64_t analysis::sFileProperty::*size)
        : m_type(Type::Size), m_size(size)
    {
    }
    constexpr RecordField(int32_t analysis::sFileProperty::*count)
        : m_type(Type::Count), m_count(count)
    {
    }
    constexpr RecordField(int16_t analysis::sFileProperty::*word) : m_type(Type::Word), m_word(word)
    {
    }
    constexpr RecordField(double analysis::sFileProperty::*real) : m_type(Type::Real), m_real(real)
    {
    }

    constexpr Type type() const { return m_type; }
    /// The field of `record`; only the accessor of the field's type may be called.
    const std::string& path(const analysis::sFileProperty& record) const { return record.*m_path; }
    analysis::FileTime time(const analysis::sFileProperty& record) const { return record.*m_time; }
    uint64_t size(const analysis::sFileProperty& record) const { return record.*m_size; }
    int32_t count(const analysis::sFileProperty& record) const { return record.*m_count; }
    int16_t word(const analysis::sFileProperty& record) const { return record.*m_word; }
    double real(const analysis::sFileProperty& record) const { return record.*m_real; }

private:
    Type m_type;
    std::string analysis::sFileProperty::*m_path = nullptr;
    analysis::FileTime analysis::sFileProperty::*m_time = nullptr;
    uint64_t analysis::sFileProperty::*m_size = nullptr;
    int32_t analysis::sFileProperty::*m_count = nullptr;
    int16_t analysis::sFileProperty::*m_word = nullptr;
    double analysis::sFileProperty::*m_real = nullptr;
};

/// How a cell shows its field.
enum class CellFormat : uint8_t {
    ReadableName,  ///< the path in readable form (displayPath)
    LocalDate,     ///< dateText
    Kilobytes,     ///< sizeText
    Number,        ///< the integer in decimal (32-bit fields as unsigned)
    BlankWhenZero, ///< the same, but a single blank for 0 (the measure gave none)
    OneDecimal,    ///< fixed with one decimal and a decimal point whatever the locale, padded on
                   ///< the left to cellWidth characters
};

/// One column of the result table and everything every front end needs to know of it. Ids are
/// fixed: columns appear in id order, the first three always, the others in groups when their
/// property was selected. JSON Lines writes the fields of the selected columns in jsonOrder.
struct ColumnSpec {
    uint8_t id;         ///< a ColumnId, the column's row in allColumns()
    const char* header; ///< the column head (UTF-8)
    int width;          ///< initial width in pixels
    Alignment alignment;
    std::optional<analysis::Property> group; ///< nothing for the three columns always shown
    const char* field;       ///< the record field behind the column, also its JSON name
    const char* exportTitle; ///< title in the aligned text export, blanks included
    int exportWidth;         ///< characters of a cell in the aligned text export
    RecordField value;       ///< reads the field; its type sets sorting and JSON writing
    CellFormat cell;         ///< how the table shows it
    int cellWidth;           ///< OneDecimal: the smallest number of characters
    uint8_t jsonOrder;       ///< position among the JSON members (the record's field order)
};

/// All columns in id order.
std::span<const ColumnSpec> allColumns();
/// The column with `id`; throws std::out_of_range for ids beyond the table.
const ColumnSpec& columnSpec(int id);

/// Display position -> column id for a selection: 0, 1, 2, then the ids of each selected
/// group in order.
std::vector<uint8_t> columnMapFor(const analysis::PropertySelection& selection);

/// The local date and time "%d.%m.%Y %H:%M"; a date before 1900 shows the calendar's time 0,
/// a time that cannot be broken down shows nothing.
std::string dateText(analysis::FileTime time);
/// The size in kilobytes as the table shows it: 0 for an empty file, else size / 1024 + 1.
std::string sizeText(uint64_t fileSize);

/// The columns in the order JSON Lines writes their fields.
std::span<const ColumnSpec* const> columnsInJsonOrder();

/// `value` fixed with one decimal after a decimal point, whatever the C locale says, padded on
/// the left with blanks to `width` characters: what printf("%*.1f") gives in the "C" locale.
std::string oneDecimalText(double value, int width);

/// The text of one cell, as the column's CellFormat says. A failed record shows only its name,
/// date and size; every other cell of it is empty, so no not-available value is ever shown.
/// Names appear in readable form.
std::string cellText(const analysis::sFileProperty& record, int columnId);

/// The cell texts of `record` for the columns of `columnMap`, in display order.
std::vector<std::string> rowCells(const analysis::sFileProperty& record,
                                  std::span<const uint8_t> columnMap);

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
int FillResultTable(const analysis::FileList& fileList,
                    const analysis::PropertySelection& selection, ResultTable& table);

} // namespace results
