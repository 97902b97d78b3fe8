// SPDX-License-Identifier: GPL-3.0-or-later
// One walker over the test data of every format, so a file dropped into a format's
// folder is checked without new test code:
// - tests/data/<format>/pass/: every file is recognised by its content as that format, its header
//   states the size the decoder delivers, and the decoded pixels match the file's row in
//   tests/data/<format>/pass.tsv (width, height, FNV-1a checksums of the colour bytes and of the
//   alpha bytes). A file without a row, or a row without a file, fails with the row to paste.
// - tests/data/<format>/fail/: the format's decoder rejects every file with PLTextException and
//   nothing else.
// Drawings with text (PICT, WMF, EMF) draw with whatever fonts the system has, so their rows carry
// "-" for the colour checksum and only the size and the alpha bytes are compared.
#include "imaging/codec.h"
#include "imaging/pl_exception.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace imaging;
using namespace testsupport;

namespace {

struct Format {
    const char* folder; ///< under tests/data
    const char* codec;  ///< FormatCodec::name
};

constexpr std::array kFormats = {
    Format {"bmp", "BMP"},   Format {"emf", "EMF"},   Format {"gif", "GIF"},
    Format {"iff", "IFF"},   Format {"jpeg", "JPEG"}, Format {"pcx", "PCX"},
    Format {"pict", "PCT"},  Format {"png", "PNG"},   Format {"pnm", "PGM/PPM"},
    Format {"psd", "PSD"},   Format {"sgi", "SGI"},   Format {"tga", "TGA"},
    Format {"tiff", "TIFF"}, Format {"wmf", "WMF"},   Format {"heic", "HEIC"},
    Format {"avif", "AVIF"}, Format {"webp", "WebP"}, Format {"jxl", "JPEG XL"},
    Format {"raw", "RAW"},
};

/// One row of pass.tsv.
struct Expected {
    int width = 0;
    int height = 0;
    std::string colour; ///< 16 hex digits, or "-" where the pixels depend on the fonts
    std::string alpha;
};

std::string hex(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

/// The rows of pass.tsv by file name; the first line names the columns.
std::map<std::string, Expected> readTable(const std::filesystem::path& path)
{
    std::map<std::string, Expected> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        Expected row;
        if (std::getline(fields, name, '\t')
            && fields >> row.width >> row.height >> row.colour >> row.alpha)
            rows[name] = row;
        else
            ADD_FAILURE() << path << ": unreadable row \"" << line << '"';
    }
    return rows;
}

const FormatCodec& codecNamed(const char* name)
{
    for (const FormatCodec& codec : allCodecs())
        if (std::string_view(codec.name) == name)
            return codec;
    throw std::logic_error(std::string("no codec ") + name);
}

// Names the format in failure messages instead of dumping the struct's bytes.
void PrintTo(const Format& format, std::ostream* out)
{
    *out << format.folder;
}

class Corpus : public testing::TestWithParam<Format> { };

TEST_P(Corpus, PassFilesDecodeToTheirRecordedPixels)
{
    const Format format = GetParam();
    const FormatCodec& codec = codecNamed(format.codec);
    const std::filesystem::path folder = dataPath(format.folder);
    auto table = readTable(folder / "pass.tsv");
    const auto files = filesIn(folder / "pass");
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = readFile(path.string());
        const FormatCodec* sniffed = codecFor(bytes);
        ASSERT_NE(sniffed, nullptr);
        EXPECT_STREQ(sniffed->name, codec.name);

        FileSource source(path.string());
        const ImageInfo info = codec.readHeader(source, DecodeLimits::defaults());
        PLBmp bmp;
        codec.decode(bytes, bmp, DecodeLimits::defaults());
        EXPECT_EQ(info.width, bmp.width());
        EXPECT_EQ(info.height, bmp.height());

        const std::string name = path.filename().string();
        const auto row = table.find(name);
        if (row == table.end()) {
            ADD_FAILURE() << "no row in pass.tsv; the decoder gives\n"
                          << name << '\t' << bmp.width() << '\t' << bmp.height() << '\t'
                          << hex(pixelChecksum(bmp)) << '\t' << hex(alphaChecksum(bmp));
            continue;
        }
        EXPECT_EQ(bmp.width(), row->second.width);
        EXPECT_EQ(bmp.height(), row->second.height);
        if (row->second.colour != "-") {
            EXPECT_EQ(hex(pixelChecksum(bmp)), row->second.colour);
        }
        EXPECT_EQ(hex(alphaChecksum(bmp)), row->second.alpha);
        table.erase(row);
    }
    for (const auto& [name, row] : table)
        ADD_FAILURE() << "pass.tsv names " << name << ", which is not in pass/";
}

TEST_P(Corpus, FailFilesRaiseTheDecodingError)
{
    const Format format = GetParam();
    const FormatCodec& codec = codecNamed(format.codec);
    for (const auto& path : filesIn(std::filesystem::path(dataPath(format.folder)) / "fail")) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = readFile(path.string());
        PLBmp bmp;
        EXPECT_THROW(codec.decode(bytes, bmp, DecodeLimits::defaults()), PLTextException);
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, Corpus, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format>& info) {
                             return std::string(info.param.folder);
                         });

TEST(Corpus, CoversEveryCodec)
{
    EXPECT_EQ(kFormats.size(), allCodecs().size());
    for (const Format& format : kFormats)
        EXPECT_NO_THROW(codecNamed(format.codec)) << format.codec;
}

} // namespace
