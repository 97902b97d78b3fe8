// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/analysis_run.h"
#include "analysis/file_analyser.h"
#include "support/temp_dir.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

using namespace analysis;
using testsupport::TempDir;

namespace {

/// A real greyscale JPEG whose frame header claims width x height.
std::string jpegClaiming(uint16_t width, uint16_t height)
{
    const std::vector<uint8_t> file =
        testsupport::readFile(testsupport::dataPath("jpeg/pass/hopper_gray.jpg"));
    std::string bytes(file.begin(), file.end());
    // The first baseline frame marker is taken as the frame header. After its two marker bytes
    // come a two-byte segment length and a one-byte sample precision, so the height sits at
    // offsets 5 and 6 and the width at 7 and 8, both big-endian.
    const size_t sof = bytes.find("\xFF\xC0");
    // The last byte written is at sof + 8, so a file without the marker, or one too short to hold
    // the whole header, throws here instead of writing past the end of the string.
    if (sof == std::string::npos || sof + 9 > bytes.size())
        throw std::runtime_error("hopper_gray.jpg has no baseline frame header");
    // Worked example: a height of 65500 is 0xFFDC, so byte 5 becomes 0xFF and byte 6 becomes 0xDC.
    // All other bytes stay those of the real picture, so only the claimed size differs from a
    // valid file.
    bytes[sof + 5] = char(height >> 8), bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8), bytes[sof + 8] = char(width & 0xFF);
    return bytes;
}

// Hands the analysis a fixed bitmap as the clipboard picture. Every read succeeds and copies that
// same bitmap into the caller's object.
class FakeClipboard : public ClipboardSource {
public:
    FakeClipboard(int32_t width, int32_t height, int32_t xRes = 0, int32_t yRes = 0)
    {
        // The resolutions go into the bitmap unchecked, so a test can pass values that do not fit
        // 16 bits, such as 70000 below.
        m_bitmap.create(width, height, imaging::PixelFormat::X8R8G8B8, xRes, yRes);
    }
    bool readImage(imaging::PLBmp& out) override
    {
        ++reads;
        out = m_bitmap;
        return true;
    }
    int reads = 0;

private:
    imaging::PLBmp m_bitmap;
};

// Makes the random draw that decides whether a cancel gets a remark repeatable: every draw returns
// the value given at construction.
class FixedRandom : public RandomSource {
public:
    explicit FixedRandom(int value) : m_value(value) { }
    int draw() override { return m_value; }

private:
    int m_value;
};

/// Records what a front end would show; cancels after `cancelAfter` files.
class RecordingObserver : public AnalysisObserver {
public:
    // The run's total overwrites the initial 99, so a test can tell a call with 0 apart from no
    // call at all.
    void runStarted(size_t total) override { this->total = total; }
    void statusText(const std::string& text) override { statusTexts.push_back(text); }
    void fileFinished(size_t, const sFileProperty&) override { ++finished; }
    // With cancelAfter at 0 the run is never cancelled. With 1, cancellation is asked for as soon
    // as the first file has finished.
    bool cancelRequested() override { return cancelAfter && finished >= cancelAfter; }
    void showMessage(const std::string& text) override { messages.push_back(text); }

    size_t total = 99;
    size_t finished = 0;
    size_t cancelAfter = 0;
    std::vector<std::string> statusTexts;
    std::vector<std::string> messages;
};

// Builds a selection with exactly the listed properties set; an empty list selects nothing.
PropertySelection select(std::initializer_list<Property> properties)
{
    PropertySelection selection;
    for (Property p : properties)
        selection.set(p);
    return selection;
}

// A record with only its path and size filled in, as a file list holds it before analysis; every
// other field keeps its default.
sFileProperty recordFor(const std::string& path, uint64_t size = 0)
{
    sFileProperty record;
    record.path = path;
    record.fileSize = size;
    return record;
}

// The values a record holds after failing in full mode: -1 in every 32-bit field, 32767 in both
// resolutions and 1.7e308 in every double measure, besides the failed flag.
void expectFullModeNotAvailable(const sFileProperty& r)
{
    EXPECT_EQ(r.failed, 1);
    for (int32_t v : {r.width, r.height, r.pixelCount, r.contentResolution, r.frameLeft, r.frameTop,
                      r.frameRight, r.frameBottom, r.minLuminance, r.maxLuminance, r.colourCount})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(r.dpiX, 32767);
    EXPECT_EQ(r.dpiY, 32767);
    for (double v : {r.compression, r.coarseness, r.sharpness, r.noise, r.contrast, r.brightness,
                     r.shadows, r.highlights, r.colourBalance, r.saturation})
        EXPECT_EQ(v, 1.7e308);
}

} // namespace

TEST(AnalysisMode, OnlyPixelCountAndCompressionAvoidDecoding)
{
    EXPECT_EQ(analysisMode(select({})), AnalysisMode::HeaderOnly);
    EXPECT_EQ(analysisMode(select({Property::PixelCount, Property::Compression})),
              AnalysisMode::HeaderOnly);
    // Every property other than the two header-only ones, selected next to PixelCount, must switch
    // the whole run to full decoding.
    for (size_t i = 0; i < kPropertyCount; ++i) {
        const auto p = Property(i);
        if (p == Property::PixelCount || p == Property::Compression)
            continue;
        SCOPED_TRACE(propertyLabel(p));
        EXPECT_EQ(analysisMode(select({Property::PixelCount, p})), AnalysisMode::Full);
    }
}

// 70000 & 0xFFFF is 70000 - 65536 = 4464, which fits int16_t, so dpiX is 4464 while dpiY keeps 96.
// The 3 x 2 bitmap gives a pixel count of 6, and compression is 0.
TEST(AnalyseFiles, ClipboardInFullModeKeepsLow16BitsOfResolutionAndZeroCompression)
{
    FakeClipboard clipboard(3, 2, 70000, 96);
    FileList list {recordFor(std::string(clipboardName))};
    RecordingObserver observer;
    FixedRandom random(0);
    AnalyseFiles(list, select({Property::PixelCount, Property::Dpi, Property::Compression}),
                 observer, random, &clipboard);
    ASSERT_EQ(list.size(), 1u);
    const sFileProperty& r = list[0];
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.pixelCount, 6);
    EXPECT_EQ(r.dpiX, int16_t(70000 & 0xFFFF));
    EXPECT_EQ(r.dpiY, 96);
    EXPECT_EQ(r.compression, 0.0);
    EXPECT_TRUE(observer.messages.empty());
    EXPECT_EQ(observer.total, 1u);
}

// 40 x 30 gives a pixel count of 1200 without a decode, because Compression alone selects
// header-only mode.
TEST(AnalyseFiles, ClipboardInHeaderOnlyModeGivesDimensions)
{
    FakeClipboard clipboard(40, 30);
    FileList list {recordFor(std::string(clipboardName))};
    RecordingObserver observer;
    FixedRandom random(0);
    AnalyseFiles(list, select({Property::Compression}), observer, random, &clipboard);
    EXPECT_EQ(list[0].failed, 0);
    EXPECT_EQ(list[0].pixelCount, 1200);
    EXPECT_EQ(list[0].compression, 0.0);
    EXPECT_TRUE(observer.statusTexts.empty()); // header-only runs show no status text
}

TEST(AnalyseFiles, MissingClipboardFailsWithTheMessageInBothModes)
{
    // The same missing clipboard is tried once with every property selected (full mode) and once
    // with PixelCount alone (header-only mode).
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "header only");
        sFileProperty record = recordFor(std::string(clipboardName));
        // Contrast is preset to 42, so the test can show that a header-only failure leaves every
        // field except the failed flag, width, pixel count and compression as it was.
        record.contrast = 42.0;
        FileList list {record};
        RecordingObserver observer;
        FixedRandom random(0);
        // A null clipboard source means no clipboard picture can be read, which is the case under
        // test.
        AnalyseFiles(list, full ? PropertySelection::all() : select({Property::PixelCount}),
                     observer, random, nullptr);
        EXPECT_EQ(observer.messages,
                  std::vector<std::string> {"Clipboard konnte nicht als Bild gelesen werden"});
        if (full) {
            expectFullModeNotAvailable(list[0]);
        } else {
            EXPECT_EQ(list[0].failed, 1);
            EXPECT_EQ(list[0].width, 0);
            EXPECT_EQ(list[0].pixelCount, 0);
            EXPECT_EQ(list[0].compression, 0.0);
            EXPECT_EQ(list[0].contrast, 42.0); // header-only failure writes nothing else
        }
    }
}

TEST(AnalyseFiles, UnreadableFilesFailWithTheValuesOfTheirMode)
{
    TempDir dir;
    const std::string garbage(300, '\x5A');
    const std::vector<std::string> paths = {
        dir.write("a.jpg", garbage), dir.write("b.bmp", garbage), dir.write("c.png", garbage),
        dir.write("d.wmf", garbage), dir / "missing.tga"};
    for (bool full : {true, false}) {
        FileList list;
        for (const std::string& p : paths)
            list.push_back(recordFor(p, 300));
        // Saturation is preset to 7, so the header-only branch can check that a failure leaves the
        // measure fields untouched.
        for (sFileProperty& r : list)
            r.saturation = 7.0;
        RecordingObserver observer;
        FixedRandom random(0);
        AnalyseFiles(list, full ? PropertySelection::all() : select({Property::Compression}),
                     observer, random);
        ASSERT_EQ(list.size(), paths.size());
        for (const sFileProperty& r : list) {
            SCOPED_TRACE(r.path + (full ? " full" : " header only"));
            // The pointer difference gives the record's index, so the check also proves that the
            // run keeps the records in list order.
            EXPECT_EQ(r.path, paths[size_t(&r - list.data())]);
            EXPECT_EQ(r.fileSize, 300u);
            if (full) {
                expectFullModeNotAvailable(r);
            } else {
                EXPECT_EQ(r.failed, 1);
                EXPECT_EQ(r.width, 0);
                EXPECT_EQ(r.compression, 0.0);
                EXPECT_EQ(r.saturation, 7.0);
            }
        }
        // Unreadable and missing files report only through their record; unlike a missing
        // clipboard, they send no message to the observer.
        EXPECT_TRUE(observer.messages.empty());
    }
}

TEST(AnalyseFiles, FailureInsideTheTestEncodingFailsTheFileOnly)
{
    // An empty picture cannot be encoded as JPEG: the coarseness step throws after the decode
    // succeeded, and the file must fail with the full set of not-available values.
    FakeClipboard empty(0, 0);
    FileList list {recordFor(std::string(clipboardName))};
    RecordingObserver observer;
    FixedRandom random(0);
    AnalyseFiles(list, select({Property::PixelCount, Property::Coarseness}), observer, random,
                 &empty);
    expectFullModeNotAvailable(list[0]);
    EXPECT_TRUE(observer.messages.empty());
}

// exact55 is 1 + 50 + 4 = 55 characters and long56 is one more. Both must show the same text after
// the leading newline, so the extra leading 'q' is cut off.
TEST(AnalyseFiles, StatusTextShowsTheLast55Characters)
{
    const std::string exact55 = "/" + std::string(50, 'p') + ".xyz";
    const std::string long56 = "q" + exact55;
    FileList list {recordFor(exact55), recordFor(long56)};
    RecordingObserver observer;
    FixedRandom random(0);
    // Dpi alone forces full mode, as the mode test shows, and only full runs show status text, so
    // each of the two files yields one text.
    AnalyseFiles(list, select({Property::Dpi}), observer, random);
    ASSERT_EQ(observer.statusTexts.size(), 2u);
    EXPECT_EQ(observer.statusTexts[0], "\n" + exact55);
    EXPECT_EQ(observer.statusTexts[1], "\n" + exact55);
}

TEST(AnalyseFiles, CancelKeepsTheFinishedRecordAndSometimesRemarks)
{
    struct Case {
        int draw;
        bool remark;
    };
    // A draw of 326 brings the remark, while 327 and 32767 do not.
    for (const Case c : {Case {326, true}, Case {327, false}, Case {32767, false}}) {
        SCOPED_TRACE(c.draw);
        FileList list;
        for (int i = 0; i < 10; ++i)
            list.push_back(recordFor("/nonexistent/f" + std::to_string(i) + ".bmp"));
        RecordingObserver observer;
        // The run must stop after the first file and cut the list down to that one finished
        // record. The nine files it never reached are dropped, not kept unanalysed.
        observer.cancelAfter = 1;
        FixedRandom random(c.draw);
        EXPECT_EQ(AnalyseFiles(list, select({Property::PixelCount}), observer, random),
                  RunOutcome::Cancelled);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].path, "/nonexistent/f0.bmp");
        EXPECT_EQ(list[0].failed, 1);
        EXPECT_EQ(observer.messages.size(), c.remark ? 1u : 0u);
        if (c.remark) {
            EXPECT_EQ(observer.messages[0], "Abbrechen?\nGerade jetzt, wo's so schön läuft?");
        }
    }
}

TEST(AnalyseFiles, EmptyListReturnsAtOnce)
{
    FileList list;
    RecordingObserver observer;
    FixedRandom random(0);
    EXPECT_EQ(AnalyseFiles(list, PropertySelection::all(), observer, random),
              RunOutcome::Completed);
    // The observer starts with a total of 99, so 0 here proves runStarted was called even for an
    // empty list.
    EXPECT_EQ(observer.total, 0u);
    EXPECT_EQ(observer.finished, 0u);
}

namespace {

/// Every field of a record, doubles in hexadecimal, so two records compare bit for bit.
std::string describe(const sFileProperty& r)
{
    std::string text = r.path + " t" + std::to_string(r.lastWriteTime);
    // Every integer field is widened to int64_t so one loop can print them all; the signed 16-bit
    // resolutions keep their sign.
    for (int64_t v :
         {int64_t(r.fileSize), int64_t(r.failed), int64_t(r.width), int64_t(r.height),
          int64_t(r.pixelCount), int64_t(r.contentResolution), int64_t(r.dpiX), int64_t(r.dpiY),
          int64_t(r.frameLeft), int64_t(r.frameTop), int64_t(r.frameRight), int64_t(r.frameBottom),
          int64_t(r.minLuminance), int64_t(r.maxLuminance), int64_t(r.colourCount)})
        text += " " + std::to_string(v);
    for (double v : {r.compression, r.coarseness, r.sharpness, r.noise, r.contrast, r.brightness,
                     r.shadows, r.highlights, r.colourBalance, r.saturation}) {
        char buffer[40];
        // %a prints the exact binary value in hexadecimal, so two doubles give the same text only
        // if their bits agree, with no rounding hiding a difference.
        std::snprintf(buffer, sizeof buffer, " %a", v);
        text += buffer;
    }
    return text;
}

/// A soft picture with a few hard edges and some grain, as a binary PPM.
std::string ppmPicture(int width, int height, int seed)
{
    // The binary PPM header is the magic P6, then the width and height, then a maximum sample of
    // 255; three bytes per pixel follow, row by row.
    std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    uint32_t state = uint32_t(seed) * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A linear congruential step for each pixel. Only the bits from 16 upward feed the
            // grain, which keeps the picture the same for the same seed on every run.
            state = state * 1103515245u + 12345u;
            // The remainder 0..8 minus 4 gives grain from -4 to +4.
            const int grain = int((state >> 16) % 9) - 4;
            // Blocks 17 pixels wide and 13 high form diagonal bands. Every third band, shifted by
            // the seed, gets an edge of 90, which makes the hard edges.
            const int edge = (x / 17 + y / 13 + seed) % 3 == 0 ? 90 : 0;
            // Red is a horizontal ramp plus grain plus half the edge; green is a vertical ramp
            // minus grain plus the full edge; blue is a diagonal ramp that wraps at 256. For
            // example, x = 60 in a 120-wide picture gives a red ramp of 127 before grain.
            data += char(std::clamp(x * 255 / width + grain + edge / 2, 0, 255));
            data += char(std::clamp(y * 255 / height - grain + edge, 0, 255));
            data += char(std::clamp((x + y + seed * 30) % 256 + grain, 0, 255));
        }
    return data;
}

/// A folder of JPEG, PNG, TIFF, BMP and PPM pictures of a few sizes, a damaged file and a
/// missing one, in list order.
FileList mixedFolder(TempDir& dir)
{
    struct Picture {
        const char* name;
        const char* converter; // netpbm or libjpeg program from PPM, or null to keep the PPM
        int width;
        int height;
    };
    const Picture pictures[] = {
        {"a.jpg", "cjpeg -quality 85", 120, 90},
        {"b.png", "pnmtopng", 64, 100},
        {"c.tif", "pnmtotiff", 90, 41},
        {"d.bmp", "ppmtobmp", 33, 75},
        {"e.ppm", nullptr, 140, 60},
        {"f.jpg", "cjpeg -quality 60", 80, 80},
        {"g.png", "pnmtopng", 17, 9},
    };
    FileList list;
    int seed = 0;
    // Because seed is pre-incremented, the pictures get seeds 1 to 7, each different from the
    // others.
    for (const Picture& p : pictures) {
        // The source is written under the final name plus ".ppm", so the converted file, or the
        // renamed PPM, can take the plain name.
        const std::string ppm =
            dir.write(std::string(p.name) + ".ppm", ppmPicture(p.width, p.height, ++seed));
        const std::string path = dir / p.name;
        if (p.converter) {
            // The converter's output is redirected into the target and its error output is
            // discarded. A non-zero exit, for example from a missing tool, throws with the command
            // text.
            const std::string command =
                std::string(p.converter) + " " + ppm + " > " + path + " 2>/dev/null";
            if (std::system(command.c_str()) != 0)
                throw std::runtime_error(command);
        } else {
            std::rename(ppm.c_str(), path.c_str());
        }
        // The size is read from disk because the converters decide it.
        list.push_back(recordFor(path, uint32_t(std::filesystem::file_size(path))));
    }
    // Putting the damaged file at index 3 places it between pictures, so the order of records is
    // a, b, c, broken, d, e, f, g, missing: nine records in all.
    list.insert(list.begin() + 3, recordFor(dir.write("broken.png", "\x89PNG\r\n\x1a\n cut"), 13));
    // Never written, so the analysis finds the file gone.
    list.push_back(recordFor(dir / "missing.bmp"));
    return list;
}

/// Checks that every call comes from one thread and in list order, as the observer contract
/// promises; records what each finished record held when it was reported.
class OrderCheckingObserver : public AnalysisObserver {
public:
    void runStarted(size_t total) override
    {
        check();
        this->total = total;
    }
    void fileStarted(size_t index, const sFileProperty& record) override
    {
        check();
        // Each start must carry the next index, so files start strictly in list order, without
        // gaps or repeats.
        EXPECT_EQ(index, started.size());
        started.push_back(record.path);
    }
    void fileFinished(size_t index, const sFileProperty& record) override
    {
        check();
        EXPECT_EQ(index, finished.size());
        EXPECT_LT(index, started.size()); // started before it finished
        // The record is described at the moment it is reported. A later comparison with the
        // sequential run then shows that the record was already complete when the observer saw it.
        finished.push_back(describe(record));
    }
    bool cancelRequested() override
    {
        check();
        return cancelAfter && finished.size() >= cancelAfter;
    }

    size_t total = 0;
    size_t cancelAfter = 0;
    std::vector<std::string> started;
    std::vector<std::string> finished;

private:
    void check()
    {
        // m_thread was taken when the observer was built on the test's thread, so every call must
        // come from that thread.
        EXPECT_EQ(std::this_thread::get_id(), m_thread);
        // Two calls overlapping would mean two threads inside the observer.
        EXPECT_FALSE(m_inside.exchange(true));
        m_inside = false;
    }
    std::thread::id m_thread = std::this_thread::get_id();
    std::atomic<bool> m_inside {false};
};

} // namespace

TEST(AnalyseFiles, ParallelRunsGiveTheRecordsOfTheSequentialRun)
{
    TempDir dir;
    const FileList folder = mixedFolder(dir);
    for (bool full : {true, false}) {
        const PropertySelection selection =
            full ? PropertySelection::all() : select({Property::PixelCount, Property::Compression});
        // Header-only workers take runs of records: a long list spreads several runs, and a
        // part-run at its end, over the workers.
        FileList original = folder;
        // In header-only mode the folder appears 13 times: 13 x 9 = 117 records. Full mode keeps
        // the nine.
        for (int copy = 0; !full && copy < 12; ++copy)
            original.insert(original.end(), folder.begin(), folder.end());
        FileList sequential = original;
        RecordingObserver quiet;
        FixedRandom random(0);
        // One job gives the reference records that every parallel setting must reproduce bit for
        // bit.
        ASSERT_EQ(AnalyseFiles(sequential, selection, quiet, random, nullptr, RunOptions {1}),
                  RunOutcome::Completed);
        struct Case {
            unsigned jobs;
            uint64_t budget;
        };
        // A budget for about one picture at a time lets the files through one by one.
        for (const Case c :
             {Case {4, 0}, Case {3, uint64_t(72) << 20}, Case {2, uint64_t(200) << 20}}) {
            SCOPED_TRACE(std::string(full ? "full, " : "header only, ") + std::to_string(c.jobs)
                         + " jobs, budget " + std::to_string(c.budget));
            FileList parallel = original;
            OrderCheckingObserver observer;
            ASSERT_EQ(AnalyseFiles(parallel, selection, observer, random, nullptr,
                                   RunOptions {c.jobs, c.budget}),
                      RunOutcome::Completed);
            ASSERT_EQ(parallel.size(), sequential.size());
            EXPECT_EQ(observer.total, original.size());
            EXPECT_EQ(observer.started.size(), original.size());
            // Both the final records and what the observer saw on finishing must match the
            // sequential run.
            for (size_t i = 0; i < parallel.size(); ++i) {
                EXPECT_EQ(describe(parallel[i]), describe(sequential[i]));
                EXPECT_EQ(observer.finished[i], describe(sequential[i]));
            }
        }
        // Index 0 is a.jpg, which succeeds. Index 3 is the damaged PNG. Index folder.size() - 1,
        // which is 8, is the missing file, and in header-only mode so is the last record of the
        // final copy.
        EXPECT_EQ(sequential[0].failed, 0);
        EXPECT_EQ(sequential[3].failed, 1); // the damaged file
        EXPECT_EQ(sequential[folder.size() - 1].failed, 1);
        EXPECT_EQ(sequential.back().failed, 1);
    }
}

TEST(AnalyseFiles, ParallelCancelKeepsAGaplessPrefixOfCompleteRecords)
{
    TempDir dir;
    const FileList original = mixedFolder(dir);
    FileList sequential = original;
    RecordingObserver quiet;
    FixedRandom random(0);
    AnalyseFiles(sequential, PropertySelection::all(), quiet, random);
    for (size_t cancelAfter : {size_t(1), size_t(4)}) {
        SCOPED_TRACE(cancelAfter);
        FileList list = original;
        OrderCheckingObserver observer;
        observer.cancelAfter = cancelAfter;
        // With three workers, others may still be busy when the cancel comes; their records must
        // either finish completely or be dropped.
        EXPECT_EQ(
            AnalyseFiles(list, PropertySelection::all(), observer, random, nullptr, RunOptions {3}),
            RunOutcome::Cancelled);
        // Whatever the other workers had started stays, complete and in order.
        EXPECT_GE(list.size(), cancelAfter);
        // The list keeps only records the observer saw finish, so no half-analysed record survives
        // the cancel.
        EXPECT_EQ(observer.finished.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(describe(list[i]), describe(sequential[i]));
    }
}

TEST(AnalyseFiles, FailedFilesCarryTheirReasonInBothModes)
{
    TempDir dir;
    struct Case {
        std::string path;
        FailureKind full;
        FailureKind headerOnly;
    };
    const std::string png = "\x89PNG\r\n\x1a\n";
    // Each case gives the failure kind for full mode and then for header-only mode. The PGM cut
    // short claims 40 x 40 = 1600 samples but holds 2. The huge PGM claims 65000 x 65000 =
    // 4,225,000,000 pixels. The three-byte JPEG counts as truncated when decoded but damaged when
    // only its header is read.
    const Case cases[] = {
        {dir.write("fine.pgm", "P5\n2 1\n255\n\x10\x20"), FailureKind::None, FailureKind::None},
        {dir.write("noise.bmp", std::string(300, '\x5A')), FailureKind::UnsupportedType,
         FailureKind::UnsupportedType},
        {dir.write("cut.pgm", "P5\n40 40\n255\n\x01\x02"), FailureKind::Truncated,
         FailureKind::Truncated},
        {dir.write("huge.pgm", "P5\n65000 65000\n255\n" + std::string(64, '\x7f')),
         FailureKind::TooLarge, FailureKind::TooLarge},
        {dir.write("cut.jpg", "\xFF\xD8\xFF"), FailureKind::Truncated, FailureKind::Damaged},
        // Beyond the pixel limit: the JPEG header reader must refuse it as the decoder does.
        {dir.write("huge.jpg", jpegClaiming(65500, 65500)), FailureKind::TooLarge,
         FailureKind::TooLarge},
        {dir / "gone.tga", FailureKind::Vanished, FailureKind::Vanished},
        {std::string(clipboardName), FailureKind::NoClipboardPicture,
         FailureKind::NoClipboardPicture},
    };
    for (bool full : {true, false}) {
        FileList list;
        for (const Case& c : cases)
            list.push_back(recordFor(c.path, 300));
        RecordingObserver observer;
        FixedRandom random(0);
        // PixelCount alone keeps the run header-only, so the header readers alone must find each
        // failure.
        AnalyseFiles(list, full ? PropertySelection::all() : select({Property::PixelCount}),
                     observer, random, nullptr);
        ASSERT_EQ(list.size(), std::size(cases));
        for (size_t i = 0; i < list.size(); ++i) {
            const Case& c = cases[i];
            const FailureKind expected = full ? c.full : c.headerOnly;
            SCOPED_TRACE(c.path + (full ? " full" : " header only"));
            EXPECT_EQ(list[i].failure.kind, expected) << list[i].failure.message;
            // The failed flag must agree with the kind: 0 only when there is no failure.
            EXPECT_EQ(list[i].failed, expected == FailureKind::None ? 0 : 1);
            // A decoder's words come along where it said something.
            if (expected == FailureKind::TooLarge || expected == FailureKind::Truncated) {
                EXPECT_FALSE(list[i].failure.message.empty());
            }
        }
    }
}

TEST(AnalyseFiles, ProgressMovesWithinAFileAndCountsEveryFileWhole)
{
    TempDir dir;
    const std::string path = dir.write("big.ppm", ppmPicture(400, 300, 7));
    // The analyser is used on its own, outside a run, with no clipboard source.
    FileAnalyser analyser(PropertySelection::all(), nullptr);
    RunProgress progress;
    analyser.setProgress(&progress);
    // Asked before every round trip of the content resolution: the count seen there must have
    // moved past the decoding and the other measures, and go on moving, short of a whole file.
    std::vector<uint64_t> seen;
    // Each time the measure asks how many threads it may use, the budget notes the run's progress
    // at that moment and allows one.
    class Watching : public measures::ThreadBudget {
    public:
        Watching(const RunProgress& progress, std::vector<uint64_t>& seen)
            : m_progress(progress), m_seen(seen)
        {
        }

    protected:
        unsigned allowed() const override
        {
            m_seen.push_back(m_progress.done());
            return 1;
        }

    private:
        const RunProgress& m_progress;
        std::vector<uint64_t>& m_seen;
    } budget(progress, seen);
    analyser.setMeasureThreads(budget);
    sFileProperty record = recordFor(path, 1000);
    analyser.analyse(record);
    ASSERT_EQ(record.failed, 0);
    ASSERT_GE(seen.size(), 2u);
    // The first note must be past a tenth of one file's share and the notes must rise strictly,
    // staying below a whole file, while the finished file counts exactly one share.
    EXPECT_GT(seen.front(), RunProgress::kPerFile / 10);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_LT(seen.back(), RunProgress::kPerFile);
    EXPECT_EQ(progress.done(), RunProgress::kPerFile);

    const FileList folder = mixedFolder(dir);
    for (unsigned jobs : {1u, 3u}) {
        for (bool full : {true, false}) {
            SCOPED_TRACE(std::to_string(jobs) + (full ? " jobs, full" : " jobs, header only"));
            FileList list = folder;
            RunProgress run;
            RunOptions options {jobs};
            options.progress = &run;
            RecordingObserver observer;
            FixedRandom random(0);
            AnalyseFiles(list, full ? PropertySelection::all() : select({Property::PixelCount}),
                         observer, random, nullptr, options);
            // Every file counts one whole share, failed and missing ones included: nine files give
            // 9 x kPerFile.
            EXPECT_EQ(run.done(), list.size() * RunProgress::kPerFile);
        }
    }
}

TEST(FileAnalyser, BudgetCountsThePictureItsMeasuresAndTheFileReadWhole)
{
    TempDir dir;
    const std::string picture = dir.write("p.ppm", ppmPicture(40, 30, 1));
    const std::string damaged = dir.write("d.png", "\x89PNG\r\n\x1a\n no header");
    // 40 x 30 pixels at four bytes each is 4800 bytes.
    const uint64_t bitmap = 40 * 30 * 4;
    // A 2 GB file that claims few pixels must still keep another such file from running beside
    // it: both are held in memory whole.
    const uint64_t huge = uint64_t(2) << 30;
    FileAnalyser all(PropertySelection::all(), nullptr);
    EXPECT_GE(all.memoryToAnalyse(recordFor(picture, 3615)), bitmap + 3615);
    EXPECT_GE(all.memoryToAnalyse(recordFor(picture, huge)), bitmap + huge);
    // A header that cannot be read gives no picture size, so the need is exactly the file's own
    // bytes.
    EXPECT_EQ(all.memoryToAnalyse(recordFor(damaged, 6400)), 6400u)
        << "an unreadable header still costs its bytes";
    // The transform of sharpness takes twice the bitmap.
    FileAnalyser pixelsOnly(select({Property::ColourCount}), nullptr);
    FileAnalyser withSharpness(select({Property::ColourCount, Property::Sharpness}), nullptr);
    // With sharpness the need grows by at least 2 x 4800 = 9600 bytes over the same pixel measure
    // alone.
    EXPECT_GE(withSharpness.memoryToAnalyse(recordFor(picture, 3615))
                  - pixelsOnly.memoryToAnalyse(recordFor(picture, 3615)),
              2 * bitmap);
    FileAnalyser headerOnly(select({Property::PixelCount}), nullptr);
    // Header-only analysis keeps no file or bitmap in memory, so even a 2 GiB file needs 0.
    EXPECT_EQ(headerOnly.memoryToAnalyse(recordFor(picture, huge)), 0u);
}

// A picture whose analysis needs more than the budget fails alone, before it is decoded, and
// one that fits only with its buffers freed early gives the values of the fast form.
TEST(FileAnalyser, MemoryBudgetDecidesHowAndWhetherAPictureIsAnalysed)
{
    TempDir dir;
    const std::string picture = dir.write("p.ppm", ppmPicture(300, 200, 3));
    const PropertySelection selection = PropertySelection::all();
    // The need is computed from the picture's 300 x 200 size and a file size of 1000. need.least
    // is the smallest it can run in, need.kept the need with every buffer kept.
    const analysis::MemoryNeed need = analysis::memoryNeed(300, 200, 1000, selection);
    ASSERT_LT(need.least, need.kept);

    sFileProperty fast = recordFor(picture, 1000);
    FileAnalyser generous(selection, nullptr);
    generous.analyse(fast);
    ASSERT_EQ(fast.failed, 0);

    sFileProperty lean = recordFor(picture, 1000);
    FileAnalyser tight(selection, nullptr);
    // A budget of exactly need.least must still succeed and give the same bits as the unlimited
    // run.
    tight.setMemoryBudget(need.least);
    tight.analyse(lean);
    EXPECT_EQ(describe(lean), describe(fast));

    sFileProperty refused = recordFor(picture, 1000);
    FileAnalyser tooTight(selection, nullptr);
    // One byte less than need.least must fail with TooLarge, and the message must state the need
    // and the budget.
    tooTight.setMemoryBudget(need.least - 1);
    tooTight.analyse(refused);
    EXPECT_EQ(refused.failed, 1);
    EXPECT_EQ(refused.failure.kind, FailureKind::TooLarge);
    EXPECT_NE(refused.failure.message.find("300 x 200 pixels need about"), std::string::npos)
        << refused.failure.message;
    EXPECT_NE(refused.failure.message.find("more than the budget of"), std::string::npos);
}
