// SPDX-License-Identifier: GPL-3.0-or-later
// Walks the pass and fail folders of the BMP, PCX, PNM and TGA test data, so a file dropped
// there is checked without a new table row: every pass file decodes by content to the size its
// header states, every fail file raises PLTextException from its format's decoder.
#include "imaging/codecs/bmp/bmp_codec.h"
#include "imaging/codecs/pcx/pcx_codec.h"
#include "imaging/codecs/pnm/pnm_codec.h"
#include "imaging/codecs/tga/tga_codec.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace imaging;
using namespace testsupport;

namespace {

struct Folder {
    const char* name;
    DecodeFunction decode;
};

const Folder kFolders[] = {
    {"bmp", bmp::decode},
    {"pcx", pcx::decode},
    {"pnm", pnm::decode},
    {"tga", tga::decode},
};

std::vector<std::filesystem::path> filesIn(const std::string& folder)
{
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(dataPath(folder)))
        return files;
    for (const auto& entry : std::filesystem::directory_iterator(dataPath(folder)))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(LegacyCorpus, PassFilesDecodeFailFilesFail)
{
    PLAnyPicDecoder decoder;
    for (const Folder& folder : kFolders) {
        const auto passFiles = filesIn(std::string(folder.name) + "/pass");
        EXPECT_FALSE(passFiles.empty());
        for (const auto& path : passFiles) {
            SCOPED_TRACE(path.string());
            PLBmp bmp;
            ASSERT_NO_THROW(decoder.makeBmpFromFile(path.string(), bmp));
            const ImageInfo info = decoder.readHeader(path.string());
            EXPECT_EQ(info.width, bmp.width());
            EXPECT_EQ(info.height, bmp.height());
        }
        for (const auto& path : filesIn(std::string(folder.name) + "/fail")) {
            SCOPED_TRACE(path.string());
            EXPECT_TRUE(decodeError(folder.decode, readFile(path.string())).has_value());
        }
    }
}
