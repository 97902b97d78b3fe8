// SPDX-License-Identifier: GPL-3.0-or-later
// velkor-cli on awkward file systems and failing outputs: odd names, links that loop, deep
// trees, folders it may not read, files that are gone, and exports that cannot be written.
#include "cli/cli_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::readText;
using testsupport::TempDir;

namespace {

using clitest::CliRun;
using clitest::kCli;
using clitest::runCli;

/// Records of a CSV text by RFC 4180: quoted fields may hold commas, quotes ("") and line
/// breaks; records end with LF or CR LF. Fails the test on a malformed quote.
std::vector<std::vector<std::string>> parseCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"' && field.empty()) {
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    ADD_FAILURE() << "unterminated quoted field";
                    return records;
                }
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                ADD_FAILURE() << "text after a closing quote at " << i;
                return records;
            }
            continue;
        }
        if (text[i] == ',') {
            record.push_back(field);
            field.clear();
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            record.push_back(field);
            field.clear();
            records.push_back(record);
            record.clear();
        } else {
            if (text[i] == '"') {
                ADD_FAILURE() << "quote inside an unquoted field at " << i;
                return records;
            }
            field += text[i++];
        }
    }
    if (!field.empty() || !record.empty()) {
        record.push_back(field);
        records.push_back(record);
    }
    return records;
}

std::string ppm(int seed)
{
    std::string data = "P6\n6 5\n255\n";
    for (int i = 0; i < 6 * 5 * 3; ++i)
        data += char((i * 29 + seed * 13) & 0xFF);
    return data;
}

std::vector<std::string> firstColumn(const std::vector<std::vector<std::string>>& records)
{
    std::vector<std::string> names;
    for (size_t i = 1; i < records.size(); ++i)
        names.push_back(records[i].empty() ? std::string() : records[i][0]);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(CliFileSystem, OddNamesLoopsAndDeepTreesKeepEveryRowReadable)
{
    TempDir dir;
    // Names as they are stored, and as the table shows them (bytes that are not UTF-8 show as
    // the replacement character).
    const std::vector<std::pair<std::string, std::string>> names = {
        {"plain.ppm", "plain.ppm"},
        {"comma,name.ppm", "comma,name.ppm"},
        {"quote\"d.ppm", "quote\"d.ppm"},
        {"line\nbreak.ppm", "line\nbreak.ppm"},
        {"carriage\rreturn.ppm", "carriage\rreturn.ppm"},
        {"-dash.ppm", "-dash.ppm"},
        {"--help.ppm", "--help.ppm"},
        {"latin1-\xe4\xf6.ppm", "latin1-\xef\xbf\xbd\xef\xbf\xbd.ppm"},
        {"utf8-\xc3\xa4.ppm", "utf8-\xc3\xa4.ppm"},
    };
    int seed = 0;
    for (const auto& [stored, shown] : names)
        dir.write("src/" + stored, ppm(++seed));
    std::string deep = "src";
    for (int level = 0; level < 200; ++level)
        deep += "/level" + std::to_string(level);
    dir.write(deep + "/deep.ppm", ppm(++seed));
    ASSERT_EQ(::symlink("..", (dir / "src/loop").c_str()), 0);
    ASSERT_EQ(::symlink("self.ppm", (dir / "src/self.ppm").c_str()), 0);
    ASSERT_EQ(::symlink("missing.ppm", (dir / "src/dangling.ppm").c_str()), 0);
    ASSERT_EQ(::symlink("plain.ppm", (dir / "src/linked.ppm").c_str()), 0);

    std::vector<std::string> expected;
    for (const auto& [stored, shown] : names)
        expected.push_back("src/" + shown);
    expected.push_back(deep + "/deep.ppm");
    expected.push_back("src/linked.ppm");
    std::sort(expected.begin(), expected.end());

    const CliRun csv = runCli(dir.path(), {"src", "-r", "-q", "-p", "all", "--format", "csv"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    const auto records = parseCsv(csv.out);
    ASSERT_FALSE(records.empty());
    for (const auto& record : records)
        EXPECT_EQ(record.size(), records[0].size()); // every row has every column
    EXPECT_EQ(firstColumn(records), expected);

    // The file export: CR LF line ends, the same rows.
    const CliRun saved = runCli(dir.path(), {"src", "-r", "-q", "-p", "all", "-o", dir / "t.csv"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(firstColumn(parseCsv(readText(dir / "t.csv"))), expected);

    // JSON lines: one object per line whatever the names hold.
    const CliRun json = runCli(dir.path(), {"src", "-r", "-q", "-p", "all", "--format", "jsonl"});
    EXPECT_EQ(json.status, 0) << json.err;
    size_t lines = 0;
    size_t start = 0;
    for (size_t end; (end = json.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = json.out.substr(start, end - start);
        EXPECT_TRUE(line.size() > 2 && line.front() == '{' && line.back() == '}') << line;
        EXPECT_EQ(line.find('\r'), std::string::npos);
        ++lines;
    }
    EXPECT_EQ(start, json.out.size());
    EXPECT_EQ(lines, expected.size());
}

TEST(CliFileSystem, MissingListedFileKeepsItsRowAndFails)
{
    TempDir dir;
    dir.write("a.ppm", ppm(1));
    dir.write("c.ppm", ppm(3));
    dir.write("list.txt", "a.ppm\nb-gone.ppm\nc.ppm\n");
    const CliRun run =
        runCli(dir.path(), {"--files-from", "list.txt", "-q", "-p", "all", "--format", "csv"});
    EXPECT_EQ(run.status, 1); // one file could not be read
    const auto records = parseCsv(run.out);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1][0], "a.ppm");
    EXPECT_EQ(records[2][0], "b-gone.ppm");
    EXPECT_EQ(records[3][0], "c.ppm");
    EXPECT_EQ(records[1].size(), records[2].size());
}

TEST(CliFileSystem, UnreadableFolderIsSkippedAndTheRunGoesOn)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder whatever its permissions";
    TempDir dir;
    dir.write("src/a.ppm", ppm(1));
    dir.write("src/locked/hidden.ppm", ppm(2));
    dir.write("src/z.ppm", ppm(3));
    ASSERT_EQ(::chmod((dir / "src/locked").c_str(), 0), 0);
    const CliRun run = runCli(dir.path(), {"src", "-r", "-q", "-p", "all", "--format", "csv"});
    ::chmod((dir / "src/locked").c_str(), 0755);
    EXPECT_EQ(run.status, 1) << run.err; // the skipped folder makes the run incomplete
    EXPECT_EQ(firstColumn(parseCsv(run.out)),
              (std::vector<std::string> {"src/a.ppm", "src/z.ppm"}));
    EXPECT_NE(run.err.find("src/locked"), std::string::npos);
}

TEST(CliWrites, FailedExportsReportAndLeaveEarlierFilesIntact)
{
    TempDir dir;
    dir.write("src/a.ppm", ppm(1));
    const std::string earlier = "earlier content\r\n";
    dir.write("keep.csv", earlier);

    struct Case {
        const char* name;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"full disk", "/dev/full"},
        {"missing folder", dir / "no/such/folder/out.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = runCli(dir.path(), {"src", "-q", "-p", "pixels", "-o", c.output});
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(run.err.empty());
    }
    // Standard output on a full disk is a failure too, not a silently lost table.
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int full = ::open("/dev/full", O_WRONLY);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(full, 1);
            ::dup2(null, 2);
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(99);
            ::execl(kCli.c_str(), kCli.c_str(), "src", "-q", "-p", "pixels", nullptr);
            ::_exit(98);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
    EXPECT_EQ(readText(dir / "keep.csv"), earlier);
    // No temporary file is left next to the target.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        entries += entry.path().filename() != "src";
    EXPECT_EQ(entries, 1u);
}

TEST(CliWrites, ReadOnlyTargetsAreRefusedAndKept)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes whatever the permissions say";
    TempDir dir;
    dir.write("src/a.ppm", ppm(1));
    const std::string earlier = "earlier content\r\n";
    dir.write("locked/old.csv", earlier);
    dir.write("readonly.csv", earlier);
    ASSERT_EQ(::chmod((dir / "readonly.csv").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);

    for (const std::string& target :
         {dir / "readonly.csv", dir / "locked/old.csv", dir / "locked/new.csv"}) {
        SCOPED_TRACE(target);
        const CliRun run = runCli(dir.path(), {"src", "-q", "-p", "pixels", "-o", target});
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(run.err.empty());
    }
    ::chmod((dir / "locked").c_str(), 0755);
    EXPECT_EQ(readText(dir / "readonly.csv"), earlier);
    EXPECT_EQ(readText(dir / "locked/old.csv"), earlier);
    EXPECT_FALSE(std::filesystem::exists(dir / "locked/new.csv"));
}

TEST(CliFileSystem, FoldersBeyondThePathLimitAreNamedAndMakeTheRunIncomplete)
{
    // Unlike a folder without permissions, a path beyond the platform's limit stops root too.
    TempDir dir;
    dir.write("src/a.ppm", ppm(1));
    const std::string level(200, 'd');
    int fd = ::open((dir / "src").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int depth = 0; depth < 25; ++depth) {
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
        const int inner = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(inner, 0);
        fd = inner;
    }
    ::close(fd);

    const CliRun run = runCli(dir.path(), {"src", "-r", "-p", "pixels", "--format", "csv"});
    // The tree is removed with openat, which no path limit stops.
    ASSERT_EQ(std::system(("rm -rf " + (dir / "src/") + level).c_str()), 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(firstColumn(parseCsv(run.out)), std::vector<std::string> {"src/a.ppm"});
    EXPECT_NE(run.err.find(": cannot search the folder (File name too long); its files are left "
                           "out\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("velkor-cli: 1 file, 1 folder could not be searched\n"),
              std::string::npos)
        << run.err;
}
