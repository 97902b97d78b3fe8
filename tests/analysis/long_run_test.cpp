// SPDX-License-Identifier: GPL-3.0-or-later
// A long run over many small files must keep its memory flat: whatever a file needs is given
// back or reused before the next one.
#include "analysis/analysis_run.h"
#include "analysis/source_collector.h"
#include "support/temp_dir.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace analysis;
using testsupport::TempDir;

namespace {

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

/// Notes the resident memory after a warm-up and at the end.
class MemoryObserver : public AnalysisObserver {
public:
    explicit MemoryObserver(size_t warmUp) : m_warmUp(warmUp) { }
    void fileFinished(size_t index, const sFileProperty& record) override
    {
        if (index + 1 == m_warmUp)
            afterWarmUpKiB = residentKiB();
        failed += record.failed;
        lastKiB = residentKiB();
    }
    long afterWarmUpKiB = 0;
    long lastKiB = 0;
    size_t failed = 0;

private:
    size_t m_warmUp;
};

class NoRandom : public RandomSource {
public:
    int draw() override { return 32767; }
};

std::string ppm(int seed)
{
    const int width = 12 + seed % 7;
    const int height = 9 + seed % 5;
    std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int i = 0; i < width * height * 3; ++i)
        data += char((i * 31 + seed * 17) & 0xFF);
    return data;
}

} // namespace

TEST(LongRun, MemoryStaysFlatOverTwoThousandFiles)
{
    constexpr size_t kFiles = 2000;
    constexpr size_t kWarmUp = 400;
    TempDir dir;
    const auto copyOf = [](const char* relative) {
        const std::vector<uint8_t> bytes = testsupport::readFile(testsupport::dataPath(relative));
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string png = copyOf("png/pass/basn0g02.png");
    const std::string gif = copyOf("gif/pass/any-disposal.gif");
    const std::string jpeg = copyOf("jpeg/pass/jpg-size-7x7.jpg");
    FileList files;
    size_t expectedFailures = 0;
    for (size_t i = 0; i < kFiles; ++i) {
        std::string path;
        const std::string stem = "f" + std::to_string(i);
        switch (i % 5) {
        case 0: path = dir.write(stem + ".ppm", ppm(int(i))); break;
        case 1: path = dir.write(stem + ".png", png); break;
        case 2: path = dir.write(stem + ".gif", gif); break;
        case 3: path = dir.write(stem + ".jpg", jpeg); break;
        default:
            // Failures take their own path through the decoders; it must not leak either.
            path = dir.write(stem + ".png", png.substr(0, png.size() / 2));
            ++expectedFailures;
        }
        files.push_back(singleSourceRecord(path));
    }

    MemoryObserver observer(kWarmUp);
    NoRandom random;
    ASSERT_EQ(AnalyseFiles(files, PropertySelection::all(), observer, random),
              RunOutcome::Completed);
    ASSERT_EQ(files.size(), kFiles);
    EXPECT_EQ(observer.failed, expectedFailures);
    const long growthKiB = observer.lastKiB - observer.afterWarmUpKiB;
    std::printf("[ long run ] resident after %zu files %ld KiB, after %zu files %ld KiB\n", kWarmUp,
                observer.afterWarmUpKiB, kFiles, observer.lastKiB);
    // 1600 more files; a leak of a few kilobytes per file would exceed this.
    EXPECT_LT(growthKiB, 4 * 1024);
}
