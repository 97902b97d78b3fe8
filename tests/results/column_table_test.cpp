// SPDX-License-Identifier: GPL-3.0-or-later
// The column descriptors that the table, the sorting, the exports and JSON Lines all read, and
// the locale-independent number text of the cells.
#include "results/result_table.h"
#include "support/german_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <set>
#include <string>
#include <vector>

namespace {

using analysis::sFileProperty;
using namespace results;

/// printf("%*.1f") in the "C" locale, whatever the process's locale is.
std::string cLocalePrintf(double value, int width)
{
    const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t previous = uselocale(c);
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%*.1f", width, value);
    uselocale(previous);
    freelocale(c);
    return buffer;
}

TEST(ColumnTable, OneDecimalTextIsPrintfInTheCLocale)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Halves that lie exactly between two tenths, values just below a carry, the extremes the
    // not-available markers and overflowing measures reach, and what is not a number.
    const double values[] = {0.0,      -0.0,    0.05,  0.15,         0.25,
                             0.35,     0.45,    1.25,  2.5,          9.95,
                             99.95,    1234.56, -7.25, 1e-320,       1.7e308,
                             -1.7e308, inf,     -inf,  std::nan(""), 123456789.987654321};
    for (const double value : values)
        for (const int width : {0, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(value) + " width " + std::to_string(width));
            EXPECT_EQ(oneDecimalText(value, width), cLocalePrintf(value, width));
        }
}

TEST(ColumnTable, CellNumbersKeepTheirDecimalPointInAGermanLocale)
{
    testsupport::GermanLocale german;
    if (!german.available())
        GTEST_SKIP() << "the German locale could not be made (no localedef with de_DE sources)";
    sFileProperty record;
    record.path = "a.png";
    record.compression = 2.25;
    record.brightness = 140.5;
    EXPECT_EQ(cellText(record, kColumnCompression), "2.2");
    EXPECT_EQ(cellText(record, kColumnBrightness), "140.5");
}

TEST(ColumnTable, NamesAreUniqueAndJsonFollowsTheRecord)
{
    std::set<std::string> heads, fields;
    for (const ColumnSpec& column : allColumns()) {
        EXPECT_TRUE(heads.insert(column.header).second) << column.header;
        EXPECT_TRUE(fields.insert(column.field).second) << column.field;
    }
    // JSON Lines writes the record's fields in the record's order: the exposure pair is the one
    // place where it differs from the columns' order.
    std::vector<std::string> json;
    for (const ColumnSpec* column : columnsInJsonOrder())
        json.push_back(column->field);
    const std::vector<std::string> expected = {
        "path",        "lastWriteTime", "fileSize",          "width",
        "height",      "pixelCount",    "contentResolution", "dpiX",
        "dpiY",        "frameLeft",     "frameTop",          "frameRight",
        "frameBottom", "compression",   "coarseness",        "sharpness",
        "noise",       "contrast",      "minLuminance",      "maxLuminance",
        "brightness",  "shadows",       "highlights",        "colourBalance",
        "saturation",  "colourCount"};
    EXPECT_EQ(json, expected);
}

} // namespace
