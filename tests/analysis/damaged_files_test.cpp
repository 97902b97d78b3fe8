// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the analysis over cut and bit-flipped copies of real files of every format: the run must
// finish, each copy must either decode or be marked failed, no copy may take long and the
// memory of the run must stay bounded.
#include "analysis/analysis_run.h"
#include "analysis/source_collector.h"
#include "support/memory_peak.h"
#include "support/temp_dir.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace analysis;
using testsupport::TempDir;

namespace {

struct Sample {
    const char* format;
    const char* file; ///< below tests/data/<format>/pass
};

// Two small files per format, chosen for different encodings where the format has them.
constexpr Sample kSamples[] = {
    {"jpeg", "hopper_gray.jpg"},
    {"jpeg", "jpg-progressive.jpg"},
    {"png", "basi3p08.png"},
    {"png", "tbgn2c16.png"},
    {"gif", "smlogo2.gif"},
    {"gif", "any-disposal.gif"},
    {"tiff", "hopper2I.tif"},
    {"tiff", "fax4.tif"},
    {"bmp", "pal4rle.bmp"},
    {"bmp", "V5_A1_R5_G5_B5.bmp"},
    {"pcx", "16color.pcx"},
    {"pcx", "rgb.pcx"},
    {"pnm", "grey-binary.pgm"},
    {"pnm", "cdun2c08.ppm"},
    {"tga", "rgb-gimp-2.8.10-rle-top-left.tga"},
    {"tga", "colormapped.tga"},
    {"sgi", "rgb-gimp-2.8.10-rle.rgb"},
    {"sgi", "normalize_16bit.sgi"},
    {"psd", "rgba.psd"},
    {"psd", "cmyk16-rle-stripped.psd"},
    {"iff", "testcard_rlepbm.iff"},
    {"iff", "AmigaAmiga.iff"},
    {"pict", "FLAG_B24.PCT"},
    {"pict", "ClarisGradient45deg-3-Colors.pict"},
    {"wmf", "arrow01.wmf"},
    {"wmf", "formula4.wmf"},
    {"emf", "test-009.emf"},
    {"emf", "test-133.emf"},
};

/// SplitMix64: the same damage on every machine and every run.
class Damage {
public:
    explicit Damage(uint64_t seed) : m_state(seed) { }
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    uint64_t m_state;
};

/// Flipped copies per file; VELKOR_DAMAGE_FLIPS asks for more in a deeper run by hand.
uint64_t flippedCopies()
{
    const char* wanted = std::getenv("VELKOR_DAMAGE_FLIPS");
    return wanted ? std::strtoull(wanted, nullptr, 10) : 10;
}

/// Cut copies at five points (inside the header, then through the data) and copies with
/// flipped bits. Headers decide the most, so every flipped copy gets one flip in the first
/// 64 bytes besides the ones anywhere.
std::vector<std::vector<uint8_t>> damagedVariants(const std::vector<uint8_t>& original,
                                                  uint64_t fileSeed)
{
    std::vector<std::vector<uint8_t>> variants;
    const size_t size = original.size();
    for (size_t cut : {std::min<size_t>(size - 1, 20), size / 4, size / 2, size * 3 / 4, size - 1})
        variants.emplace_back(original.begin(), original.begin() + std::ptrdiff_t(cut));
    for (uint64_t seed = 1; seed <= flippedCopies(); ++seed) {
        Damage damage(fileSeed * 1000 + seed);
        std::vector<uint8_t> copy = original;
        const size_t headerBytes = std::min<size_t>(size, 64);
        const uint64_t headerBit = damage.next() % (headerBytes * 8);
        copy[headerBit / 8] ^= uint8_t(1u << (headerBit % 8));
        const int flips = 1 + int(seed % 4) * 2;
        for (int i = 0; i < flips; ++i) {
            const uint64_t bit = damage.next() % (size * 8);
            copy[bit / 8] ^= uint8_t(1u << (bit % 8));
        }
        variants.push_back(std::move(copy));
    }
    return variants;
}

class NoRandom : public RandomSource {
public:
    int draw() override { return 32767; }
};

/// Times every file of the run.
class TimingObserver : public AnalysisObserver {
public:
    void fileStarted(size_t, const sFileProperty&) override
    {
        m_start = std::chrono::steady_clock::now();
    }
    void fileFinished(size_t index, const sFileProperty&) override
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        secondsPerFile.resize(std::max(secondsPerFile.size(), index + 1));
        secondsPerFile[index] = seconds;
    }
    std::vector<double> secondsPerFile;

private:
    std::chrono::steady_clock::time_point m_start;
};

std::string nameEnding(const std::string& name)
{
    return name.substr(name.rfind('.'));
}

} // namespace

TEST(DamagedFiles, EveryCopyDecodesOrFailsQuicklyWithBoundedMemory)
{
    TempDir dir;
    FileList files;
    std::vector<std::string> formats;
    uint64_t fileSeed = 0;
    for (const Sample& sample : kSamples) {
        const std::vector<uint8_t> original = testsupport::readFile(
            testsupport::dataPath(std::string(sample.format) + "/pass/" + sample.file));
        ASSERT_GT(original.size(), 64u) << sample.file;
        int variantIndex = 0;
        for (const std::vector<uint8_t>& variant : damagedVariants(original, ++fileSeed)) {
            // The ending stays: the run picks some decoders by it.
            const std::string name = std::string(sample.format) + "/" + std::to_string(fileSeed)
                                     + "-" + std::to_string(variantIndex++)
                                     + nameEnding(sample.file);
            const std::string path =
                dir.write(name, std::string_view(reinterpret_cast<const char*>(variant.data()),
                                                 variant.size()));
            files.push_back(singleSourceRecord(path));
            formats.emplace_back(sample.format);
        }
    }

    const testsupport::PeakMemory memory;
    TimingObserver observer;
    NoRandom random;
    ASSERT_EQ(AnalyseFiles(files, PropertySelection::all(), observer, random),
              RunOutcome::Completed);
    const long peakGrowthKiB = memory.growthKiB();

    ASSERT_EQ(files.size(), formats.size()); // no record lost
    ASSERT_EQ(observer.secondsPerFile.size(), files.size());
    struct Outcome {
        int tried = 0;
        int decoded = 0;
        int failed = 0;
    };
    std::map<std::string, Outcome> outcomes;
    double slowest = 0;
    std::string slowestName;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].path);
        const sFileProperty& record = files[i];
        Outcome& outcome = outcomes[formats[i]];
        ++outcome.tried;
        ASSERT_LE(record.failed, 1);
        if (record.failed) {
            ++outcome.failed;
            EXPECT_EQ(record.width, kNotAvailableInt);
            EXPECT_EQ(record.sharpness, kNotAvailableDouble);
        } else {
            ++outcome.decoded;
            EXPECT_GT(record.width, 0);
            EXPECT_GT(record.height, 0);
            EXPECT_NE(record.sharpness, kNotAvailableDouble);
        }
        // Generous, so that a loaded machine or a sanitizer build does not fail it.
        EXPECT_LT(observer.secondsPerFile[i], 10.0);
        if (observer.secondsPerFile[i] > slowest) {
            slowest = observer.secondsPerFile[i];
            slowestName = record.path;
        }
    }
    // The damaged copies are small; a decoder that trusts a damaged size and fills a huge
    // picture would show here.
    EXPECT_LT(peakGrowthKiB, 256 * 1024 + testsupport::kSanitizerAllowanceKiB);

    for (const auto& [format, outcome] : outcomes)
        std::printf("[ damaged  ] %-5s tried %3d decoded %3d failed %3d\n", format.c_str(),
                    outcome.tried, outcome.decoded, outcome.failed);
    std::printf("[ damaged  ] slowest %.3f s (%s), peak memory growth %ld KiB\n", slowest,
                slowestName.c_str(), peakGrowthKiB);
}

TEST(DamagedFiles, FilesThatVanishOrChangeAfterListingFailAloneAndKeepTheirRows)
{
    TempDir dir;
    const auto copyOf = [](const char* relative) {
        const std::vector<uint8_t> bytes = testsupport::readFile(testsupport::dataPath(relative));
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string png = copyOf("png/pass/basn0g02.png");
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
        dir.write(std::string("src/") + name, png);
    FileTypeSelection types;
    types.set(FileType::Png);
    FileList files;
    SourceCollector(stderr).CollectFiles(dir / "src", types, files);
    ASSERT_EQ(files.size(), 5u);

    ::unlink((dir / "src/b.png").c_str());                  // gone
    dir.write("src/c.png", png.substr(0, 40));              // cut short
    dir.write("src/d.png", copyOf("gif/pass/smlogo2.gif")); // replaced by another format
    ::unlink((dir / "src/e.png").c_str());
    std::filesystem::create_directory(dir / "src/e.png"); // now a folder

    TimingObserver observer;
    NoRandom random;
    ASSERT_EQ(AnalyseFiles(files, PropertySelection::all(), observer, random),
              RunOutcome::Completed);
    ASSERT_EQ(files.size(), 5u);
    const std::vector<int> failed = {files[0].failed, files[1].failed, files[2].failed,
                                     files[3].failed, files[4].failed};
    // The replacement is a readable picture; the run decodes what the file now holds.
    EXPECT_EQ(failed, (std::vector<int> {0, 1, 1, 0, 1}));
    EXPECT_EQ(files[1].path, dir / "src/b.png");
}
