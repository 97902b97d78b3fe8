// SPDX-License-Identifier: GPL-3.0-or-later
// The property and file-type rows the front ends read their labels and names from.
#include "analysis/file_property.h"
#include "results/result_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace analysis;

TEST(PropertyTable, OneRowPerPropertyWithItsOwnNames)
{
    ASSERT_EQ(allProperties().size(), kPropertyCount);
    std::set<std::string> labels, names;
    for (size_t i = 0; i < kPropertyCount; ++i) {
        const PropertyInfo& info = allProperties()[i];
        SCOPED_TRACE(info.label);
        EXPECT_EQ(info.property, Property(i));
        EXPECT_STREQ(propertyLabel(info.property), info.label);
        EXPECT_TRUE(labels.insert(info.label).second);
        EXPECT_TRUE(names.insert(info.name).second);
    }
    // The labels the desktop program's buttons carry, in their order.
    EXPECT_STREQ(allProperties()[0].label, "Pixelanzahl");
    EXPECT_STREQ(allProperties()[10].label, "Überstrahlung");
    EXPECT_STREQ(allProperties()[13].label, "Farbanzahl");
}

TEST(PropertyTable, EveryPropertyHasAColumn)
{
    for (const PropertyInfo& info : allProperties()) {
        SCOPED_TRACE(info.label);
        PropertySelection only;
        only.set(info.property);
        // The three columns always shown, and at least one of the property's own.
        EXPECT_GT(results::columnMapFor(only).size(), 3u);
    }
}

TEST(FileTypeTable, OneRowPerTypeWithItsOwnNames)
{
    ASSERT_EQ(allFileTypes().size(), kFileTypeCount);
    // A label names one type, or the rows of one group that follow each other (the desktop
    // program's "Weitere" button covers the group "modern").
    std::set<std::string> labels, names;
    const FileTypeInfo* previous = nullptr;
    for (size_t i = 0; i < kFileTypeCount; ++i) {
        const FileTypeInfo& info = allFileTypes()[i];
        SCOPED_TRACE(info.name);
        EXPECT_EQ(info.type, FileType(i));
        EXPECT_STREQ(fileTypeLabel(info.type), info.label);
        const bool sameGroup =
            previous && info.group && previous->group && std::string(previous->group) == info.group;
        if (sameGroup) {
            EXPECT_STREQ(previous->label, info.label);
        } else {
            EXPECT_TRUE(labels.insert(info.label).second);
        }
        EXPECT_TRUE(names.insert(info.name).second);
        if (info.alias) {
            EXPECT_TRUE(names.insert(info.alias).second);
        }
        previous = &info;
    }
    EXPECT_EQ(labels.size(), 15u); // the desktop program's buttons
    EXPECT_STREQ(allFileTypes()[size_t(FileType::Wmf)].label, "W/EMF");
    EXPECT_STREQ(allFileTypes()[size_t(FileType::Wmf)].alias, "emf");
    EXPECT_STREQ(allFileTypes()[size_t(FileType::Raw)].label, "Weitere");
    EXPECT_STREQ(allFileTypes()[size_t(FileType::Raw)].group, "modern");
}

} // namespace
