// SPDX-License-Identifier: GPL-3.0-or-later
// A rerun takes what the results cache holds and shows exactly what a fresh run shows; a file
// changed in any byte is analysed again, and a cache file that is not ours is named and ignored.
#include "analysis/results_cache.h"
#include "cli/cli_runner.h"
#include "support/temp_dir.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using clitest::CliRun;
using clitest::runCli;
using testsupport::TempDir;

namespace {

/// One small file of each kind of decoder, a truncated JPEG (read with a warning) and a file
/// that fails.
const std::vector<std::string> kFixtures = {
    "jpeg/pass/jfif_unit_cm.jpg",
    "jpeg/pass/truncated_jpeg.jpg",
    "png/pass/bgbn4a08.png",
    "gif/pass/background_outside_palette.gif",
    "bmp/pass/V3_R5_G6_B5.bmp",
    "tiff/pass/uint16_1_4660.tif",
    "pcx/pass/indexed4.pcx",
    "emf/pass/test-009.emf",
    "sgi/pass/normalize_8bit.sgi",
    "tga/pass/rgba16.tga",
    "psd/pass/cmyk16-raw-stripped.psd",
    "jpeg/fail/jpg-size-6x6.jpg",
};

// Writes each fixture into dir under its bare file name, so the kind's subfolder is dropped, and a
// run on that folder sees all twelve files side by side; this only works while no two fixtures
// share a file name.
void copyFixtures(const TempDir& dir)
{
    for (const std::string& fixture : kFixtures) {
        const std::vector<uint8_t> bytes = testsupport::readFile(testsupport::dataPath(fixture));
        dir.write(std::filesystem::path(fixture).filename().string(),
                  std::string(bytes.begin(), bytes.end()));
    }
}

// Runs the command line on "." inside folder with JSON-lines output, then appends the cache
// options. For example, analyse(p, {"--no-cache"}) passes ". -p all --format jsonl -j 2
// --no-cache".
CliRun analyse(const std::string& folder, const std::vector<std::string>& cacheOptions,
               const std::string& properties = "all", const std::string& jobs = "2")
{
    std::vector<std::string> args = {".", "-p", properties, "--format", "jsonl", "-j", jobs};
    args.insert(args.end(), cacheOptions.begin(), cacheOptions.end());
    return runCli(folder, args);
}

// Gives a string's bytes in the same form as readFile, so contentHash can key a picture that was
// written from a string.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

} // namespace

// Three runs on the same files: the first fills the cache, the rerun reads from it, and the fresh
// run uses none. The rerun and the fresh run must each match the first run in exit status,
// standard output and standard error.
TEST(CliResultsCache, ARerunFromTheCacheIsByteForByteAFreshRun)
{
    TempDir pictures;
    copyFixtures(pictures);
    TempDir cacheDir;
    const std::string cache = cacheDir / "results.sqlite";

    const CliRun first = analyse(pictures.path(), {"--cache", cache});
    // The rerun goes through the list one file after the other, the first run in parallel.
    const CliRun rerun = analyse(pictures.path(), {"--cache", cache}, "all", "1");
    const CliRun fresh = analyse(pictures.path(), {"--no-cache"});
    ASSERT_EQ(first.status, 1) << first.err; // the one file that fails
    EXPECT_NE(first.out.find("\"warnings\""), std::string::npos) << "the truncated JPEG";
    for (const CliRun* run : {&rerun, &fresh}) {
        EXPECT_EQ(run->status, first.status);
        EXPECT_EQ(run->out, first.out);
        EXPECT_EQ(run->err, first.err) << "warnings and failures are named again";
    }

    // The rerun's values came from the cache: each file that was read is in it, found by the
    // hash of its bytes.
    analysis::ResultsCache reader;
    // The cache is opened only after all runs have finished, and it must be in the Ready state.
    ASSERT_EQ(reader.open(cache).state, analysis::CacheState::Ready);
    for (const std::string& fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        const std::vector<uint8_t> bytes = testsupport::readFile(testsupport::dataPath(fixture));
        const std::string ending = std::filesystem::path(fixture).extension().string();
        // The route is taken from the extension: ".jpg" gives Jpeg, ".png" gives Png, ".emf" gives
        // Metafile, and anything else, such as ".tif", gives Content. It is part of the key, so a
        // lookup with another route would not find the entry.
        const analysis::DecodeRoute route = ending == ".jpg"   ? analysis::DecodeRoute::Jpeg
                                            : ending == ".png" ? analysis::DecodeRoute::Png
                                            : ending == ".emf" ? analysis::DecodeRoute::Metafile
                                                               : analysis::DecodeRoute::Content;
        analysis::sFileProperty record;
        // Only the file under "/fail/" must be missing from the cache; the truncated JPEG, read
        // with a warning, must be present like the rest.
        const bool failed = fixture.find("/fail/") != std::string::npos;
        EXPECT_EQ(
            reader.lookup({analysis::contentHash(bytes), analysis::PropertySelection::all(), route},
                          record),
            !failed);
    }
}

// A planted value stays in the cache while the analysed file is renamed and a byte-identical copy
// is added. Both files should then report the planted value, since the lookup goes by content hash
// and not by name.
TEST(CliResultsCache, ACopyUnderAnotherNameIsFoundByItsContent)
{
    TempDir pictures;
    const std::string picture = clitest::ppm(24, 16, 3);
    pictures.write("a.ppm", picture);
    TempDir cacheDir;
    const std::string cache = cacheDir / "results.sqlite";
    ASSERT_EQ(analyse(pictures.path(), {"--cache", cache}).status, 0);

    // A stored value no measure would give shows where the rerun's value comes from.
    {
        analysis::ResultsCache writer;
        ASSERT_EQ(writer.open(cache).state, analysis::CacheState::Ready);
        const analysis::CacheKey key {analysis::contentHash(bytesOf(picture)),
                                      analysis::PropertySelection::all(),
                                      analysis::DecodeRoute::Content};
        analysis::sFileProperty record;
        ASSERT_TRUE(writer.lookup(key, record));
        record.sharpness = 4242.5;
        writer.store(key, record);
    }
    std::filesystem::rename(pictures / "a.ppm", pictures / "renamed.ppm");
    pictures.write("copy.ppm", picture);
    const CliRun rerun = analyse(pictures.path(), {"--cache", cache});
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    size_t found = 0;
    // Counts the occurrences of "4242.5" in the output, starting each search one character past
    // the last match.
    for (size_t at = rerun.out.find("4242.5"); at != std::string::npos;
         at = rerun.out.find("4242.5", at + 1))
        ++found;
    // Two matches: one for renamed.ppm and one for copy.ppm.
    EXPECT_EQ(found, 2u) << rerun.out;
    // Without the cache the value never appears, so in the rerun it came from the cache.
    EXPECT_EQ(analyse(pictures.path(), {"--no-cache"}).out.find("4242.5"), std::string::npos);
}

// Rewrites the picture with a different seed and the same dimensions, so the size stays the same,
// then restores both timestamps. Size and modification time are checked to be unchanged, so only
// the content differs, and the rerun must still give new output equal to an uncached run.
TEST(CliResultsCache, AFileChangedInPlaceWithItsSizeAndTimeKeptIsAnalysedAgain)
{
    TempDir pictures;
    pictures.write("a.ppm", clitest::ppm(24, 16, 1));
    TempDir cacheDir;
    const std::string cache = cacheDir / "results.sqlite";
    const CliRun before = analyse(pictures.path(), {"--cache", cache});
    ASSERT_EQ(before.status, 0) << before.err;

    struct stat was { };
    ASSERT_EQ(::stat((pictures / "a.ppm").c_str(), &was), 0);
    pictures.write("a.ppm", clitest::ppm(24, 16, 2));
    // As utimensat expects, index 0 is the access time and index 1 the modification time.
    const struct timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (pictures / "a.ppm").c_str(), times, 0), 0);
    struct stat now { };
    ASSERT_EQ(::stat((pictures / "a.ppm").c_str(), &now), 0);
    ASSERT_EQ(now.st_size, was.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);

    const CliRun after = analyse(pictures.path(), {"--cache", cache});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out, before.out);
    EXPECT_EQ(after.out, analyse(pictures.path(), {"--no-cache"}).out);
}

TEST(CliResultsCache, ACacheFileThatIsNotOursIsNamedAndLeftAsItIs)
{
    TempDir pictures;
    pictures.write("a.ppm", clitest::ppm(24, 16, 1));
    const CliRun fresh = analyse(pictures.path(), {"--no-cache"});
    ASSERT_EQ(fresh.status, 0);
    struct Case {
        const char* name;
        std::string content; ///< the file's bytes; empty: another program's database
        const char* says;
    };
    const std::vector<Case> cases = {
        {"garbage", std::string(3000, '#'), "is damaged or not a results cache"},
        {"another program's database", {}, "is not a results cache of this version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir cacheDir;
        const std::string cache = cacheDir / "results.sqlite";
        // Empty content means a valid SQLite database whose only table is unrelated; any other
        // content is written as raw bytes.
        if (c.content.empty()) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(cache.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE notes (text TEXT)", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        } else {
            cacheDir.write("results.sqlite", c.content);
        }
        // A snapshot used to show that the run leaves the file byte for byte as it was.
        const std::string before = testsupport::readText(cache);
        const CliRun run = analyse(pictures.path(), {"--cache", cache});
        EXPECT_EQ(run.status, 0);
        // The output equals the uncached run, so the bad file was ignored and nothing was read
        // from it; the message names the problem on standard error.
        EXPECT_EQ(run.out, fresh.out);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(testsupport::readText(cache), before);
    }
}

// A run asking only for pixels and compression creates no cache file, while one asking for noise
// does; options[1] is the cache path in each case.
TEST(CliResultsCache, OnlyRunsThatDecodeUseTheCache)
{
    TempDir pictures;
    pictures.write("a.ppm", clitest::ppm(24, 16, 1));
    TempDir cacheDir;
    struct Case {
        const char* properties;
        std::vector<std::string> options;
        bool created;
    };
    const std::vector<Case> cases = {
        {"pixels,compression", {"--cache", cacheDir / "header.sqlite"}, false},
        {"noise", {"--cache", cacheDir / "noise.sqlite"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        EXPECT_EQ(analyse(pictures.path(), c.options, c.properties).status, 0);
        EXPECT_EQ(std::filesystem::exists(c.options[1]), c.created);
    }
    // Passing both --no-cache and --cache makes the program exit with status 2.
    EXPECT_EQ(runCli(pictures.path(), {".", "--no-cache", "--cache", cacheDir / "x"}).status, 2)
        << "the two options exclude each other";
}
