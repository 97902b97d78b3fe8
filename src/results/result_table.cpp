// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/result_table.h"

#include "analysis/path_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <iterator>
#include <stdexcept>

namespace results {

namespace {

using analysis::Property;
using analysis::sFileProperty;
using R = sFileProperty;
constexpr auto L = Alignment::Left;
constexpr auto Rt = Alignment::Right;
constexpr auto kNumber = CellFormat::Number;
constexpr auto kBlankWhenZero = CellFormat::BlankWhenZero;
constexpr auto kOneDecimal = CellFormat::OneDecimal;
constexpr std::nullopt_t kAlways = std::nullopt;

// One row per column: id, head, width, alignment, property, field name, export title and width,
// record field, cell format and width, position in JSON.
constexpr ColumnSpec kColumns[] = {
    {kColumnName, "Name", 200, L, kAlways, "path", "Name                                     ", 40,
     &R::path, CellFormat::ReadableName, 0, 0},
    {kColumnDate, "Datum", 5, L, kAlways, "lastWriteTime", "Datum            ", 17,
     &R::lastWriteTime, CellFormat::LocalDate, 0, 1},
    {kColumnSize, "Größe (kB)", 5, Rt, kAlways, "fileSize", "Größe (kB) ", 11, &R::fileSize,
     CellFormat::Kilobytes, 0, 2},
    {kColumnWidth, "x", 36, Rt, Property::PixelCount, "width", "x    ", 5, &R::width, kNumber, 0,
     3},
    {kColumnHeight, "y", 36, Rt, Property::PixelCount, "height", "y    ", 5, &R::height, kNumber, 0,
     4},
    {kColumnPixelCount, "x * y", 55, Rt, Property::PixelCount, "pixelCount", "x * y    ", 9,
     &R::pixelCount, kNumber, 0, 5},
    {kColumnContentResolution, "Auflsg.", 52, Rt, Property::ContentResolution, "contentResolution",
     "Auflösung ", 12, &R::contentResolution, kBlankWhenZero, 0, 6},
    {kColumnDpiX, "DPI x", 40, Rt, Property::Dpi, "dpiX", "DPI x ", 5, &R::dpiX, kBlankWhenZero, 0,
     7},
    {kColumnDpiY, "DPI y", 40, Rt, Property::Dpi, "dpiY", "DPI y ", 5, &R::dpiY, kBlankWhenZero, 0,
     8},
    {kColumnFrameLeft, "L Rahmen", 40, Rt, Property::Frame, "frameLeft", "Rahmen L ", 5,
     &R::frameLeft, kNumber, 0, 9},
    {kColumnFrameTop, "O Rahmen", 40, Rt, Property::Frame, "frameTop", "Rahmen O ", 5, &R::frameTop,
     kNumber, 0, 10},
    {kColumnFrameRight, "R Rahmen", 40, Rt, Property::Frame, "frameRight", "Rahmen R ", 5,
     &R::frameRight, kNumber, 0, 11},
    {kColumnFrameBottom, "U Rahmen", 40, Rt, Property::Frame, "frameBottom", "Rahmen U ", 5,
     &R::frameBottom, kNumber, 0, 12},
    {kColumnCompression, "Kompression", 55, Rt, Property::Compression, "compression",
     "Kompression ", 12, &R::compression, kOneDecimal, 2, 13},
    {kColumnCoarseness, "Grobheit", 53, Rt, Property::Coarseness, "coarseness", "Grobheit ", 9,
     &R::coarseness, kOneDecimal, 2, 14},
    {kColumnSharpness, "Schärfe", 50, Rt, Property::Sharpness, "sharpness", "Schärfe ", 8,
     &R::sharpness, kOneDecimal, 2, 15},
    {kColumnNoise, "Rauschen", 59, Rt, Property::Noise, "noise", "Rauschen ", 9, &R::noise,
     kOneDecimal, 2, 16},
    {kColumnContrast, "Kontrast", 54, Rt, Property::Contrast, "contrast", "Kontrast ", 9,
     &R::contrast, kOneDecimal, 2, 17},
    {kColumnMinLuminance, "Min. L", 36, Rt, Property::Contrast, "minLuminance", "Min. L ", 5,
     &R::minLuminance, kNumber, 0, 18},
    {kColumnMaxLuminance, "Max. L", 36, Rt, Property::Contrast, "maxLuminance", "Max. L ", 5,
     &R::maxLuminance, kNumber, 0, 19},
    {kColumnBrightness, "Helligkeit", 54, Rt, Property::Brightness, "brightness", "Helligkeit ", 11,
     &R::brightness, kOneDecimal, 3, 20},
    {kColumnHighlights, "Überstrahlung", 60, Rt, Property::Exposure, "highlights", "Überstrahlung ",
     14, &R::highlights, kOneDecimal, 3, 22},
    {kColumnShadows, "Versunken", 60, Rt, Property::Exposure, "shadows", "Versunken ", 10,
     &R::shadows, kOneDecimal, 3, 21},
    {kColumnColourBalance, "Farbausgewogenheit", 60, Rt, Property::ColourBalance, "colourBalance",
     "Farbausgew. ", 12, &R::colourBalance, kOneDecimal, 3, 23},
    {kColumnSaturation, "Sättigung", 59, Rt, Property::Saturation, "saturation", "Sättigung ", 10,
     &R::saturation, kOneDecimal, 3, 24},
    {kColumnColourCount, "# Farben", 58, Rt, Property::ColourCount, "colourCount", "# Farben", 9,
     &R::colourCount, kNumber, 0, 25},
};

static_assert(std::size(kColumns) == kColumnCount, "one row per column");
static_assert(
    [] {
        for (size_t i = 0; i < kColumnCount; ++i)
            if (kColumns[i].id != i)
                return false;
        return true;
    }(),
    "rows in ColumnId order");
static_assert(
    [] {
        bool seen[kColumnCount] = {};
        for (const ColumnSpec& column : kColumns) {
            if (column.jsonOrder >= kColumnCount || seen[column.jsonOrder])
                return false;
            seen[column.jsonOrder] = true;
        }
        return true;
    }(),
    "every column has its own JSON position");
static_assert(
    [] {
        // Every property shows in some column, and a group's columns stand together, in
        // Property order, after the columns always shown.
        size_t next = 0;
        for (const ColumnSpec& column : kColumns) {
            if (!column.group)
                continue;
            const size_t p = size_t(*column.group);
            if (p == next)
                ++next;
            else if (p + 1 != next)
                return false;
        }
        return next == analysis::kPropertyCount;
    }(),
    "each property's columns stand together, in Property order");

/// The columns sorted by jsonOrder.
constexpr std::array<const ColumnSpec*, kColumnCount> kJsonOrder = [] {
    std::array<const ColumnSpec*, kColumnCount> order {};
    for (const ColumnSpec& column : kColumns)
        order[column.jsonOrder] = &column;
    return order;
}();

std::string unsignedText(int32_t value)
{
    return std::to_string(uint32_t(value));
}

/// A cell's number as text; for BlankWhenZero a single blank when it is 0.
std::string integerText(const ColumnSpec& column, const sFileProperty& r)
{
    const bool count = column.value.type() == RecordField::Type::Count;
    const int64_t value = count ? column.value.count(r) : column.value.word(r);
    if (column.cell == CellFormat::BlankWhenZero && value == 0)
        return " ";
    return count ? unsignedText(column.value.count(r)) : std::to_string(column.value.word(r));
}

} // namespace

std::span<const ColumnSpec> allColumns()
{
    return kColumns;
}

const ColumnSpec& columnSpec(int id)
{
    if (id < 0 || size_t(id) >= kColumnCount)
        throw std::out_of_range("column id " + std::to_string(id));
    return kColumns[id];
}

std::vector<uint8_t> columnMapFor(const analysis::PropertySelection& selection)
{
    std::vector<uint8_t> map;
    for (const ColumnSpec& column : kColumns)
        if (!column.group || selection.has(*column.group))
            map.push_back(column.id);
    return map;
}

std::string dateText(analysis::FileTime time)
{
    std::time_t seconds = std::time_t(analysis::unixSecondsFromFileTime(time));
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return {};
    if (local.tm_year < 0) {
        seconds = 0;
        if (!localtime_r(&seconds, &local))
            return {};
    }
    char buffer[128];
    const size_t length = std::strftime(buffer, sizeof buffer, "%d.%m.%Y %H:%M", &local);
    return std::string(buffer, length);
}

std::string sizeText(uint64_t fileSize)
{
    return fileSize == 0 ? std::string("0") : std::to_string(fileSize / 1024 + 1);
}

std::span<const ColumnSpec* const> columnsInJsonOrder()
{
    return kJsonOrder;
}

std::string oneDecimalText(double value, int width)
{
    // std::to_chars ignores the locale and rounds as printf does, so the text is that of
    // printf("%*.1f") in the "C" locale even after a program has set a German one.
    char buffer[400]; // 1.7e308 with one decimal needs 311 characters
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    std::string text(buffer, written.ptr);
    if (text.size() < size_t(std::max(width, 0)))
        text.insert(0, size_t(width) - text.size(), ' ');
    return text;
}

std::string cellText(const sFileProperty& r, int columnId)
{
    const ColumnSpec& column = columnSpec(columnId);
    switch (column.cell) {
    case CellFormat::ReadableName: return analysis::displayPath(column.value.path(r));
    case CellFormat::LocalDate: return dateText(column.value.time(r));
    case CellFormat::Kilobytes: return sizeText(column.value.size(r));
    default: break;
    }
    if (r.failed)
        return {};
    if (column.cell == CellFormat::OneDecimal)
        return oneDecimalText(column.value.real(r), column.cellWidth);
    return integerText(column, r);
}

std::vector<std::string> rowCells(const sFileProperty& record, std::span<const uint8_t> columnMap)
{
    std::vector<std::string> cells;
    cells.reserve(columnMap.size());
    for (uint8_t id : columnMap)
        cells.push_back(cellText(record, id));
    return cells;
}

std::vector<std::vector<std::string>> ResultTable::cellRows() const
{
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const ResultRow& row : rows)
        out.push_back(row.cells);
    return out;
}

int FillResultTable(const analysis::FileList& fileList,
                    const analysis::PropertySelection& selection, ResultTable& table)
{
    table.columnMap = columnMapFor(selection);
    table.rows.clear();
    table.rows.reserve(fileList.size());
    for (const sFileProperty& record : fileList) {
        table.rows.push_back({&record, rowCells(record, table.columnMap)});
    }
    return 0;
}

} // namespace results
