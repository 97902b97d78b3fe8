// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/export.h"
#include "results/result_table.h"
#include "support/german_locale.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace results;
using testsupport::readText;
using testsupport::TempDir;

namespace {

std::string blanks(size_t n)
{
    return std::string(n, ' ');
}

ExportTable sampleTable()
{
    ExportTable table;
    table.columnIds = {0, 1, 2, 6, 7, 25};
    table.rows = {
        {"/b/Grüße.jpg", "07.03.2006 14:05", "3", "55", " ", "12"},
        {"/b/x.jpg", "07.03.2006 14:05", "1", "", "", ""},
    };
    return table;
}

size_t entriesIn(const std::string& dir)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

} // namespace

TEST(Export, TextAlignsByCharactersWithTitlesAndCellsOfTheirOwnWidths)
{
    const std::string expected =
        "Velkor (v.1.9.1):\r\n"
        "\r\n"
        "Name"
        + blanks(37) + "Datum" + blanks(12) + "Größe (kB) " + "Auflösung " + "DPI x "
        + "# Farben\r\n" + blanks(28) + "/b/Grüße.jpg" + " 07.03.2006 14:05" + blanks(10) + "3"
        + blanks(10) + "55" + blanks(5) + blanks(7) + "12\r\n" + blanks(32) + "/b/x.jpg"
        + " 07.03.2006 14:05" + blanks(10) + "1" + blanks(12 + 5 + 9) + "\r\n";
    EXPECT_EQ(formatText(sampleTable()), expected);

    ExportTable overlong;
    overlong.columnIds = {0, 2};
    overlong.rows = {{std::string(45, 'n'), "7"}};
    EXPECT_EQ(formatText(overlong, "\n"), "Velkor (v.1.9.1):\n\nName" + blanks(37) + "Größe (kB) \n"
                                              + std::string(45, 'n') + blanks(10) + "7\n");
}

TEST(Export, CsvHasHeadsAndTrailingCommasAndQuotesWhereNeeded)
{
    ExportTable table = sampleTable();
    table.rows.push_back({"/b/a,\"q\".jpg", "d", "1", "", "", ""});
    table.rows.push_back({"/b/line\nbreak.jpg", "d", "1", "", "", ""});
    const std::string expected = "Name,Datum,Größe (kB),Auflsg.,DPI x,# Farben,\r\n"
                                 "/b/Grüße.jpg,07.03.2006 14:05,3,55, ,12,\r\n"
                                 "/b/x.jpg,07.03.2006 14:05,1,,,,\r\n"
                                 "\"/b/a,\"\"q\"\".jpg\",d,1,,,,\r\n"
                                 "\"/b/line\nbreak.jpg\",d,1,,,,\r\n";
    EXPECT_EQ(formatCsv(table), expected);

    ExportTable empty;
    empty.columnIds = {0, 1, 2};
    EXPECT_EQ(formatCsv(empty), "Name,Datum,Größe (kB),\r\n");
}

TEST(Export, FormatFollowsTheExtension)
{
    const std::pair<const char*, ExportFormat> cases[] = {
        {"Result.CSV", ExportFormat::Csv}, {"/a/b.csv", ExportFormat::Csv},
        {"b.txt", ExportFormat::Text},     {"b.dat", ExportFormat::Text},
        {"b", ExportFormat::Text},         {"/x.csv/b", ExportFormat::Text},
        {"b.csv.txt", ExportFormat::Text},
    };
    for (const auto& [path, format] : cases)
        EXPECT_EQ(exportFormatForPath(path), format) << path;

    TempDir dir;
    std::string error;
    ASSERT_TRUE(SaveResults(dir / "Result.CSV", sampleTable(), error)) << error;
    EXPECT_EQ(readText(dir / "Result.CSV"), formatCsv(sampleTable()));
    ASSERT_TRUE(SaveResults(dir / "Result", sampleTable(), error)) << error;
    EXPECT_EQ(readText(dir / "Result"), formatText(sampleTable()));
}

TEST(Export, ReplacingKeepsTheFileModeAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string target = dir.write("out.txt", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(writeFileReplacing(target, "new content", error)) << error;
    EXPECT_EQ(readText(target), "new content");
    struct stat st { };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(Export, FailedWriteIsReportedAndKeepsThePreviousFile)
{
    TempDir dir;
    const std::string target = dir.write("out.txt", "previous results");

    // A file size limit makes the write itself fail half-way, as a full disk would.
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = writeFileReplacing(target, std::string(5000, 'x'), error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readText(target), "previous results");
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    error.clear();
    EXPECT_FALSE(writeFileReplacing(dir / "no/such/dir/out.txt", "x", error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(writeFileReplacing("/dev/full", "x", error));
    EXPECT_FALSE(error.empty());
}

TEST(Export, NumbersKeepTheirDecimalPointUnderAGermanLocale)
{
    testsupport::GermanLocale german;
    if (!german.available())
        GTEST_SKIP() << "the German locale could not be made (no localedef with de_DE sources)";
    analysis::sFileProperty record;
    record.path = "/b/a.jpg";
    record.fileSize = 1;
    record.brightness = 12.34;
    record.compression = 1234.56;
    analysis::PropertySelection selection;
    selection.set(analysis::Property::Compression);
    selection.set(analysis::Property::Brightness);
    const analysis::FileList list {record};
    ResultTable table;
    FillResultTable(list, selection, table);
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].cells[3], "1234.6");
    EXPECT_EQ(table.rows[0].cells[4], "12.3");

    ExportTable out;
    out.columnIds = table.columnMap;
    out.rows = {table.rows[0].cells};
    EXPECT_NE(formatCsv(out).find(",1234.6,12.3,\r\n"), std::string::npos) << formatCsv(out);
    EXPECT_NE(formatText(out).find("      1234.6       12.3\r\n"), std::string::npos)
        << formatText(out);
}
