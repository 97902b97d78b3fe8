// SPDX-License-Identifier: GPL-3.0-or-later
// What velkor-cli says about a run and how it keeps its work: a reason for every file that fails,
// rows written as soon as they are final, stop signals and closed pipes, resumed runs, clean
// JSON Lines, and input the Unix way.
#include "cli/cli_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using clitest::bmp;
using clitest::CliProcess;
using clitest::CliRun;
using clitest::ErrorStream;
using clitest::HeldRun;
using clitest::kCli;
using clitest::ppm;
using clitest::runCli;
using clitest::waitUntilBlockedInWrite;
using testsupport::readText;
using testsupport::TempDir;

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

/// The "path" member of each JSON line.
std::vector<std::string> jsonPaths(const std::string& jsonLines)
{
    std::vector<std::string> paths;
    for (const std::string& line : lines(jsonLines)) {
        const size_t start = line.find("{\"path\":\"");
        if (start != 0) {
            paths.push_back("(not a record: " + line + ")");
            continue;
        }
        paths.push_back(line.substr(9, line.find('"', 9) - 9));
    }
    return paths;
}

/// A 4 x 4 BMP whose header says its pixels are an embedded JPEG (compression 4).
std::string bmpWithJpeg()
{
    std::string d = bmp(4, 4);
    d[30] = 4;
    return d;
}

/// Files named in a temporary folder, waiting there for a run.
std::string listOf(const TempDir& dir, const std::vector<std::string>& names,
                   const char* file = "list.txt")
{
    std::string text;
    for (const std::string& name : names)
        text += name + "\n";
    return dir.write(file, text);
}

/// Waits (up to 20 s) until `pid` ends; SIGKILL after that. Returns the wait status.
int waitAtMost20Seconds(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return status;
}

/// The temporary files an atomic write leaves in `dir` (names starting with ".out.").
size_t temporaryFiles(const std::string& dir)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        count += entry.path().filename().string().rfind(".out.", 0) == 0;
    return count;
}

} // namespace

TEST(CliReport, EveryFailedFileSaysWhyOnStandardErrorAndInJson)
{
    TempDir dir;
    dir.write("ok.ppm", ppm(6, 4, 1));
    dir.write("garbage.png", "hello, world");
    dir.write("variant.bmp", bmpWithJpeg());
    dir.write("damaged.png", "\x89PNG\r\n\x1a\n this file is damaged beyond repair");
    dir.write("short.ppm", "P6\n10 10\n255\n" + std::string(100, '\0'));
    dir.write("big.ppm", "P6\n30000 30000\n255\n" + std::string(5000, 'x'));
    // A whole header and nothing else: refused for its size before its pixels are looked for.
    dir.write("wide.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x0f\xa0\0\0\x0b\xb8"
                                      "\x08\x02\0\0\0\x7a\xd7\xd0\xb0\0\0\0\0IEND\xae\x42\x60\x82",
                                      45));
    dir.mkdir("folder.jpg");
    struct Failure {
        const char* name;
        const char* kind;
        const char* words;
        const char* message;
    };
    const Failure failures[] = {
        {"garbage.png", "unsupported_type", "not a picture of a supported type",
         "unknown file format"},
        {"variant.bmp", "unsupported_variant", "a variant of its format that is not read",
         "BMP: embedded JPEG"},
        {"damaged.png", "damaged", "damaged", "PNG: the first chunk is not a 13-byte IHDR"},
        {"short.ppm", "truncated", "truncated",
         "PGM/PPM: header claims 300 bytes of pixels, implausible for 100 bytes of remaining file "
         "data"},
        {"big.ppm", "too_large", "picture too large",
         "PGM/PPM: picture size 30000 x 30000 exceeds the limit of 400000000 pixels and 1048576 "
         "per side"},
        {"wide.png", "too_large", "picture too large",
         "4000 x 3000 pixels need about 110 MB of memory, more than the budget of 100 MB"},
        {"folder.jpg", "unreadable", "cannot be read", "not a regular file"},
        {"gone.png", "vanished", "no longer there", "cannot open file: No such file or directory"},
    };
    std::vector<std::string> names = {"ok.ppm"};
    std::string failureLines;
    for (const Failure& f : failures) {
        names.push_back(f.name);
        failureLines +=
            std::string("velkor-cli: ") + f.name + ": " + f.words + " (" + f.message + ")\n";
    }
    listOf(dir, names);
    const std::vector<std::string> common = {"--files-from", "list.txt", "-p", "brightness",
                                             "--format",     "jsonl",    "-j", "1",
                                             "--memory",     "100M"};

    const CliRun run = runCli(dir.path(), common);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, failureLines + "velkor-cli: 9 files, 8 could not be read\n");
    const std::vector<std::string> records = lines(run.out);
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records[0].find("\"error\""), std::string::npos);
    for (size_t i = 0; i < std::size(failures); ++i) {
        SCOPED_TRACE(failures[i].name);
        EXPECT_NE(records[i + 1].find(std::string("\"failed\":true,\"error\":{\"kind\":\"")
                                      + failures[i].kind + "\",\"message\":\"" + failures[i].message
                                      + "\"}}"),
                  std::string::npos)
            << records[i + 1];
    }

    // -q keeps the failures and drops the summary; -qq keeps nothing; the status stays.
    std::vector<std::string> quiet = common;
    quiet.push_back("-q");
    const CliRun q = runCli(dir.path(), quiet);
    EXPECT_EQ(q.err, failureLines);
    EXPECT_EQ(q.status, 1);
    quiet.back() = "-qq";
    const CliRun qq = runCli(dir.path(), quiet);
    EXPECT_EQ(qq.err, "");
    EXPECT_EQ(qq.status, 1);
    EXPECT_EQ(qq.out, run.out);
}

TEST(CliReport, LibraryWordsAndWarningsReachTheTerminalAsLinesAboutTheirFile)
{
    TempDir dir;
    dir.write("tmp.ppm", ppm(64, 48, 2));
    const std::string encode =
        "cjpeg -quality 90 " + (dir / "tmp.ppm") + " > " + (dir / "whole.jpg");
    ASSERT_EQ(std::system(encode.c_str()), 0);
    const std::string whole = readText(dir / "whole.jpg");
    // Stray bytes before a marker: libjpeg warns, and would print it if let.
    std::string stray = whole;
    stray.insert(2, std::string(3, '\0'));
    dir.write("stray.jpg", stray);
    dir.write("png.jpg", "\x89PNG\r\n\x1a\n not a JPEG at all");
    // Cut inside the scan: read as far as the data goes, with a warning.
    dir.write("cut.jpg", whole.substr(0, whole.size() * 2 / 3));

    const CliRun header = runCli(dir.path(), {"stray.jpg", "png.jpg", "-p", "pixels", "-q"});
    EXPECT_EQ(header.status, 1);
    EXPECT_EQ(header.err,
              "velkor-cli: png.jpg: damaged (JPEG: Not a JPEG file: starts with 0x89 0x50)\n");

    const CliRun full =
        runCli(dir.path(), {"cut.jpg", "stray.jpg", "-p", "brightness", "--format", "jsonl", "-q"});
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.err,
              "velkor-cli: cut.jpg: warning: truncated, analysed as far as the data goes\n");
    const std::vector<std::string> records = lines(full.out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find("\"failed\":false,\"warnings\":[\"truncated\"],\"brightness\":"),
              std::string::npos)
        << records[0];
    EXPECT_EQ(records[1].find("warnings"), std::string::npos);

    const CliRun silent = runCli(dir.path(), {"cut.jpg", "-p", "brightness", "--no-warnings"});
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.err.find("warning"), std::string::npos) << silent.err;
}

TEST(CliReport, StopSignalsKeepEveryFinishedRow)
{
    struct Case {
        int signal;
        int status;
        bool toFile;
    };
    const Case cases[] = {
        {SIGTERM, 143, false}, {SIGINT, 130, false}, {SIGHUP, 129, false},
        {SIGTERM, 143, true},  {SIGINT, 130, true},  {SIGHUP, 129, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.toFile ? " to a file" : " to stdout"));
        HeldRun h;
        h.dir.write("out.jsonl", "an earlier run\n");
        std::vector<std::string> args = {"--files-from", "list.txt", "-p", "pixels",
                                         "--format",     "jsonl",    "-j", "1"};
        if (c.toFile)
            args.insert(args.end(), {"-o", "out.jsonl"});
        CliProcess cli(h.dir.path(), args, "/dev/null", ErrorStream::Pipe);
        ASSERT_TRUE(waitUntilBlockedInWrite(cli.pid()));
        ::kill(cli.pid(), c.signal);
        const CliRun run = cli.finish();
        EXPECT_EQ(run.status, c.status);
        const std::string table = c.toFile ? readText(h.dir / "out.jsonl") : run.out;
        // Every file reported, up to the one being reported when the signal came, has its row.
        const std::vector<std::string> rows = jsonPaths(table);
        EXPECT_TRUE(h.isShortPrefix(rows, 100)) << rows.size();
        EXPECT_NE(run.err.find("velkor-cli: " + rows.back() + ": not a picture"),
                  std::string::npos);
        EXPECT_EQ(run.err.find("velkor-cli: " + h.names[rows.size()] + ":"), std::string::npos);
        EXPECT_EQ(temporaryFiles(h.dir.path()), 0u);
    }
}

TEST(CliReport, EndingAtOnceKeepsTheFinishedRowsAndACrashKeepsThePreviousFile)
{
    struct Case {
        const char* what;
        std::vector<int> signals;
        int status;
    };
    const Case cases[] = {
        {"a second signal", {SIGTERM, SIGINT}, 143},
        {"kill -9", {SIGKILL}, 1000 + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldRun h;
        h.dir.write("out.jsonl", "an earlier run\n");
        CliProcess cli(h.dir.path(),
                       {"--files-from", "list.txt", "-p", "pixels", "-j", "1", "-o", "out.jsonl"},
                       "/dev/null", ErrorStream::Pipe);
        ASSERT_TRUE(waitUntilBlockedInWrite(cli.pid()));
        for (const int signal : c.signals) {
            ::kill(cli.pid(), signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const int status = cli.waitBounded();
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        EXPECT_EQ(code, c.status);
        const std::string saved = readText(h.dir / "out.jsonl");
        if (c.signals.size() == 2) {
            // The rows finished so far, every one whole, under the target's name.
            EXPECT_TRUE(h.isShortPrefix(jsonPaths(saved), 100));
            EXPECT_EQ(saved.back(), '\n');
            EXPECT_EQ(temporaryFiles(h.dir.path()), 0u);
        } else {
            EXPECT_EQ(saved, "an earlier run\n");
        }
    }
}

TEST(CliReport, ClosedPipeEndsTheRunAtOnce)
{
    // The rows more than fill the pipe, so the program is writing when the reader, having what
    // it wants, goes, as `head -1` does.
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i) {
        names.push_back("p" + std::to_string(i) + ".ppm");
        dir.write(names.back(), ppm(6, 4, i));
    }
    listOf(dir, names);
    for (const bool pipeIgnored : {false, true}) {
        SCOPED_TRACE(pipeIgnored ? "SIGPIPE ignored by the parent" : "SIGPIPE as usual");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (pipeIgnored)
                std::signal(SIGPIPE, SIG_IGN);
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 2);
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(99);
            ::execl(kCli.c_str(), kCli.c_str(), "--files-from", "list.txt", "-p", "pixels",
                    "--format", "jsonl", "-j", "1", nullptr);
            ::_exit(98);
        }
        ::close(fds[1]);
        std::string first;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            first += c;
        ::close(fds[0]);
        const int status = waitAtMost20Seconds(pid);
        EXPECT_EQ(first.rfind("{\"path\":\"p0.ppm\"", 0), 0u) << first;
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    }
}

TEST(CliReport, UnwritableOutputIsFoundBeforeAnyWork)
{
    // Nobody reads standard error: a run that started would soon wait for ever.
    HeldRun h;
    CliProcess cli(h.dir.path(),
                   {"--files-from", "list.txt", "-p", "pixels", "-o", "no/such/folder/out.jsonl"},
                   "/dev/null", ErrorStream::Pipe);
    const int status = cli.waitBounded();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(CliReport, FifosAndDevicesFailAloneWithoutHoldingTheRun)
{
    TempDir dir;
    dir.write("ok.ppm", ppm(6, 4, 1));
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    listOf(dir, {"pipe.png", "/dev/zero", "ok.ppm"});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> failed;
    };
    const Case cases[] = {
        {"a FIFO as source", {"pipe.png", "ok.ppm", "-p", "brightness"}, {"pipe.png"}},
        {"a FIFO as source, header only", {"pipe.jpg", "ok.ppm", "-p", "pixels"}, {"pipe.jpg"}},
        {"a FIFO and a device listed",
         {"--files-from", "list.txt", "-p", "brightness"},
         {"pipe.png", "/dev/zero"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--format", "jsonl", "-j", "1"});
        CliProcess cli(dir.path(), args);
        const int status = cli.waitBounded();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string out = cli.outSoFar();
        EXPECT_EQ(jsonPaths(out).back(), "ok.ppm");
        for (const std::string& name : c.failed)
            EXPECT_NE(out.find("{\"path\":\"" + name + "\",\"lastWriteTime\":"), std::string::npos);
        const std::string refusal = "\"kind\":\"unreadable\",\"message\":\"not a regular file\"";
        size_t refused = 0;
        for (size_t at = out.find(refusal); at != std::string::npos; at = out.find(refusal, at + 1))
            ++refused;
        EXPECT_EQ(refused, c.failed.size()) << out;
    }
}

TEST(CliReport, InterruptedAndResumedRunsMakeOneWholeRun)
{
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 80; ++i) {
        names.push_back("f" + std::to_string(i) + ".ppm");
        dir.write(names.back(), ppm(160, 120, i));
    }
    names.insert(names.begin() + 3, "missing.ppm"); // a failed row is a finished row too
    listOf(dir, names);
    const std::vector<std::string> common = {"--files-from", "list.txt", "-p", "all", "-q"};
    auto withArgs = [&common](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };

    const CliRun whole = runCli(dir.path(), withArgs({"-o", "whole.jsonl", "-j", "1"}));
    ASSERT_EQ(whole.status, 1);

    // Stopped as a batch scheduler stops it, once a few rows are written.
    CliProcess cli(dir.path(), withArgs({"-o", "out.jsonl", "-j", "1"}));
    bool rowsWritten = false;
    for (int i = 0; i < 2000 && !rowsWritten; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind(".out.jsonl.", 0) == 0)
                rowsWritten = lines(readText(entry.path())).size() >= 5;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(rowsWritten);
    ::kill(cli.pid(), SIGTERM);
    ASSERT_EQ(cli.finish().status, 143);
    const std::string part = readText(dir / "out.jsonl");
    ASSERT_LT(lines(part).size(), names.size());
    // A write cut short leaves half a line; the resumed run drops it and appends whole lines.
    dir.write("out.jsonl", part + "{\"path\":\"f4");

    const CliRun resumed = runCli(dir.path(), withArgs({"-o", "out.jsonl", "--resume", "-j", "2"}));
    EXPECT_EQ(resumed.status, 0); // the missing file's row was written before the stop
    EXPECT_EQ(readText(dir / "out.jsonl"), readText(dir / "whole.jsonl"));

    // Nothing is left to do: the file stays as it is.
    const CliRun again = runCli(dir.path(), withArgs({"-o", "out.jsonl", "--resume"}));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(readText(dir / "out.jsonl"), readText(dir / "whole.jsonl"));
}

TEST(CliReport, NulSeparatedListsCarryNamesWithLineBreaks)
{
    TempDir dir;
    dir.write("two\nlines.ppm", ppm(6, 4, 1));
    dir.write("tab\there.ppm", ppm(6, 4, 2));
    dir.write("bad\x1b[31m.png", "not a picture");
    std::string names;
    for (const std::string name : {"two\nlines.ppm", "tab\there.ppm", "", "bad\x1b[31m.png"})
        names += name + '\0';
    const std::string list = dir.write("list.bin", names);
    const CliRun run = runCli(
        dir.path(), {"--files-from", "-", "-0", "-p", "pixels", "--format", "jsonl", "-q"}, list);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(jsonPaths(run.out), (std::vector<std::string> {"two\\nlines.ppm", "tab\\there.ppm",
                                                             "bad\\u001b[31m.png"}));
    // The terminal gets the name with its escape written out, not obeyed.
    EXPECT_EQ(run.err, "velkor-cli: bad\\x1b[31m.png: not a picture of a supported type (unknown "
                       "file format)\n");
    // So does the text table; CSV quotes the name and keeps it whole.
    const CliRun text =
        runCli(dir.path(), {"--files-from", "-", "-0", "-p", "pixels", "-qq"}, list);
    EXPECT_NE(text.out.find("  two\\nlines.ppm "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  bad\\x1b[31m.png "), std::string::npos) << text.out;
    const CliRun csv =
        runCli(dir.path(), {"--files-from", "-", "-0", "-p", "pixels", "--format", "csv"}, list);
    EXPECT_NE(csv.out.find("\n\"two\nlines.ppm\","), std::string::npos) << csv.out;
}

TEST(CliReport, FilesOfFourGibibytesKeepTheirSize)
{
    TempDir dir;
    const std::string path = dir.write("big.ppm", "P6\n100 100\n255\n");
    const uint64_t size = (uint64_t(1) << 32) + 2902;
    ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0); // sparse: costs no disk space
    char compression[64];
    std::snprintf(compression, sizeof compression, "%.17g", 10000.0 / double(size));

    const CliRun json =
        runCli(dir.path(), {"big.ppm", "-p", "pixels,compression", "--format", "jsonl"});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"fileSize\":4294970198,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(std::string("\"compression\":") + compression + "}"), std::string::npos)
        << json.out;
    const CliRun csv =
        runCli(dir.path(), {"big.ppm", "-p", "pixels,compression", "--format", "csv"});
    EXPECT_NE(csv.out.find("big.ppm,"), std::string::npos);
    EXPECT_NE(csv.out.find(",4194307,100,100,10000,0.0,"), std::string::npos) << csv.out;
}

TEST(CliReport, UnknownValuesAreNullInJson)
{
    TempDir dir;
    dir.write("none.bmp", bmp(5, 3, 0));
    dir.write("stored.bmp", bmp(5, 3));
    listOf(dir, {"none.bmp", "stored.bmp", "gone.bmp"});
    const CliRun run =
        runCli(dir.path(), {"--files-from", "list.txt", "-p", "dpi", "--format", "jsonl", "-qq"});
    const std::vector<std::string> records = lines(run.out);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[0].find("\"dpiX\":null,\"dpiY\":null}"), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("\"dpiX\":72,\"dpiY\":72}"), std::string::npos) << records[1];
    EXPECT_NE(records[2].find("\"lastWriteTime\":null,\"fileSize\":0,"), std::string::npos)
        << records[2];
}

TEST(CliInput, SortTakesEveryHeadLabelAndFieldName)
{
    TempDir dir;
    dir.write("d/small.bmp", bmp(2, 2));
    dir.write("d/large.bmp", bmp(9, 9));
    dir.write("d/medium.bmp", bmp(5, 4));
    for (const char* name :
         {"x * y", "pixelCount", "Pixelanzahl", "pixels", "Auflösung", "Auflsg.", "resolution",
          "Rahmen L", "L Rahmen", "frame", "Farbausgew.", "Farbausgewogenheit", "balance",
          "Schärfe", "Schaerfe", "sharpness", "Größe (kB)", "groesse (kb)", "# Farben"}) {
        SCOPED_TRACE(name);
        const CliRun run = runCli(dir.path(), {"d", "-p", "all", "--sort", name, "-qq"});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    const CliRun byLabel = runCli(
        dir.path(), {"d", "-p", "pixels", "--sort", "Pixelanzahl:desc", "--format", "jsonl"});
    EXPECT_EQ(jsonPaths(byLabel.out),
              (std::vector<std::string> {"d/large.bmp", "d/medium.bmp", "d/small.bmp"}));
}

TEST(CliInput, SeveralSourcesInTheirOrderAndTheOutputFormatFromItsEnding)
{
    TempDir dir;
    dir.write("b.ppm", ppm(6, 4, 1));
    dir.write("d/a.ppm", ppm(6, 4, 2));
    dir.write("d/c.ppm", ppm(6, 4, 3));
    dir.write("e.ppm", ppm(6, 4, 4));
    const CliRun run =
        runCli(dir.path(), {"e.ppm", "d", "b.ppm", "-p", "pixels", "--format", "jsonl"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(jsonPaths(run.out),
              (std::vector<std::string> {"e.ppm", "d/a.ppm", "d/c.ppm", "b.ppm"}));
    const CliRun dash =
        runCli(dir.path(), {"e.ppm", "d", "b.ppm", "-p", "pixels", "--format", "jsonl", "-o", "-"});
    EXPECT_EQ(dash.out, run.out);

    struct Case {
        const char* output;
        const char* starts;
    };
    const Case cases[] = {{"out.jsonl", "{\"path\":\"b.ppm\""},
                          {"out.NDJSON", "{\"path\":\"b.ppm\""},
                          {"out.csv", "Name,Datum,"},
                          {"out.txt", "Velkor (v.1.9.1):\r\n"},
                          {"out", "Velkor (v.1.9.1):\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const CliRun saved = runCli(dir.path(), {"b.ppm", "-p", "pixels", "-o", c.output});
        EXPECT_EQ(saved.status, 0);
        EXPECT_EQ(readText(dir / c.output).rfind(c.starts, 0), 0u);
    }
}

TEST(CliInput, ExcludeAndSkipHiddenNarrowListsToo)
{
    TempDir dir;
    for (const char* name : {"a.ppm", ".hidden.ppm", "tmp/x.ppm", "b.tmp.ppm", ".git/y.ppm"})
        dir.write(name, ppm(6, 4, 1));
    listOf(dir, {"a.ppm", ".hidden.ppm", "tmp/x.ppm", "b.tmp.ppm", ".git/y.ppm"});
    const CliRun run =
        runCli(dir.path(), {"--files-from", "list.txt", "--skip-hidden", "--exclude", "*.tmp.*",
                            "--exclude", "tmp/*", "-p", "pixels", "--format", "jsonl"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(jsonPaths(run.out), std::vector<std::string> {"a.ppm"});
}

TEST(CliInput, ClosedStandardErrorKeepsTheTableClean)
{
    // Started as cron or a daemon may start it: descriptor 2 closed, so the next file opened
    // would take it and get every line meant for standard error.
    TempDir dir;
    dir.write("a.ppm", ppm(6, 4, 1));
    dir.write("bad.png", "not a picture");
    dir.write("c.ppm", ppm(6, 4, 2));
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "-o out.jsonl" : "standard output");
        const std::string outPath = dir / "stdout.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::close(out);
            ::close(2);
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(99);
            // The results cache is opened too, and must not take descriptor 2 either.
            ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
            if (toFile)
                ::execl(kCli.c_str(), kCli.c_str(), "a.ppm", "bad.png", "c.ppm", "-o", "out.jsonl",
                        nullptr);
            else
                ::execl(kCli.c_str(), kCli.c_str(), "a.ppm", "bad.png", "c.ppm", "--format",
                        "jsonl", nullptr);
            ::_exit(98);
        }
        const int status = waitAtMost20Seconds(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string table = readText(toFile ? dir / "out.jsonl" : outPath);
        EXPECT_EQ(jsonPaths(table), (std::vector<std::string> {"a.ppm", "bad.png", "c.ppm"}));
    }
}

// A terminal that shows the progress bar and the streamed rows at once: each row starts on a
// line of its own, with the bar drawn again below it, never after the bar's text.
TEST(CliReport, RowsOnTheTerminalOfTheProgressBarStartOnALineOfTheirOwn)
{
    TempDir dir;
    for (int i = 0; i < 40; ++i)
        dir.write("p" + std::to_string(i) + ".ppm", ppm(300, 200, i));
    winsize size {};
    size.ws_row = 40;
    size.ws_col = 200;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.path().c_str()) == 0)
            execl(kCli.c_str(), kCli.c_str(), ".", "-p", "pixels,resolution", "-j", "1",
                  "--no-cache", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string screen;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the program has ended and closed the terminal
        screen.append(buffer, size_t(got));
    }
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    size_t rows = 0;
    size_t barsDrawn = 0;
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        barsDrawn += line.find("files/s") != std::string::npos;
        if (line.find(" 60000 ") == std::string::npos) // a row: 300 x 200 pixels
            continue;
        ++rows;
        // What the terminal shows of the line is what follows its last carriage return but
        // the one the terminal adds at its end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string shown =
            line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1);
        EXPECT_EQ(shown.find("files/s"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("] "), std::string::npos) << shown; // the bar's end
    }
    EXPECT_EQ(rows, 40u) << screen;
    EXPECT_GT(barsDrawn, 0u) << "the bar was never drawn";
}
