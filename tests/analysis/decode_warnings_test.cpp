// SPDX-License-Identifier: GPL-3.0-or-later
// What a decoder notices without failing a file reaches the file's record, and only that file's.
#include "analysis/analysis_run.h"
#include "support/temp_dir.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace analysis;
using testsupport::TempDir;

namespace {

class OnePixelClipboard : public ClipboardSource {
public:
    bool readImage(imaging::PLBmp& out) override
    {
        out.create(1, 1, imaging::PixelFormat::X8R8G8B8);
        return true;
    }
};

class ZeroRandom : public RandomSource {
public:
    int draw() override { return 0; }
};

} // namespace

TEST(DecodeWarnings, ATruncatedJpegDecodesAndItsRecordSaysSo)
{
    TempDir dir;
    using testsupport::dataPath;
    const std::vector<uint8_t> cat = testsupport::readFile(dataPath("jpeg/pass/cat.jpg"));
    const std::vector<uint8_t> whole = testsupport::readFile(dataPath("jpeg/pass/hopper_gray.jpg"));
    const std::string cut(cat.begin(), cat.begin() + ptrdiff_t(cat.size() * 2 / 3));
    const std::string fine(whole.begin(), whole.end());
    struct Case {
        std::string path;
        std::vector<std::string> warnings;
    };
    // Each file after a truncated one shows that no warning lingers from the file before.
    const Case cases[] = {
        {dir.write("cut.jpg", cut), {"truncated"}}, // the JPEG decoder, by name
        {dir.write("fine.jpg", fine), {}},
        {dir.write("cut.jfif", cut), {"truncated"}}, // the content-sniffing decoder
        {dir.write("fine.pgm", "P5\n2 1\n255\n\x10\x20"), {}},
        {dir.write("cut2.jpeg", cut), {"truncated"}},
        {std::string(clipboardName), {}},
    };
    FileList list;
    for (const Case& c : cases) {
        sFileProperty record;
        record.path = c.path;
        record.fileSize = 1000;
        list.push_back(record);
    }
    AnalysisObserver observer;
    ZeroRandom random;
    OnePixelClipboard clipboard;
    AnalyseFiles(list, PropertySelection::all(), observer, random, &clipboard);
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(list[i].failed, 0) << list[i].failure.message;
        EXPECT_EQ(list[i].warnings, cases[i].warnings);
    }
    EXPECT_EQ(list[0].width, 320); // the whole picture, its missing part filled in
    EXPECT_EQ(list[0].height, 240);
}
