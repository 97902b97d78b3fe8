// SPDX-License-Identifier: GPL-3.0-or-later
// The results cache gives back exactly what was stored, under exactly the key it was stored
// with, and trusts neither a file that is not its own nor a row that does not read back whole.
#include "analysis/results_cache.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

using namespace analysis;
using testsupport::TempDir;

namespace {

/// A read record with a value in every measured field, some of them awkward to store.
sFileProperty measuredRecord()
{
    // The doubles include NaN, negative zero, the smallest denormal, infinity and 1e-300, which a
    // plain == comparison cannot tell apart or match reliably. measuredBits compares them by their
    // bits, so only an exact store and read-back passes.
    sFileProperty r;
    r.path = "/somewhere/a.png";
    r.fileSize = 1234;
    r.width = 640;
    r.height = 480;
    r.pixelCount = 640 * 480;
    r.contentResolution = 37;
    r.dpiX = -2;
    r.dpiY = 300;
    r.frameLeft = 1;
    r.frameTop = 2;
    r.frameRight = 3;
    r.frameBottom = 4;
    r.compression = 0.1;
    r.coarseness = std::numeric_limits<double>::quiet_NaN();
    r.sharpness = -0.0;
    r.noise = std::numeric_limits<double>::denorm_min();
    r.contrast = 1.0 / 3.0;
    r.minLuminance = 3;
    r.maxLuminance = 250;
    r.brightness = std::numeric_limits<double>::infinity();
    r.shadows = 12.5;
    r.highlights = 1e-300;
    r.colourBalance = 0.7;
    r.saturation = 0.2;
    r.colourCount = 4711;
    // The two-argument constructor keeps the NUL inside the string: "bytes", the NUL and "inside"
    // make 5 + 1 + 6 = 12 bytes, where a C-string constructor would stop after "bytes".
    r.warnings = {"truncated", std::string("bytes\0inside", 12)};
    return r;
}

/// Every measured field, doubles by their bits, so NaN and -0.0 compare too.
std::vector<uint64_t> measuredBits(const sFileProperty& r)
{
    // NaN never equals itself under ==, and -0.0 equals 0.0, so each double is turned into its 64
    // bits. Negative integers such as dpiX = -2 wrap to large unsigned values and still stay
    // distinct.
    const auto b = [](double d) { return std::bit_cast<uint64_t>(d); };
    // Path, file size, failure state and warnings are left out, so tests that care about them
    // compare those fields on their own. Both sides of every comparison go through this one order.
    return {uint64_t(r.width),
            uint64_t(r.height),
            uint64_t(r.pixelCount),
            uint64_t(r.contentResolution),
            uint64_t(r.dpiX),
            uint64_t(r.dpiY),
            uint64_t(r.frameLeft),
            uint64_t(r.frameTop),
            uint64_t(r.frameRight),
            uint64_t(r.frameBottom),
            b(r.compression),
            b(r.coarseness),
            b(r.sharpness),
            b(r.noise),
            b(r.contrast),
            uint64_t(r.minLuminance),
            uint64_t(r.maxLuminance),
            b(r.brightness),
            b(r.shadows),
            b(r.highlights),
            b(r.colourBalance),
            b(r.saturation),
            uint64_t(r.colourCount)};
}

// Every key here shares the same high half of the hash. Keys therefore differ only by `low`,
// selection and route, unless a test changes `high` itself.
CacheKey keyFor(uint64_t low, PropertySelection selection = PropertySelection::all(),
                DecodeRoute route = DecodeRoute::Content)
{
    return {{0x0123456789abcdefULL, low}, selection, route};
}

/// Runs SQL on a cache file behind the cache's back.
void execSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

} // namespace

// `restored` starts with another path and a failed state, so the test shows that decoding clears
// the failure but keeps the record's own path.
TEST(ResultsCacheRecord, EveryMeasuredFieldComesBackBitForBit)
{
    const sFileProperty original = measuredRecord();
    sFileProperty restored;
    restored.path = "/elsewhere/copy.png";
    restored.failed = 1;
    restored.failure.kind = FailureKind::Damaged;
    ASSERT_TRUE(decodeMeasured(encodeMeasured(original), PropertySelection::all(), restored));
    EXPECT_EQ(measuredBits(restored), measuredBits(original));
    EXPECT_EQ(restored.warnings, original.warnings);
    EXPECT_EQ(restored.failed, 0);
    EXPECT_EQ(restored.failure.kind, FailureKind::None);
    EXPECT_EQ(restored.path, "/elsewhere/copy.png") << "the path is the file's own";
}

// Only Noise and Contrast are selected. The luminance bounds come back with Contrast, so they are
// expected too. Every other field must stay as a default-constructed record has it.
TEST(ResultsCacheRecord, OnlyTheSelectedPropertiesAreWritten)
{
    PropertySelection selection;
    selection.set(Property::Noise);
    selection.set(Property::Contrast);
    sFileProperty restored;
    ASSERT_TRUE(decodeMeasured(encodeMeasured(measuredRecord()), selection, restored));
    sFileProperty expected;
    expected.noise = measuredRecord().noise;
    expected.contrast = measuredRecord().contrast;
    expected.minLuminance = measuredRecord().minLuminance;
    expected.maxLuminance = measuredRecord().maxLuminance;
    EXPECT_EQ(measuredBits(restored), measuredBits(expected));
}

TEST(ResultsCacheRecord, StoredBytesThatDoNotReadBackWholeAreRefused)
{
    const std::vector<uint8_t> good = encodeMeasured(measuredRecord());
    // A record whose checksum is right but whose values no measure gives.
    const auto consistent = [](auto change) {
        sFileProperty r = measuredRecord();
        change(r);
        return encodeMeasured(r);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> stored;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte short", {good.begin(), good.end() - 1}},
        {"one byte more", good},
        {"a flipped bit", good},
        {"checksum only", {good.end() - 8, good.end()}},
        {"pixel count not width x height", consistent([](sFileProperty& r) { r.pixelCount += 1; })},
        {"no width", consistent([](sFileProperty& r) {
             // The pixel count is zeroed too, so that it still equals width × height and only the
             // zero width is wrong.
             r.width = 0;
             r.pixelCount = 0;
         })},
        {"resolution above 100 per cent",
         consistent([](sFileProperty& r) { r.contentResolution = 101; })},
        {"luminance above 255", consistent([](sFileProperty& r) { r.maxLuminance = 256; })},
        {"negative frame", consistent([](sFileProperty& r) { r.frameTop = -1; })},
        {"negative colour count", consistent([](sFileProperty& r) { r.colourCount = -1; })},
        {"too many warnings", consistent([](sFileProperty& r) { r.warnings.resize(65); })},
    };
    // Cases 2 and 3 start as copies of `good` and are changed here by index. Reordering the list
    // above would damage the wrong cases. Case 3 flips bit 4 of byte 20.
    cases[2].stored.push_back(0);
    cases[3].stored[20] ^= 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sFileProperty record;
        record.path = "untouched";
        record.failed = 1;
        // A refused decode must leave every measured field at its default and must not touch the
        // failed flag it was given.
        EXPECT_FALSE(decodeMeasured(c.stored, PropertySelection::all(), record));
        EXPECT_EQ(measuredBits(record), measuredBits(sFileProperty {}));
        EXPECT_EQ(record.failed, 1);
    }
}

TEST(ResultsCache, FindsARecordOnlyUnderTheKeyItWasStoredWith)
{
    TempDir dir;
    ResultsCache cache;
    // One record is stored under the full selection and another under Sharpness alone, so the
    // lookup below must find the full-selection row and not the other.
    ASSERT_EQ(cache.open(dir / "cache.sqlite").state, CacheState::Ready);
    PropertySelection some;
    some.set(Property::Sharpness);
    cache.store(keyFor(1), measuredRecord());
    cache.store(keyFor(1, some), measuredRecord());

    sFileProperty found;
    ASSERT_TRUE(cache.lookup(keyFor(1), found));
    EXPECT_EQ(measuredBits(found), measuredBits(measuredRecord()));

    PropertySelection more = some;
    more.set(Property::Noise);
    struct Miss {
        const char* name;
        CacheKey key;
    };
    CacheKey otherHigh = keyFor(1);
    otherHigh.hash.high ^= 1;
    // Each miss changes one part of the key: the low half, the high half, the selection (a
    // superset of a stored one), or the decode route.
    for (const Miss& miss :
         {Miss {"other content", keyFor(2)}, Miss {"other high half", otherHigh},
          Miss {"other selection", keyFor(1, more)},
          Miss {"other decoder", keyFor(1, PropertySelection::all(), DecodeRoute::Png)}}) {
        SCOPED_TRACE(miss.name);
        sFileProperty record;
        EXPECT_FALSE(cache.lookup(miss.key, record));
    }

    // A record that is marked failed may be stored, but it is never given back, so the file is
    // analysed again on the next run.
    sFileProperty failed = measuredRecord();
    failed.failed = 1;
    cache.store(keyFor(3), failed);
    sFileProperty record;
    EXPECT_FALSE(cache.lookup(keyFor(3), record)) << "a failed file is analysed again";
}

TEST(ResultsCache, KeepsItsRecordsForTheNextRunAndOnlyForTheSameMeasures)
{
    TempDir dir;
    const std::string path = dir / "cache.sqlite";
    {
        ResultsCache cache;
        ASSERT_EQ(cache.open(path).state, CacheState::Ready);
        cache.store(keyFor(1), measuredRecord());
        cache.store(keyFor(2), measuredRecord());
    }
    ResultsCache cache;
    ASSERT_EQ(cache.open(path).state, CacheState::Ready);
    sFileProperty record;
    EXPECT_TRUE(cache.lookup(keyFor(1), record));
    EXPECT_TRUE(cache.lookup(keyFor(2), record));
    // Values of other measures stay in the file but are never given out.
    execSql(path, "UPDATE results SET version = version + 1");
    EXPECT_FALSE(cache.lookup(keyFor(1), record));
}

TEST(ResultsCache, ARowThatDoesNotReadBackIsAMissAndIsReplacedByTheNextStore)
{
    TempDir dir;
    const std::string path = dir / "cache.sqlite";
    ResultsCache cache;
    ASSERT_EQ(cache.open(path).state, CacheState::Ready);
    const std::vector<std::pair<const char*, const char*>> damage = {
        {"wrong length", "UPDATE results SET record = substr(record, 1, 100)"},
        {"not a blob", "UPDATE results SET record = 'text'"},
        {"changed byte", "UPDATE results SET record = zeroblob(length(record))"},
    };
    // The cache stays open while each statement damages its row. Each round stores a good record
    // first. A damaged row must read as a miss with default fields, and the next store must make
    // it findable again.
    for (const auto& [name, sql] : damage) {
        SCOPED_TRACE(name);
        cache.store(keyFor(1), measuredRecord());
        execSql(path, sql);
        sFileProperty record;
        EXPECT_FALSE(cache.lookup(keyFor(1), record));
        EXPECT_EQ(measuredBits(record), measuredBits(sFileProperty {}));
        cache.store(keyFor(1), measuredRecord());
        EXPECT_TRUE(cache.lookup(keyFor(1), record));
    }
}

TEST(ResultsCache, AFileThatIsNotOurCacheIsReportedAndLeftAlone)
{
    struct Case {
        const char* name;
        std::string content; ///< bytes of the file; empty: made by `sql`
        const char* sql;
        CacheState state;
    };
    // This is the 16-byte header every SQLite database file starts with. Filling the rest with
    // 0xff gives a file that claims to be a database but cannot be read as one.
    std::string header = std::string("SQLite format 3") + '\0';
    const std::vector<Case> cases = {
        {"garbage", std::string(5000, 'x'), nullptr, CacheState::Damaged},
        {"a damaged database", header + std::string(4000, '\xff'), nullptr, CacheState::Damaged},
        {"another program's database", {}, "CREATE TABLE notes (text TEXT)", CacheState::Foreign},
        {"another program's id", {}, "PRAGMA application_id = 42", CacheState::Foreign},
        {"another cache layout",
         {},
         "PRAGMA application_id = 1450994546; PRAGMA user_version = 2",
         CacheState::Foreign},
        {"our id over another table",
         {},
         "PRAGMA application_id = 1450994546; PRAGMA user_version = 1; "
         "CREATE TABLE results (hash BLOB, record BLOB)",
         CacheState::Foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "cache.sqlite";
        if (c.sql)
            execSql(path, c.sql);
        else
            dir.write("cache.sqlite", c.content);
        // The file's bytes are taken before opening. The comparison at the end shows that neither
        // open nor store wrote to a file the cache rejected.
        const std::string before = testsupport::readText(path);
        ResultsCache cache;
        EXPECT_EQ(cache.open(path).state, c.state);
        EXPECT_FALSE(cache.isOpen());
        cache.store(keyFor(1), measuredRecord());
        sFileProperty record;
        EXPECT_FALSE(cache.lookup(keyFor(1), record));
        EXPECT_EQ(testsupport::readText(path), before);
    }
}

TEST(ResultsCache, IsCreatedWhereverTheUserHasACacheFolder)
{
    TempDir dir;
    const std::string xdg = dir / "xdg";
    struct Case {
        const char* xdg; ///< XDG_CACHE_HOME, or null for unset
        const char* home;
        std::string expected;
    };
    // An absolute XDG_CACHE_HOME is used as it is, and "/nohome" shows that HOME is not consulted
    // then. An unset, empty or relative XDG_CACHE_HOME falls back to HOME/.cache. With both unset
    // there is no path, and opening reports NoLocation.
    const std::vector<Case> cases = {
        {xdg.c_str(), "/nohome", dir / "xdg/velkor/results.sqlite"},
        {nullptr, dir.path().c_str(), dir / ".cache/velkor/results.sqlite"},
        {"", dir.path().c_str(), dir / ".cache/velkor/results.sqlite"},
        {"relative/path", dir.path().c_str(), dir / ".cache/velkor/results.sqlite"},
        {nullptr, nullptr, ""},
    };
    const std::string xdgBefore =
        std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    const std::string homeBefore = std::getenv("HOME") ? std::getenv("HOME") : "";
    const bool hadXdg = std::getenv("XDG_CACHE_HOME") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        c.xdg ? ::setenv("XDG_CACHE_HOME", c.xdg, 1) : ::unsetenv("XDG_CACHE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(defaultCachePath(), c.expected);
        ResultsCache cache;
        const CacheOpenResult opened = cache.openDefault();
        EXPECT_EQ(opened.state, c.expected.empty() ? CacheState::NoLocation : CacheState::Ready)
            << opened.detail;
        if (!c.expected.empty()) {
            // openDefault must have created the cache file, along with its folders under the
            // temporary directory.
            EXPECT_TRUE(std::filesystem::exists(c.expected));
        }
    }
    hadXdg ? ::setenv("XDG_CACHE_HOME", xdgBefore.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", homeBefore.c_str(), 1);
}

TEST(ResultsCache, SeveralConnectionsStoreAtOnceAndLoseNothing)
{
    // Each connection stands for one process of a sharded run on the same file.
    TempDir dir;
    const std::string path = dir / "cache.sqlite";
    // Each writer thread opens its own connection and stores 150 keys in its own range, w × 150 +
    // i. Together they cover keys 0 to 449 with no overlap. Each thread writes only its own slot
    // of `states`.
    constexpr int kWriters = 3;
    constexpr uint64_t kRecords = 150;
    std::vector<std::thread> writers;
    std::vector<CacheState> states(kWriters);
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            ResultsCache cache;
            states[size_t(w)] = cache.open(path).state;
            for (uint64_t i = 0; i < kRecords; ++i)
                cache.store(keyFor(uint64_t(w) * kRecords + i), measuredRecord());
        });
    for (std::thread& writer : writers)
        writer.join();
    for (const CacheState state : states)
        EXPECT_EQ(state, CacheState::Ready);
    // A fresh connection, opened after all writers have joined, must find all 3 × 150 = 450
    // records.
    ResultsCache cache;
    ASSERT_EQ(cache.open(path).state, CacheState::Ready);
    int found = 0;
    for (uint64_t i = 0; i < kWriters * kRecords; ++i) {
        sFileProperty record;
        found += cache.lookup(keyFor(i), record) ? 1 : 0;
    }
    EXPECT_EQ(found, kWriters * int(kRecords));
}

TEST(ResultsCache, HashesTheWholeContent)
{
    // 100000 bytes of the same value. The first, middle and last byte are each flipped in turn,
    // and each flip must change the hash. Flipping the byte back must give the first hash again,
    // so the whole content counts, not just a prefix or a sample.
    std::vector<uint8_t> bytes(100000, 7);
    const ContentHash before = contentHash(bytes);
    for (const size_t position : {size_t(0), size_t(50000), bytes.size() - 1}) {
        SCOPED_TRACE(position);
        bytes[position] ^= 1;
        EXPECT_FALSE(contentHash(bytes) == before);
        bytes[position] ^= 1;
        EXPECT_TRUE(contentHash(bytes) == before);
    }
}
