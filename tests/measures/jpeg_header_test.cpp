// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/jpeg_header.h"
#include "support/temp_dir.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

using measures::closeJpegReader;
using measures::openJpegReader;
using measures::readJpegSize;
using testsupport::dataPath;

namespace {

struct Outcome {
    bool ok;
    int32_t width, height;
    std::string error;
    std::string diagnostics; ///< what reached standard error
};

/// One bracketed header read, as the analysis run does it, with standard error captured.
Outcome readOnce(const std::string& path)
{
    Outcome outcome {false, -7, -7, {}, {}};
    testing::internal::CaptureStderr();
    measures::JpegHeaderReader* reader = openJpegReader();
    if (reader) {
        outcome.ok = readJpegSize(*reader, path, outcome.width, outcome.height, outcome.error);
        closeJpegReader(reader);
    }
    outcome.diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(reader, nullptr);
    return outcome;
}

} // namespace

TEST(JpegHeader, ReadsDimensionsOfValidFiles)
{
    struct Case {
        const char* file;
        int32_t width, height;
    };
    const Case cases[] = {
        {"jpeg/pass/cat.jpg", 320, 240},
        {"jpeg/pass/hopper_gray.jpg", 128, 128},
        {"jpeg/pass/cmyk-sample.jpg", 160, 227},
        // The header is complete; the missing picture data is never looked at.
        {"jpeg/fail/ultrahdr.jpg", 1512, 2688},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome outcome = readOnce(dataPath(c.file));
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.width, c.width);
        EXPECT_EQ(outcome.height, c.height);
        EXPECT_EQ(outcome.diagnostics, "");
    }
}

TEST(JpegHeader, WarningsPassSilently)
{
    // Stray bytes before the first marker after SOI: libjpeg warns ("3 extraneous bytes before
    // marker") and reads on.
    std::string data = testsupport::readText(dataPath("jpeg/pass/cat.jpg"));
    data.insert(2, std::string(3, '\0'));
    const testsupport::TempDir dir;
    const Outcome outcome = readOnce(dir.write("stray.jpg", data));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.width, 320);
    EXPECT_EQ(outcome.diagnostics, "");
}

TEST(JpegHeader, FailuresLeaveOutputsAloneAndSayWhyWithoutPrinting)
{
    const Outcome missing = readOnce(dataPath("jpeg/no-such-file.jpg"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "can't open file");
    EXPECT_EQ(missing.width, -7);
    EXPECT_EQ(missing.diagnostics, "");

    // A PNG file with a JPEG name: the library's own message.
    const Outcome png = readOnce(dataPath("jpeg/fail/jpg-size-6x6.jpg"));
    EXPECT_FALSE(png.ok);
    EXPECT_EQ(png.width, -7);
    EXPECT_EQ(png.height, -7);
    EXPECT_NE(png.error.find("Not a JPEG file"), std::string::npos);
    EXPECT_EQ(png.diagnostics, "");
}

TEST(JpegHeader, ReaderStaysUsableAfterAFailure)
{
    measures::JpegHeaderReader* reader = openJpegReader();
    ASSERT_NE(reader, nullptr);
    int32_t width = 0, height = 0;
    std::string error;
    EXPECT_FALSE(
        readJpegSize(*reader, dataPath("jpeg/fail/jpg-size-6x6.jpg"), width, height, error));
    EXPECT_TRUE(readJpegSize(*reader, dataPath("jpeg/pass/cat.jpg"), width, height, error));
    EXPECT_EQ(width, 320);
    EXPECT_TRUE(
        readJpegSize(*reader, dataPath("jpeg/pass/jpg-size-7x7.jpg"), width, height, error));
    EXPECT_EQ(height, 7);
    closeJpegReader(reader);
}

TEST(JpegHeader, IndependentReadersDoNotShareState)
{
    measures::JpegHeaderReader* first = openJpegReader();
    measures::JpegHeaderReader* second = openJpegReader();
    int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    std::string error;
    EXPECT_TRUE(readJpegSize(*first, dataPath("jpeg/pass/cat.jpg"), w1, h1, error));
    EXPECT_TRUE(readJpegSize(*second, dataPath("jpeg/pass/hopper_gray.jpg"), w2, h2, error));
    EXPECT_EQ(w1, 320);
    EXPECT_EQ(w2, 128);
    closeJpegReader(first);
    closeJpegReader(second);
}
