// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/compare_rows.h"
#include "results/result_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

using namespace analysis;
using namespace results;

namespace {

/// Runs the test in a fixed time zone (central Europe, with summer time), whatever the machine's.
class TimeZone {
public:
    explicit TimeZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

sFileProperty measuredRecord()
{
    sFileProperty r;
    r.path = "/pics/a.jpg";
    r.fileSize = 2048;
    r.width = 640;
    r.height = 480;
    r.pixelCount = 307200;
    r.contentResolution = 0;
    r.dpiX = 0;
    r.dpiY = -3;
    r.frameLeft = 0;
    r.frameTop = 2;
    r.frameRight = 3;
    r.frameBottom = 4;
    r.compression = 1234.56;
    r.coarseness = 0.04;
    r.sharpness = 7.25;
    r.noise = 0.0;
    r.contrast = 99.94;
    r.minLuminance = 0;
    r.maxLuminance = 255;
    r.brightness = 12.34;
    r.highlights = 1.5;
    r.shadows = 2.5;
    r.colourBalance = 100.0;
    r.saturation = 3.0;
    r.colourCount = 16777216;
    return r;
}

sFileProperty failedRecord()
{
    sFileProperty r;
    r.path = "/pics/b.jpg";
    r.fileSize = 10;
    markFailedFullMode(r);
    return r;
}

} // namespace

TEST(ResultTable, ColumnsAppearInGroupsOfTheSelection)
{
    PropertySelection selection;
    selection.set(Property::Contrast);
    selection.set(Property::ColourCount);
    EXPECT_EQ(columnMapFor(selection), (std::vector<uint8_t> {0, 1, 2, 17, 18, 19, 25}));
    std::vector<std::string> heads;
    for (uint8_t id : columnMapFor(selection))
        heads.push_back(columnSpec(id).header);
    EXPECT_EQ(heads, (std::vector<std::string> {"Name", "Datum", "Größe (kB)", "Kontrast", "Min. L",
                                                "Max. L", "# Farben"}));
    EXPECT_EQ(columnMapFor(PropertySelection::all()).size(), kColumnCount);
    EXPECT_EQ(columnMapFor(PropertySelection {}), (std::vector<uint8_t> {0, 1, 2}));
    for (size_t i = 0; i < kColumnCount; ++i)
        EXPECT_EQ(allColumns()[i].id, i);
}

TEST(ResultTable, CellTextsOfAMeasuredRecord)
{
    const sFileProperty r = measuredRecord();
    const std::vector<std::string> expected = {
        "/pics/a.jpg", "",    "3",    "640", "480",    "307200", " ",   " ",       "-3",
        "0",           "2",   "3",    "4",   "1234.6", "0.0",    "7.2", "0.0",     "99.9",
        "0",           "255", "12.3", "1.5", "2.5",    "100.0",  "3.0", "16777216"};
    for (size_t id = 2; id < kColumnCount; ++id) {
        SCOPED_TRACE(columnSpec(int(id)).header);
        EXPECT_EQ(cellText(r, int(id)), expected[id]);
    }
    sFileProperty odd = r;
    odd.pixelCount = -1; // a wrapped product prints as the unsigned number
    odd.compression = 1.7e308;
    EXPECT_EQ(cellText(odd, 5), "4294967295");
    EXPECT_EQ(cellText(odd, 13).size(), 311u); // never cut, however wide
}

TEST(ResultTable, FailedRecordShowsOnlyNameDateAndSize)
{
    const sFileProperty r = failedRecord();
    EXPECT_EQ(cellText(r, 0), "/pics/b.jpg");
    EXPECT_EQ(cellText(r, 2), "1");
    for (int id = 3; id < int(kColumnCount); ++id)
        EXPECT_EQ(cellText(r, id), "") << id;
    FileList list {measuredRecord(), r};
    ResultTable table;
    FillResultTable(list, PropertySelection::all(), table);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1].record, &list[1]);
    EXPECT_EQ(table.rows[1].cells[25], "");
    EXPECT_EQ(table.rows[0].cells[25], "16777216");
}

TEST(ResultTable, SizesInKilobytes)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0"}, {1, "1"}, {1023, "1"}, {1024, "2"}, {1048576, "1025"}, {4294967295u, "4194304"}};
    for (const auto& [size, text] : cases)
        EXPECT_EQ(sizeText(size), text) << size;
}

TEST(ResultTable, DatesInLocalTime)
{
    TimeZone zone(kCentralEurope);
    // 7 March 2006 13:05 UTC is 14:05 in winter time; 1 July 2006 12:05 UTC is 14:05 in summer.
    EXPECT_EQ(dateText(fileTimeFromUnix(1141736700)), "07.03.2006 14:05");
    EXPECT_EQ(dateText(fileTimeFromUnix(1151755500)), "01.07.2006 14:05");
    // Before 1900 the calendar's time 0 is shown.
    EXPECT_EQ(dateText(0), "01.01.1970 01:00");
    EXPECT_EQ(dateText(fileTimeFromUnix(-1)), "01.01.1970 00:59");
}

TEST(ResultTable, NamesShowReadably)
{
    sFileProperty r;
    r.path = "/pics/\xFF.jpg";
    EXPECT_EQ(cellText(r, 0), "/pics/\xEF\xBF\xBD.jpg");
}

TEST(CompareRows, EveryMeasuredColumnSortsFailedRecordsAboveRealValues)
{
    sFileProperty real = measuredRecord();
    real.dpiY = 300; // a negative resolution would widen to above the sentinel
    const sFileProperty failed = failedRecord();
    for (int id = 3; id < int(kColumnCount); ++id) {
        SCOPED_TRACE(columnSpec(id).header);
        EXPECT_LT(CompareRows(real, failed, id, false), 0);
        EXPECT_GT(CompareRows(failed, real, id, false), 0);
        EXPECT_GT(CompareRows(real, failed, id, true), 0);
        EXPECT_EQ(CompareRows(failed, failed, id, false), 0);
    }
}

TEST(CompareRows, KeysCompareAsTheirFieldsDemand)
{
    struct Case {
        const char* what;
        int id;
        void (*first)(sFileProperty&);
        void (*second)(sFileProperty&);
        int sign;
    };
    static double s_nan;
    s_nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"case is ignored", 0, [](sFileProperty& r) { r.path = "/P/Bild.JPG"; },
         [](sFileProperty& r) { r.path = "/p/bild.jpg"; }, 0},
        {"umlauts fold too", 0, [](sFileProperty& r) { r.path = "\xC3\x84pfel"; },
         [](sFileProperty& r) { r.path = "\xC3\xA4pfel"; }, 0},
        {"letters fold to lower case", 0, [](sFileProperty& r) { r.path = "a_"; },
         [](sFileProperty& r) { r.path = "aB"; }, -1},
        {"prefix first", 0, [](sFileProperty& r) { r.path = "abc"; },
         [](sFileProperty& r) { r.path = "ABCD"; }, -1},
        {"dates", 1, [](sFileProperty& r) { r.lastWriteTime = 5; },
         [](sFileProperty& r) { r.lastWriteTime = 6; }, -1},
        {"sizes unsigned", 2, [](sFileProperty& r) { r.fileSize = 0x80000000u; },
         [](sFileProperty& r) { r.fileSize = 1; }, 1},
        {"integers unsigned", 25, [](sFileProperty& r) { r.colourCount = -2; },
         [](sFileProperty& r) { r.colourCount = 7; }, 1},
        {"negative dpi widens with sign", 7, [](sFileProperty& r) { r.dpiX = -5; },
         [](sFileProperty& r) { r.dpiX = 32767; }, 1},
        {"dpi sentinel above real", 8, [](sFileProperty& r) { r.dpiY = 32767; },
         [](sFileProperty& r) { r.dpiY = 300; }, 1},
        {"NaN equals anything", 15, [](sFileProperty& r) { r.sharpness = s_nan; },
         [](sFileProperty& r) { r.sharpness = 3; }, 0},
        {"highlights column", 21, [](sFileProperty& r) { r.highlights = 1; },
         [](sFileProperty& r) { r.highlights = 2; }, -1},
        {"shadows column", 22, [](sFileProperty& r) { r.shadows = 2; },
         [](sFileProperty& r) { r.shadows = 1; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sFileProperty a;
        sFileProperty b;
        c.first(a);
        c.second(b);
        const int ascending = CompareRows(a, b, c.id, false);
        EXPECT_EQ((ascending > 0) - (ascending < 0), c.sign);
        EXPECT_EQ(CompareRows(a, b, c.id, true), -ascending);
    }
    EXPECT_THROW(CompareRows(sFileProperty {}, sFileProperty {}, 26, false), std::out_of_range);
}

TEST(SortState, FirstClickOnNameSortsDescendingOthersAscending)
{
    SortState state;
    state.columnClicked(0);
    EXPECT_TRUE(state.sortDescending);
    state.columnClicked(0);
    EXPECT_FALSE(state.sortDescending);
    state.columnClicked(2);
    EXPECT_EQ(state.sortColumn, 2);
    EXPECT_FALSE(state.sortDescending);
    state.columnClicked(2);
    EXPECT_TRUE(state.sortDescending);
    state.columnClicked(3);
    EXPECT_FALSE(state.sortDescending);
}

TEST(SortRows, SortsByTheDisplayedColumnAndKeepsTiesInOrder)
{
    FileList list(4);
    const char* names[] = {"b", "A", "c", "a"};
    const int32_t counts[] = {5, -1, 5, 2};
    for (size_t i = 0; i < 4; ++i) {
        list[i].path = names[i];
        list[i].colourCount = counts[i];
    }
    PropertySelection selection;
    selection.set(Property::ColourCount);
    ResultTable table;
    FillResultTable(list, selection, table);
    const auto order = [&] {
        std::string s;
        for (const ResultRow& row : table.rows)
            s += row.record->path;
        return s;
    };
    SortState state;
    state.columnClicked(3); // "# Farben"
    sortRows(table.rows, table.columnMap, state);
    EXPECT_EQ(order(), "abcA");
    state.columnClicked(0);
    sortRows(table.rows, table.columnMap, state);
    EXPECT_EQ(order(), "aAbc"); // a click on another column sorts ascending; a and A tie
    state.sortColumn = 4;
    EXPECT_THROW(sortRows(table.rows, table.columnMap, state), std::out_of_range);
}
