// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/memory_budget.h"

#include <gtest/gtest.h>

using analysis::PropertySelection;

TEST(MemoryBudget, SizesAsUsersWriteThem)
{
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    };
    const uint64_t mib = uint64_t(1) << 20;
    const Case cases[] = {
        {"4096", 4096},
        {"512M", 512 * mib},
        {"512mb", 512 * mib},
        {"512MiB", 512 * mib},
        {"4G", 4096 * mib},
        {"1.5g", 1536 * mib},
        {"2T", uint64_t(2) << 40},
        {"64k", 64 * 1024},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"G", std::nullopt},
        {"-1G", std::nullopt},
        {"4 G", std::nullopt},
        {"4X", std::nullopt},
        {"1.2.3G", std::nullopt},
        {"101%", std::nullopt},
        {"99999999999T", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analysis::parseMemorySize(c.text), c.bytes) << c.text;

    const uint64_t usable = analysis::usableMemory();
    ASSERT_GT(usable, 0u) << "this machine's memory cannot be read";
    const auto half = analysis::parseMemorySize("50%");
    ASSERT_TRUE(half);
    EXPECT_NEAR(double(*half), double(usable) / 2, 1.0);
    EXPECT_LE(analysis::defaultMemoryBudget(), usable);
    EXPECT_GE(analysis::defaultMemoryBudget(), usable / 2);
}

TEST(MemoryBudget, SizeText)
{
    EXPECT_EQ(analysis::memorySizeText(uint64_t(512) << 20), "512 MB");
    EXPECT_EQ(analysis::memorySizeText((uint64_t(512) << 20) + 1), "513 MB");
    EXPECT_EQ(analysis::memorySizeText(uint64_t(3) << 29), "1.5 GB");
}

// What a picture needs: its bitmap and file always; the transform's array of doubles for
// sharpness; the channel copies of content resolution only in the fast form.
TEST(MemoryBudget, NeedOfAPicture)
{
    const int64_t width = 4000;
    const int64_t height = 3000;
    const uint64_t pixels = uint64_t(width * height);
    PropertySelection colours;
    colours.set(analysis::Property::ColourCount);
    const analysis::MemoryNeed plain = analysis::memoryNeed(width, height, 1000, colours);
    EXPECT_GE(plain.least, 4 * pixels);
    EXPECT_EQ(plain.least, plain.kept);

    PropertySelection resolution;
    resolution.set(analysis::Property::ContentResolution);
    const analysis::MemoryNeed trips = analysis::memoryNeed(width, height, 1000, resolution);
    EXPECT_EQ(trips.least, plain.least);
    EXPECT_EQ(trips.kept, plain.kept + 3 * pixels);

    PropertySelection sharpness;
    sharpness.set(analysis::Property::Sharpness);
    const analysis::MemoryNeed spectrum = analysis::memoryNeed(width, height, 1000, sharpness);
    EXPECT_EQ(spectrum.least, plain.least + 2 * (2000 + 1) * 3000 * 8);

    // A large file counts whole while it is decoded.
    const uint64_t huge = uint64_t(3) << 30;
    EXPECT_GE(analysis::memoryNeed(width, height, huge, colours).least, huge + 4 * pixels);
    // A library that decodes into planes of its own, or a metafile drawn and copied, takes
    // its working memory beside the bitmap.
    EXPECT_GE(analysis::memoryNeed(width, height, 1000, colours, 4).least, 8 * pixels);
}
