// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end runs of the velkor-cli program on small generated folders.
#include "cli/cli_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testsupport::readText;
using testsupport::TempDir;

namespace {

using clitest::bmp;
using clitest::CliProcess;
using clitest::CliRun;
using clitest::ErrorStream;
using clitest::HeldRun;
using clitest::ppm;
using clitest::runCli;
using clitest::waitUntilBlockedInWrite;

// 7 March 2006 13:05:00 UTC; the runs use UTC, so the table shows 07.03.2006 13:05.
constexpr time_t kStamp = 1141736700;

// Sets both the access and the modification time to kStamp, with zero nanoseconds.
// AT_SYMLINK_NOFOLLOW stamps a link itself rather than its target. The date column the tests
// expect, 07.03.2006 13:05, depends on this together with the TZ=UTC0 that CliProcess sets for the
// child.
void stamp(const std::string& path)
{
    // The first entry is the access time and the second the modification time, as utimensat
    // requires.
    const timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

/// A folder "pics" of three readable pictures and one damaged file, all stamped kStamp.
struct Pictures {
    TempDir dir;
    // b.ppm and c.bmp are written directly. a.jpg is encoded from tmp.ppm by the external cjpeg
    // tool, and tmp.ppm is then removed. If cjpeg is missing or fails, the constructor throws, so
    // every test built on Pictures fails before it runs the program.
    Pictures()
    {
        // b.ppm is 12 header bytes plus 10 * 7 * 3 pixel bytes, 222 in all.
        dir.write("pics/b.ppm", ppm(10, 7, 1));
        // bmp's default of 2835 pixels per meter is what makes the dpi test below expect 72 for
        // the bmp.
        dir.write("pics/c.bmp", bmp(5, 3));
        // 64 by 48 is the size the rows later expect for a.jpg.
        dir.write("tmp.ppm", ppm(64, 48, 2));
        const std::string cmd =
            "cjpeg -quality 90 " + (dir / "tmp.ppm") + " > " + (dir / "pics/a.jpg");
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("cjpeg failed");
        ::unlink((dir / "tmp.ppm").c_str());
        // The file starts with the PNG signature, so it is taken as a PNG. What follows is no IHDR
        // chunk, which gives the message the JSON test expects.
        dir.write("pics/z.png", "\x89PNG\r\n\x1a\n this file is damaged beyond repair");
        // Stamping runs after every write, because writing a file sets its times to now.
        for (const char* name : {"pics/a.jpg", "pics/b.ppm", "pics/c.bmp", "pics/z.png"})
            stamp(dir / name);
    }
    // The stat buffer starts zeroed, so a file that cannot be stat'ed reports size 0.
    uint32_t size(const char* name) const
    {
        struct stat st { };
        ::stat((dir / name).c_str(), &st);
        return uint32_t(st.st_size);
    }
};

// Divides by 1024 and adds one, so any nonzero size counts up. 102 bytes gives 1, 1024 gives 2,
// 3000 gives 3 and 70000 gives 69. Only 0 stays "0". The tests expect the program's kB column to
// follow the same rule.
std::string kilobytes(uint32_t size)
{
    return size == 0 ? "0" : std::to_string(size / 1024 + 1);
}

// Rounds to one decimal place. The minimum width of 2 never pads a non-negative value, because the
// shortest result, such as "0.1", is already three characters.
std::string oneDecimal(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%2.1f", value);
    return buffer;
}

// Right-aligns text in a field of `width`, so padLeft("15", 5) gives "   15". Text that is already
// as long as the field comes back whole and is never cut.
std::string padLeft(const std::string& text, size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Returns the text before the first comma of every line after the header. A line with no comma is
// kept whole. Empty input gives an empty list.
std::vector<std::string> firstFields(const std::string& csv)
{
    std::vector<std::string> fields;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line); // heads
    while (std::getline(lines, line))
        fields.push_back(line.substr(0, line.find(',')));
    return fields;
}

} // namespace

// Every file holds the same non-picture text, so only its ending decides whether a walk lists it.
// Each case checks the rows that one -t value selects, in the order the program writes them.
TEST(VelkorCli, FolderWalksFindEveryCommonEndingOfTheTypesAsked)
{
    TempDir dir;
    for (const char* name :
         {"d/a.JPG",           "d/b.jpeg",    "d/c.jpe",  "d/c2.jfif", "d/d.tiff", "d/e.tif",
          "d/f.png",           "d/g.pbm",     "d/h.pnm",  "d/i.rgb",   "d/j.bw",   "d/k.lbm",
          "d/l.pict",          "d/m.pic",     "d/n.emf",  "d/o.wmf",   "d/p.rgba", "d/q.ilbm",
          "d/x.jpg/inner.jpg", "d/sub/e.tif", "d/r.heic", "d/s.HEIF",  "d/t.avif", "d/u.webp",
          "d/v.jxl",           "d/w.nef",     "d/y.dng",  "d/z.cr3"})
        dir.write(name, "not really a picture");
    // args are appended after the shared arguments. names are the expected first CSV fields, in
    // order.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> names;
    };
    // d/x.jpg is a folder, so its inner.jpg appears only with -r. d/sub/e.tif likewise needs -r.
    const Case cases[] = {
        {{"-t", "jpg,TIF"}, {"d/a.JPG", "d/b.jpeg", "d/c.jpe", "d/c2.jfif", "d/d.tiff", "d/e.tif"}},
        // The desktop program's endings: four characters, so .jpe, .jfif and .tiff are not seen.
        {{"-t", "jpg,tif", "--strict-endings"}, {"d/a.JPG", "d/b.jpeg", "d/e.tif"}},
        {{"-t", "pgm"}, {"d/g.pbm", "d/h.pnm"}},
        {{"-t", "ppm"}, {"d/h.pnm"}},
        {{"-t", "sgi,iff"}, {"d/i.rgb", "d/j.bw", "d/k.lbm", "d/p.rgba", "d/q.ilbm"}},
        {{"-t", "pct"}, {"d/l.pict", "d/m.pic"}},
        {{"-t", "emf"}, {"d/n.emf"}},
        {{"-t", "wmf"}, {"d/o.wmf"}},
        {{"-t", "W/EMF"}, {"d/n.emf", "d/o.wmf"}},
        {{"-t", "W/EMF", "--strict-endings"}, {"d/n.emf", "d/o.wmf"}},
        {{"-t", "heic"}, {"d/r.heic", "d/s.HEIF"}},
        {{"-t", "heif"}, {"d/s.HEIF"}},
        {{"-t", "raw"}, {"d/w.nef", "d/y.dng", "d/z.cr3"}},
        {{"-t", "jxl,webp"}, {"d/u.webp", "d/v.jxl"}},
        {{"-t", "modern"},
         {"d/r.heic", "d/s.HEIF", "d/t.avif", "d/u.webp", "d/v.jxl", "d/w.nef", "d/y.dng",
          "d/z.cr3"}},
        {{"-t", "Weitere", "--strict-endings"},
         {"d/r.heic", "d/s.HEIF", "d/t.avif", "d/u.webp", "d/v.jxl", "d/w.nef", "d/y.dng",
          "d/z.cr3"}},
        {{"-t", "png", "-r"}, {"d/f.png"}},
        {{"-t", "tif", "-r"}, {"d/d.tiff", "d/e.tif", "d/sub/e.tif"}},
        {{"-t", "jpg", "-r", "--strict-endings"}, {"d/a.JPG", "d/b.jpeg", "d/x.jpg/inner.jpg"}},
    };
    for (const Case& c : cases) {
        // The folder, a single cheap property, CSV on standard output, and -qq.
        std::vector<std::string> args = {"d", "-p", "pixels", "--format", "csv", "-qq"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // args[7] is the value after -t, and args.back() is the last flag, so cases with the same
        // types still show different traces.
        SCOPED_TRACE(args[7] + " " + args.back());
        const CliRun run = runCli(dir.path(), args);
        // Every listed file fails to decode, which gives exit status 1 even when the table has
        // rows.
        EXPECT_EQ(run.status, 1); // the files cannot be read
        EXPECT_EQ(firstFields(run.out), c.names);
    }

    // The type is given in upper case and the properties by their German names, in the reverse of
    // the table's order.
    const CliRun german =
        runCli(dir.path(), {"d", "-t", "PNG", "-p", "Schärfe,Pixelanzahl", "--format", "csv"});
    EXPECT_EQ(firstFields(german.out), std::vector<std::string> {"d/f.png"});
    // The heads come in the table's own column order, pixels before sharpness, not in the -p
    // order. Each head is followed by a comma, the last one included.
    EXPECT_EQ(german.out.substr(0, german.out.find('\n')),
              "Name,Datum,Größe (kB),x,y,x * y,Schärfe,");
}

// Builds the expected CSV and text exports by hand and compares them with the files the program
// writes. Files written with -o end their lines with \r\n, unlike the program's standard output.
TEST(VelkorCli, HeaderOnlyTablesMatchTheExportFormatsByteForByte)
{
    Pictures p;
    struct Row {
        const char* name;
        int width;
        int height;
    };
    // z.png has no measures, so its row is added separately after the loop.
    const Row rows[] = {{"pics/a.jpg", 64, 48}, {"pics/b.ppm", 10, 7}, {"pics/c.bmp", 5, 3}};

    std::string csv = "Name,Datum,Größe (kB),x,y,x * y,Kompression,\r\n";
    // A title line with the version, a blank line, then the column heads laid out with fixed runs
    // of spaces.
    std::string text = "Velkor (v.1.9.1):\r\n\r\nName" + std::string(37, ' ') + "Datum"
                       + std::string(12, ' ') + "Größe (kB) x    y    x * y    Kompression \r\n";
    for (const Row& r : rows) {
        // Worked case for c.bmp: 5 * 3 pixels in 54 + 3 * 16 = 102 bytes gives a kB value of "1"
        // and a compression of 15 / 102 = 0.147, written "0.1".
        const uint32_t size = p.size(r.name);
        const std::string kb = kilobytes(size);
        const std::string w = std::to_string(r.width);
        const std::string h = std::to_string(r.height);
        const std::string n = std::to_string(r.width * r.height);
        // Compression is the pixel count divided by the file size in bytes.
        const std::string c = oneDecimal(double(r.width * r.height) / double(size));
        csv += std::string(r.name) + ",07.03.2006 13:05," + kb + "," + w + "," + h + "," + n + ","
               + c + ",\r\n";
        // The widths 40, 11, 5, 5, 9 and 12 fix the column layout. The name is right-aligned, and
        // one space comes before the date.
        text += padLeft(r.name, 40) + " 07.03.2006 13:05" + padLeft(kb, 11) + padLeft(w, 5)
                + padLeft(h, 5) + padLeft(n, 9) + padLeft(c, 12) + "\r\n";
    }
    // A damaged file still has a date and a size, so only its measured columns are empty.
    const std::string damagedKb = kilobytes(p.size("pics/z.png"));
    // The five commas close x, y, x * y and Kompression, then add the usual trailing comma.
    csv += "pics/z.png,07.03.2006 13:05," + damagedKb + ",,,,,\r\n";
    // Blanks fill the four empty columns to their full widths of 5, 5, 9 and 12.
    text += padLeft("pics/z.png", 40) + " 07.03.2006 13:05" + padLeft(damagedKb, 11)
            + std::string(5 + 5 + 9 + 12, ' ') + "\r\n";

    // The format comes from the ending of the -o name, and the ending matches in either case, as
    // in out.CSV.
    const CliRun toCsv =
        runCli(p.dir.path(), {"pics", "-p", "pixels,compression", "-o", "out.CSV"});
    // Status 1 because z.png fails, even though its row is still written.
    EXPECT_EQ(toCsv.status, 1);
    EXPECT_EQ(readText(p.dir / "out.CSV"), csv);
    // With -o, nothing goes to standard output.
    EXPECT_EQ(toCsv.out, "");

    // The German property names select the same columns, and the .txt ending selects the text
    // layout.
    const CliRun toText =
        runCli(p.dir.path(), {"pics", "-p", "Pixelanzahl,Kompression", "-o", "out.txt"});
    EXPECT_EQ(toText.status, 1);
    EXPECT_EQ(readText(p.dir / "out.txt"), text);
}

// Only a.jpg and z.png match jpg,png. A failed record keeps its path, time and size and adds an
// error with a kind and a message, but carries no width, height or pixelCount.
TEST(VelkorCli, JsonLinesCarryRecordFieldsAndNothingMeasuredForFailures)
{
    Pictures p;
    const CliRun run =
        runCli(p.dir.path(), {"pics", "-p", "pixels", "--format", "jsonl", "-t", "jpg,png"});
    EXPECT_EQ(run.status, 1);
    // The time is written in ISO form with a Z, following TZ=UTC0 and kStamp.
    EXPECT_EQ(
        run.out,
        "{\"path\":\"pics/a.jpg\",\"lastWriteTime\":\"2006-03-07T13:05:00Z\",\"fileSize\":"
            + std::to_string(p.size("pics/a.jpg"))
            + ",\"failed\":false,\"width\":64,\"height\":48,\"pixelCount\":3072}\n"
              "{\"path\":\"pics/z.png\",\"lastWriteTime\":\"2006-03-07T13:05:00Z\",\"fileSize\":"
            + std::to_string(p.size("pics/z.png"))
            + ",\"failed\":true,\"error\":{\"kind\":\"damaged\",\"message\":\"PNG: the first "
              "chunk is not a 13-byte IHDR\"}}\n");
}

// Without -p every property is measured, which gives the 26 columns checked below.
TEST(VelkorCli, FullModeFailsOnlyTheDamagedFile)
{
    Pictures p;
    // The same PNG twice: named .png it decodes; named .jpg it goes to the JPEG decoder, which
    // does not look at the content, and fails.
    p.dir.write("tmp.ppm", ppm(9, 6, 3));
    // The && runs cp only if pnmtopng succeeds, so y.jpg is a byte copy of w.png.
    const std::string cmd = "pnmtopng " + (p.dir / "tmp.ppm") + " > " + (p.dir / "pics/w.png")
                            + " 2>/dev/null && cp " + (p.dir / "pics/w.png") + " "
                            + (p.dir / "pics/y.jpg");
    // ASSERT stops the test here when pnmtopng or cp is missing.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // With Name:desc, z.png comes first and a.jpg last.
    const CliRun run = runCli(p.dir.path(), {"pics", "--format", "csv", "--sort", "Name:desc"});
    EXPECT_EQ(run.status, 1);
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    // Only the table reaches standard output, whatever notes the measures print.
    EXPECT_EQ(line, "Name,Datum,Größe (kB),x,y,x * y,Auflsg.,DPI x,DPI y,L Rahmen,O Rahmen,"
                    "R Rahmen,U Rahmen,Kompression,Grobheit,Schärfe,Rauschen,Kontrast,Min. L,"
                    "Max. L,Helligkeit,Überstrahlung,Versunken,Farbausgewogenheit,Sättigung,"
                    "# Farben,");
    // Each row's name is collected so that the sort order can be checked after the loop.
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find(','));
        names.push_back(name);
        size_t emptyFields = 0;
        // The search restarts one past each hit, so overlapping pairs count. A run of n empty
        // fields therefore gives n pairs.
        for (size_t pos = line.find(",,"); pos != std::string::npos; pos = line.find(",,", pos + 1))
            ++emptyFields;
        SCOPED_TRACE(line);
        const bool damaged = name == "pics/z.png" || name == "pics/y.jpg";
        // A failed row fills only Name, Datum and Größe, leaving 26 - 3 = 23 empty fields. A
        // decoded row must have none.
        EXPECT_EQ(emptyFields, damaged ? 26u - 3u : 0u);
    }
    EXPECT_EQ(names, (std::vector<std::string> {"pics/z.png", "pics/y.jpg", "pics/w.png",
                                                "pics/c.bmp", "pics/b.ppm", "pics/a.jpg"}));
    // The number of jobs changes nothing in the table.
    for (const char* jobs : {"1", "4"}) {
        // The trace shows which -j value a failure belongs to.
        SCOPED_TRACE(jobs);
        const CliRun again =
            runCli(p.dir.path(), {"pics", "--format", "csv", "--sort", "Name:desc", "-j", jobs});
        EXPECT_EQ(again.status, 1);
        // The whole output, byte for byte, must equal the run without -j.
        EXPECT_EQ(again.out, run.out);
    }
}

// The files hold no pictures, but their sizes are still known: 3000 bytes gives 3 kB, 10 gives 1
// and 70000 gives 69. Sorting by the German head with :desc gives c, a, b. The field name filesize
// with no suffix sorts ascending, giving b, a, c.
TEST(VelkorCli, SortsBySizeWithTheTableComparison)
{
    TempDir dir;
    dir.write("d/a.bmp", std::string(3000, 'a'));
    dir.write("d/b.bmp", std::string(10, 'b'));
    dir.write("d/c.bmp", std::string(70000, 'c'));
    const CliRun run =
        runCli(dir.path(), {"d", "-p", "pixels", "--format", "csv", "--sort", "Größe (kB):desc"});
    EXPECT_EQ(firstFields(run.out), (std::vector<std::string> {"d/c.bmp", "d/a.bmp", "d/b.bmp"}));
    const CliRun byField =
        runCli(dir.path(), {"d", "-p", "pixels", "--format", "csv", "--sort", "filesize"});
    EXPECT_EQ(firstFields(byField.out),
              (std::vector<std::string> {"d/b.bmp", "d/a.bmp", "d/c.bmp"}));
}

TEST(VelkorCli, ChecksAndUsageErrorsExitWithTwo)
{
    TempDir dir;
    // A one-byte file that exists but holds no picture.
    const std::string file = dir.write("one.bmp", "x");
    struct Case {
        std::vector<std::string> args;
        // Cases whose wording the test leaves open use an empty err.
        std::string err; ///< exact standard error, or empty to check only that there is one
    };
    const Case cases[] = {
        {{"nowhere/*"},
         "velkor-cli: nowhere/*: No such file or directory (velkor-cli does not expand "
         "wildcards; let the shell do it)\n"},
        {{"one.bmp", "gone.bmp"}, "velkor-cli: gone.bmp: No such file or directory\n"},
        {{"", "-p", "pixels"}, "velkor-cli: an empty name is no SOURCE\n"},
        {{".", "-p", ""}, "velkor-cli: -p names no property\n"},
        {{".", "-t", ""}, "velkor-cli: -t names no file type\n"},
        {{".", "-t", "jpg,jp2"}, "velkor-cli: unknown file type 'jp2' (see --help)\n"},
        {{".", "-p", "sharpness,beauty"}, "velkor-cli: unknown property 'beauty' (see --help)\n"},
        {{".", "-p", "pixels", "--sort", "Schärfe"},
         "velkor-cli: --sort: the column 'Schärfe' is not shown for these properties\n"},
        {{".", "--sort", "nonsense"}, "velkor-cli: --sort: no column named 'nonsense'\n"},
        {{".", "-o", "/nonexistent/dir/out.txt"}, ""},
        {{".", "--resume", "-o", "out.csv"},
         "velkor-cli: --resume needs -o FILE with JSON Lines (--format jsonl, or a .jsonl or "
         ".ndjson name)\n"},
        // Endless lists are refused as soon as they are seen to be no lists of paths.
        {{"--files-from", "/dev/zero"},
         "velkor-cli: the list /dev/zero holds an entry longer than 4096 bytes (entry 1); is it "
         "a list of paths?\n"},
        {{"--files-from", "/dev/zero", "-0"},
         "velkor-cli: the list /dev/zero holds more than 4096 empty entries in a row; is it a "
         "list of paths?\n"},
        {{".", "--bogus"}, ""},
        {{".", "--format", "xml"}, ""},
        {{}, ""},
        {{".", "--files-from", "-"}, ""},
        {{".", "--jobs", "0"}, ""},
        {{".", "--memory", "lots"},
         "velkor-cli: --memory needs a size such as 4G, 512M or 50%, not 'lots'\n"},
        {{".", "--memory", "0"}, ""},
        {{".", "--shard", "1/2"}, ""}, // only with --files-from
        {{"--files-from", "-", "--shard", "3/2"}, ""},
        {{"--files-from", "-", "--shard", "0/2"}, ""},
        {{"--files-from", "-", "--shard", "1/"}, ""},
        {{"--files-from", "-", "--shard", "-1/2"}, ""},
        {{"--files-from", "-", "--shard", "1/2/3"}, ""},
    };
    // Every case must exit with status 2, write nothing to standard output, and put a message on
    // standard error.
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += "[" + a + "] ";
        SCOPED_TRACE(joined);
        const CliRun run = runCli(dir.path(), c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        if (!c.err.empty())
            EXPECT_EQ(run.err, c.err);
        else
            EXPECT_FALSE(run.err.empty());
        // Messages are English and say who speaks.
        EXPECT_EQ(run.err.find("Quelle"), std::string::npos);
    }
    // A file named with -r is just that file.
    const CliRun fileWithSubfolders = runCli(dir.path(), {"one.bmp", "-r", "-p", "pixels", "-qq"});
    // A file named with -r is listed and fails to decode, which gives 1 and not the usage status
    // 2.
    EXPECT_EQ(fileWithSubfolders.status, 1);
    EXPECT_NE(fileWithSubfolders.out.find("one.bmp"), std::string::npos);

    // --help and --version exit with 0 and write to standard output.
    const CliRun help = runCli(dir.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--files-from"), std::string::npos);
    const CliRun version = runCli(dir.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "velkor-cli 1.9.1\n");
}

TEST(VelkorCli, ClipboardHasNoPictureOnTheCommandLine)
{
    TempDir dir;
    // The marker name stands for the clipboard, not for a path. The test machine's clipboard is
    // expected to hold no picture.
    const CliRun run = runCli(dir.path(), {">>>>>>>>>>>>> CLIPBOARD <<<<<<<<<<<<<", "-p", "pixels",
                                           "--format", "csv", "-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velkor-cli: >>>>>>>>>>>>> CLIPBOARD <<<<<<<<<<<<<: the clipboard holds no "
                       "picture\n");
    // The failed source still gets a table row under the marker name.
    EXPECT_EQ(firstFields(run.out),
              std::vector<std::string> {">>>>>>>>>>>>> CLIPBOARD <<<<<<<<<<<<<"});
}

// The list is passed as the child's standard input and read through "-". "b.bmp\r\n" gives b.bmp,
// the blank line is skipped, and missing.bmp keeps its row. The rows follow the list's order, b
// before a, not name order.
TEST(VelkorCli, FilesFromStandardInputKeepTheirOrder)
{
    TempDir dir;
    dir.write("b.bmp", "x");
    dir.write("a.bmp", "y");
    const std::string list = dir.write("list.txt", "b.bmp\r\n\nmissing.bmp\na.bmp\n");
    const CliRun run =
        runCli(dir.path(), {"--files-from", "-", "-p", "pixels", "--format", "csv"}, list);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(firstFields(run.out), (std::vector<std::string> {"b.bmp", "missing.bmp", "a.bmp"}));
}

// HeldRun's 3000 failing files fill the unread error pipe, so the only job blocks while reporting
// one file. The interrupt arrives at a point set by the pipe's size, not by timing.
TEST(VelkorCli, InterruptStopsAfterTheCurrentFileAndStillWritesTheTable)
{
    HeldRun h;
    CliProcess cli(h.dir.path(),
                   {"--files-from", "list.txt", "-p", "pixels", "--format", "csv", "--jobs", "1"},
                   "/dev/null", ErrorStream::Pipe);
    // The signal is sent only once the child is seen blocked in write(). Otherwise the test stops,
    // and CliProcess's destructor kills the child.
    ASSERT_TRUE(waitUntilBlockedInWrite(cli.pid()));
    ::kill(cli.pid(), SIGINT);
    // finish drains the pipe, which releases the blocked write, and then waits for the exit.
    const CliRun run = cli.finish();
    // 130 is the shell convention of 128 plus SIGINT's number, 2.
    EXPECT_EQ(run.status, 130);
    // The file being reported when the signal came is the last one.
    const std::vector<std::string> names = firstFields(run.out);
    // At least 100 rows and fewer than all 3000, each matching the list from its start. On failure
    // the row count is printed.
    EXPECT_TRUE(h.isShortPrefix(names, 100)) << names.size();
    // Every row's file was also named on standard error with ": not a picture". Equal counts mean
    // the file being reported got both its message and its row, and nothing after it was started.
    size_t named = 0;
    for (size_t at = run.err.find(": not a picture"); at != std::string::npos;
         at = run.err.find(": not a picture", at + 1))
        ++named;
    EXPECT_EQ(named, names.size());
}

// With three jobs, the two workers not blocked keep going while the report waits. The rows must
// still form a prefix of the list in list order.
TEST(VelkorCli, InterruptOfParallelJobsKeepsEveryStartedFileInListOrder)
{
    HeldRun h;
    CliProcess cli(h.dir.path(),
                   {"--files-from", "list.txt", "-p", "pixels", "--format", "csv", "--jobs", "3"},
                   "/dev/null", ErrorStream::Pipe);
    ASSERT_TRUE(waitUntilBlockedInWrite(cli.pid()));
    ::kill(cli.pid(), SIGINT);
    const CliRun run = cli.finish();
    EXPECT_EQ(run.status, 130);
    // The other jobs went on while the report waited; what they started stays, in list order.
    const std::vector<std::string> names = firstFields(run.out);
    ASSERT_GE(names.size(), 100u);
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(names[i], h.names[i]);
}

// The second interrupt must end the program while its error pipe is still full. waitBounded never
// reads the pipe, so a program that went on reporting would reach the 20-second SIGKILL and fail
// WIFEXITED.
TEST(VelkorCli, SecondInterruptEndsAtOnce)
{
    HeldRun h;
    CliProcess cli(h.dir.path(),
                   {"--files-from", "list.txt", "-p", "pixels", "--format", "csv", "-j", "1"},
                   "/dev/null", ErrorStream::Pipe);
    ASSERT_TRUE(waitUntilBlockedInWrite(cli.pid()));
    ::kill(cli.pid(), SIGINT);
    // Non-realtime signals are not queued, so the pause lets the first SIGINT be handled before
    // the second arrives, making the two count as two.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(cli.pid(), SIGINT);
    const int status = cli.waitBounded();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // The rows written before stay; the one being reported never comes.
    EXPECT_TRUE(h.isShortPrefix(firstFields(cli.outSoFar()), 100));
}

// With only pixels asked, the headers are enough: the cut JPEG measures and the run exits with 0.
// Asking for dpi as well makes the cut a.jpg fail, so its record ends in an error object, "}}",
// while the bmp is still measured.
TEST(VelkorCli, HeaderOnlyModeReadsNoPixelsAndNamesNeedNotBeUtf8)
{
    Pictures p;
    // A JPEG file cut after its first scan header still holds its whole header, but no picture.
    const std::string whole = readText(p.dir / "pics/a.jpg");
    // \xFF\xDA is the JPEG start-of-scan marker.
    const size_t scan = whole.find("\xFF\xDA");
    // The two bytes after the marker are the segment's big-endian length, which counts those same
    // two bytes. For length bytes 0x00 0x0C, the cut keeps scan + 2 + 12 bytes.
    const std::string headers = whole.substr(
        0, scan + 2 + size_t(uint8_t(whole[scan + 2]) << 8 | uint8_t(whole[scan + 3])));
    p.dir.write("cut/a.jpg", headers);
    // The lone byte 0xE9 is not valid UTF-8.
    p.dir.write("cut/caf\xE9.bmp", bmp(5, 3));
    stamp(p.dir / "cut/a.jpg");
    stamp(p.dir / "cut/caf\xE9.bmp");

    const CliRun header = runCli(p.dir.path(), {"cut", "-p", "pixels", "--format", "csv"});
    EXPECT_EQ(header.status, 0);
    // In CSV the invalid byte becomes U+FFFD, written as the bytes EF BF BD. The kB value of the
    // 102-byte bmp is 1.
    EXPECT_EQ(header.out, "Name,Datum,Größe (kB),x,y,x * y,\n"
                          "cut/a.jpg,07.03.2006 13:05,"
                              + kilobytes(uint32_t(headers.size()))
                              + ",64,48,3072,\n"
                                "cut/caf\xEF\xBF\xBD.bmp,07.03.2006 13:05,1,5,3,15,\n");

    const CliRun full = runCli(p.dir.path(), {"cut", "-p", "pixels,dpi", "--format", "jsonl"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.out.find("\"path\":\"cut/a.jpg\",\"lastWriteTime\""), std::string::npos);
    // The readable path may stand for several names; the raw bytes beside it are exact.
    EXPECT_NE(
        full.out.find("}}\n{\"path\":\"cut/caf\xEF\xBF\xBD.bmp\",\"pathBytes\":\"cut/caf%E9.bmp\""),
        std::string::npos);
    EXPECT_NE(full.out.find("\"width\":5,\"height\":3,\"pixelCount\":15,\"dpiX\":72,\"dpiY\":72}"),
              std::string::npos);
}

// Eleven entries: three readable pictures, the damaged z.png and seven missing files. Each is
// followed by an empty line that must not shift the shard boundaries.
TEST(VelkorCli, ShardsSplitTheListOnceAndMergeIntoTheWholeRun)
{
    Pictures p;
    std::string names;
    std::vector<std::string> files;
    for (const char* name : {"pics/a.jpg", "pics/b.ppm", "pics/c.bmp", "pics/z.png"})
        files.push_back(name);
    for (int i = 0; i < 7; ++i)
        files.push_back("missing" + std::to_string(i) + ".bmp");
    for (const std::string& f : files)
        names += f + "\n\n"; // empty lines count for nothing
    p.dir.write("list.txt", names);
    const std::vector<std::string> common = {
        "--files-from", "list.txt", "--format", "jsonl", "-p", "pixels,dpi,brightness", "-q"};
    // Status 1 is expected because z.png and the missing files fail.
    const CliRun whole = runCli(p.dir.path(), common);
    ASSERT_EQ(whole.status, 1);

    // Splits text on '\n', one element for each JSON line.
    auto lines = [](const std::string& text) {
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    };
    const std::vector<std::string> wholeLines = lines(whole.out);
    // Every listed file gets one line, failures included.
    ASSERT_EQ(wholeLines.size(), files.size());
    // With 20 shards, more than there are entries, shards 12 to 20 receive nothing.
    for (size_t count : {size_t(1), size_t(3), size_t(4), size_t(20)}) {
        SCOPED_TRACE(std::to_string(count) + " shards");
        // Interleaving the shards' outputs line by line is the merge the README describes.
        std::vector<std::vector<std::string>> shards;
        // Shard numbers start at 1.
        for (size_t k = 1; k <= count; ++k) {
            std::vector<std::string> args = common;
            args.insert(args.end(), {"--shard", std::to_string(k) + "/" + std::to_string(count)});
            const CliRun run = runCli(p.dir.path(), args);
            // Only the damaged z.png and the missing files (list lines 4 on) fail.
            bool holdsFailure = false;
            // Shard k takes the zero-based entries k-1, k-1+count, and so on. With 4 shards, shard
            // 2 gets entries 1, 5 and 9, which include missing files, so it expects 1. With 20
            // shards, shards 1 to 3 get only a.jpg, b.ppm or c.bmp and expect 0, and so do the
            // empty shards.
            for (size_t i = k - 1; i < files.size(); i += count)
                holdsFailure = holdsFailure || i >= 3;
            EXPECT_EQ(run.status, holdsFailure ? 1 : 0);
            shards.push_back(lines(run.out));
        }
        std::vector<std::string> merged;
        // Taking row `row` of each shard in shard order rebuilds the list's order under the
        // round-robin split.
        for (size_t row = 0; merged.size() < files.size() && row < files.size(); ++row)
            for (const auto& shard : shards)
                if (row < shard.size())
                    merged.push_back(shard[row]);
        EXPECT_EQ(merged, wholeLines);
        size_t total = 0;
        for (const auto& shard : shards)
            total += shard.size();
        EXPECT_EQ(total, files.size()); // every file in exactly one shard
    }
}

// Traces every file-related system call, to check that a shard never touches entries outside its
// share.
TEST(VelkorCli, AShardLooksOnlyAtItsOwnEntries)
{
    // The skip applies when strace is missing or cannot trace in this environment.
    if (std::system("strace -qq -o /dev/null true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is missing (scripts/install-deps.sh installs it) or may not trace";
    TempDir dir;
    std::string names;
    // None of the 300 listed names exists.
    for (int i = 0; i < 300; ++i)
        names += "entry" + std::to_string(i) + ".bmp\n";
    dir.write("list.txt", names);
    const std::string trace = dir / "trace.txt";
    // LeakSanitizer cannot work under ptrace; a sanitizer build leaves its leak check out here.
    const std::string command = "cd " + dir.path()
                                + " && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq "
                                  "-e trace=%file -o "
                                + trace + " " + clitest::kCli
                                + " --files-from list.txt --shard 7/100 -p pixels -qq > /dev/null";
    // std::system returns a wait status. Shifting it right by 8 gives the exit code of a normal
    // exit.
    ASSERT_EQ(std::system(command.c_str()) >> 8, 1); // the listed files do not exist
    // Entries 7, 107 and 207 of the list, the shard's own, are entry6, entry106 and entry206.
    std::set<std::string> looked;
    std::istringstream lines(readText(trace));
    for (std::string line; std::getline(lines, line);) {
        // Only quoted names starting with "entry" are collected, so list.txt and the program's own
        // files do not count. The substring runs to the closing quote.
        const size_t at = line.find("\"entry");
        if (at != std::string::npos)
            looked.insert(line.substr(at + 1, line.find('"', at + 1) - at - 1));
    }
    // Shard 7 of 100 over 300 entries takes entries 7, 107 and 207, counted from 1.
    EXPECT_EQ(looked, (std::set<std::string> {"entry6.bmp", "entry106.bmp", "entry206.bmp"}));
}
