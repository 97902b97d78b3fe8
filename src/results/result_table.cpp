// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/result_table.h"

#include "analysis/path_text.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace results {

namespace {

using analysis::Property;
using analysis::sFileProperty;
constexpr auto L = Alignment::Left;
constexpr auto R = Alignment::Right;

constexpr ColumnSpec kColumns[kColumnCount] = {
    {0, "Name", 200, L, std::nullopt, "path", "Name                                     ", 40},
    {1, "Datum", 5, L, std::nullopt, "lastWriteTime", "Datum            ", 17},
    {2, "Größe (kB)", 5, R, std::nullopt, "fileSize", "Größe (kB) ", 11},
    {3, "x", 36, R, Property::PixelCount, "width", "x    ", 5},
    {4, "y", 36, R, Property::PixelCount, "height", "y    ", 5},
    {5, "x * y", 55, R, Property::PixelCount, "pixelCount", "x * y    ", 9},
    {6, "Auflsg.", 52, R, Property::ContentResolution, "contentResolution", "Auflösung ", 12},
    {7, "DPI x", 40, R, Property::Dpi, "dpiX", "DPI x ", 5},
    {8, "DPI y", 40, R, Property::Dpi, "dpiY", "DPI y ", 5},
    {9, "L Rahmen", 40, R, Property::Frame, "frameLeft", "Rahmen L ", 5},
    {10, "O Rahmen", 40, R, Property::Frame, "frameTop", "Rahmen O ", 5},
    {11, "R Rahmen", 40, R, Property::Frame, "frameRight", "Rahmen R ", 5},
    {12, "U Rahmen", 40, R, Property::Frame, "frameBottom", "Rahmen U ", 5},
    {13, "Kompression", 55, R, Property::Compression, "compression", "Kompression ", 12},
    {14, "Grobheit", 53, R, Property::Coarseness, "coarseness", "Grobheit ", 9},
    {15, "Schärfe", 50, R, Property::Sharpness, "sharpness", "Schärfe ", 8},
    {16, "Rauschen", 59, R, Property::Noise, "noise", "Rauschen ", 9},
    {17, "Kontrast", 54, R, Property::Contrast, "contrast", "Kontrast ", 9},
    {18, "Min. L", 36, R, Property::Contrast, "minLuminance", "Min. L ", 5},
    {19, "Max. L", 36, R, Property::Contrast, "maxLuminance", "Max. L ", 5},
    {20, "Helligkeit", 54, R, Property::Brightness, "brightness", "Helligkeit ", 11},
    {21, "Überstrahlung", 60, R, Property::Exposure, "highlights", "Überstrahlung ", 14},
    {22, "Versunken", 60, R, Property::Exposure, "shadows", "Versunken ", 10},
    {23, "Farbausgewogenheit", 60, R, Property::ColourBalance, "colourBalance", "Farbausgew. ", 12},
    {24, "Sättigung", 59, R, Property::Saturation, "saturation", "Sättigung ", 10},
    {25, "# Farben", 58, R, Property::ColourCount, "colourCount", "# Farben", 9},
};

std::string unsignedText(int32_t value)
{
    return std::to_string(uint32_t(value));
}

std::string blankWhenZero(std::string text, bool zero)
{
    return zero ? std::string(" ") : text;
}

/// printf's "%<width>.1f", always with a decimal point: the C library would take the decimal
/// separator of the process locale, and a desktop program runs under the user's.
std::string fixed(int width, double value)
{
    char buffer[400]; // 1.7e308 with one decimal needs 311 characters
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string();
    if (text.size() < size_t(width))
        text.insert(0, size_t(width) - text.size(), ' ');
    return text;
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

std::string sizeText(uint32_t fileSize)
{
    return fileSize == 0 ? std::string("0") : std::to_string(fileSize / 1024 + 1);
}

std::string cellText(const sFileProperty& r, int columnId)
{
    switch (columnId) {
    case 0: return analysis::displayPath(r.path);
    case 1: return dateText(r.lastWriteTime);
    case 2: return sizeText(r.fileSize);
    default: break;
    }
    if (r.failed)
        return {};
    switch (columnId) {
    case 3: return unsignedText(r.width);
    case 4: return unsignedText(r.height);
    case 5: return unsignedText(r.pixelCount);
    case 6: return blankWhenZero(unsignedText(r.contentResolution), r.contentResolution == 0);
    case 7: return blankWhenZero(std::to_string(r.dpiX), r.dpiX == 0);
    case 8: return blankWhenZero(std::to_string(r.dpiY), r.dpiY == 0);
    case 9: return unsignedText(r.frameLeft);
    case 10: return unsignedText(r.frameTop);
    case 11: return unsignedText(r.frameRight);
    case 12: return unsignedText(r.frameBottom);
    case 13: return fixed(2, r.compression);
    case 14: return fixed(2, r.coarseness);
    case 15: return fixed(2, r.sharpness);
    case 16: return fixed(2, r.noise);
    case 17: return fixed(2, r.contrast);
    case 18: return unsignedText(r.minLuminance);
    case 19: return unsignedText(r.maxLuminance);
    case 20: return fixed(3, r.brightness);
    case 21: return fixed(3, r.highlights);
    case 22: return fixed(3, r.shadows);
    case 23: return fixed(3, r.colourBalance);
    case 24: return fixed(3, r.saturation);
    case 25: return unsignedText(r.colourCount);
    default: throw std::out_of_range("column id " + std::to_string(columnId));
    }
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
        ResultRow row;
        row.record = &record;
        row.cells.reserve(table.columnMap.size());
        for (uint8_t id : table.columnMap)
            row.cells.push_back(cellText(record, id));
        table.rows.push_back(std::move(row));
    }
    return 0;
}

} // namespace results
