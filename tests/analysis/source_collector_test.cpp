// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/path_text.h"
#include "analysis/source_collector.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace analysis;
using testsupport::TempDir;

namespace {

FileTypeSelection typesOf(std::initializer_list<FileType> types, bool subdirectories = false)
{
    FileTypeSelection selection;
    selection.subdirectories = subdirectories;
    for (FileType t : types)
        selection.set(t);
    return selection;
}

FileTypeSelection allTypes(bool subdirectories)
{
    FileTypeSelection selection;
    selection.types.fill(true);
    selection.subdirectories = subdirectories;
    return selection;
}

std::vector<std::string> namesBelow(const FileList& list, const std::string& root)
{
    std::vector<std::string> names;
    for (const sFileProperty& r : list)
        names.push_back(r.path.substr(root.size() + 1));
    return names;
}

/// Collects with diagnostics captured in a temporary stream.
struct Collected {
    FileList list;
    std::string diagnostics;
};

Collected collect(const std::string& source, const FileTypeSelection& selection)
{
    std::FILE* diag = std::tmpfile();
    Collected out;
    SourceCollector(diag).CollectFiles(source, selection, out.list);
    std::fflush(diag);
    std::rewind(diag);
    char buffer[8192];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, diag)) > 0)
        out.diagnostics.append(buffer, n);
    std::fclose(diag);
    return out;
}

} // namespace

TEST(SourceCollector, EndingsDecideAndNamesMustMatchExactly)
{
    TempDir dir;
    for (const char* name : {"a.JPG", "b.jpeg", "c.jpe", "d.tiff", "e.TIF", "jpeg", "f.rgb",
                             "gpict", "h.Emf", "i.wmf.bak"})
        dir.write(name, "x");
    dir.mkdir("x.jpg");
    dir.write("x.jpg/inner.jpg", "x");

    const Collected jpgTif = collect(dir.path(), typesOf({FileType::Jpg, FileType::Tif}));
    EXPECT_EQ(namesBelow(jpgTif.list, dir.path()),
              (std::vector<std::string> {"a.JPG", "b.jpeg", "e.TIF", "jpeg"}));
    EXPECT_EQ(jpgTif.diagnostics, "");

    const Collected all = collect(dir.path(), allTypes(false));
    EXPECT_EQ(namesBelow(all.list, dir.path()),
              (std::vector<std::string> {"a.JPG", "b.jpeg", "e.TIF", "gpict", "h.Emf", "jpeg"}));
}

TEST(SourceCollector, ExtensionListFollowsTheTypeOrder)
{
    SourceCollector collector;
    FileList list;
    collector.CollectFiles(std::string(clipboardName), allTypes(false), list);
    EXPECT_EQ(collector.extensionList(),
              (std::vector<std::string> {
                  ".jpg", "jpeg", ".bmp", ".gif", ".iff", ".tif", ".pcx", ".pgm", ".pct", "pict",
                  ".png", ".ppm", ".psd", ".sgi", ".tga", ".wmf", ".emf", "heic", "heif", "avif",
                  "webp", ".jxl", ".cr2", ".cr3", ".crw", ".nef", ".nrw", ".arw", ".srf", ".sr2",
                  ".raf", ".orf", ".rw2", ".rwl", ".dng", ".pef", ".srw", ".mrw", ".x3f", ".3fr",
                  ".erf", ".kdc", ".dcr", ".mos", ".mef", ".iiq"}));
    EXPECT_TRUE(collector.HasWantedExtension(".JpG"));
    EXPECT_TRUE(collector.HasWantedExtension("PICT"));
    EXPECT_FALSE(collector.HasWantedExtension(".jpe"));
    EXPECT_FALSE(collector.HasWantedExtension("<<<<"));
}

TEST(SourceCollector, RecursionKeepsSubfolderFilesWhereTheirEntryStands)
{
    TempDir dir;
    dir.write("a.png", "1");
    dir.write("m/b.png", "22");
    dir.write("m/n/c.png", "333");
    dir.write("z.png", "4444");
    dir.write("outside/target.png", "55555");
    // A link back to the top would recurse without end if it were followed.
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "m/loop").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside/target.png").c_str(), (dir / "m/link.png").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "missing.png").c_str(), (dir / "m/dangling.png").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "m/pipe.png").c_str(), 0600), 0);

    const Collected flat = collect(dir.path(), typesOf({FileType::Png}, false));
    EXPECT_EQ(namesBelow(flat.list, dir.path()), (std::vector<std::string> {"a.png", "z.png"}));

    const Collected deep = collect(dir.path(), typesOf({FileType::Png}, true));
    EXPECT_EQ(namesBelow(deep.list, dir.path()),
              (std::vector<std::string> {"a.png", "m/b.png", "m/link.png", "m/n/c.png",
                                         "outside/target.png", "z.png"}));
    // A link to a file counts as that file, with its size.
    EXPECT_EQ(deep.list[2].fileSize, 5u);
    EXPECT_EQ(deep.diagnostics, "");
}

TEST(SourceCollector, RecordsCarryTimeAndTheWholeSize)
{
    TempDir dir;
    const std::string big = dir.write("big.bmp", "");
    ASSERT_EQ(::truncate(big.c_str(), (off_t(1) << 32) + 5), 0); // sparse: costs no disk space
    const timespec times[2] = {{0, UTIME_OMIT}, {1141740300, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, big.c_str(), times, 0), 0);

    const Collected listed = collect(dir.path(), typesOf({FileType::Bmp}));
    ASSERT_EQ(listed.list.size(), 1u);
    EXPECT_EQ(listed.list[0].fileSize, (uint64_t(1) << 32) + 5);
    EXPECT_EQ(listed.list[0].lastWriteTime, fileTimeFromUnix(1141740300, 123456700));

    // A single-file source knows its time only to the second, and no ending is tested.
    const Collected single = collect(big, FileTypeSelection {});
    ASSERT_EQ(single.list.size(), 1u);
    EXPECT_EQ(single.list[0].path, big);
    EXPECT_EQ(single.list[0].fileSize, (uint64_t(1) << 32) + 5);
    EXPECT_EQ(single.list[0].lastWriteTime, fileTimeFromUnix(1141740300));
}

TEST(SourceCollector, ClipboardYieldsOneRecordOfSizeZeroStampedNow)
{
    const FileTime before = currentFileTime();
    const Collected c = collect(std::string(clipboardName), allTypes(true));
    ASSERT_EQ(c.list.size(), 1u);
    EXPECT_EQ(c.list[0].path, clipboardName);
    EXPECT_EQ(c.list[0].fileSize, 0u);
    EXPECT_GE(c.list[0].lastWriteTime, before);
    EXPECT_LE(c.list[0].lastWriteTime, currentFileTime());
}

TEST(SourceCollector, UnlistableAndOverlongFoldersAreReportedAndSkipped)
{
    TempDir dir;
    const std::string missing = dir / "gone";
    const Collected gone = collect(missing, allTypes(true));
    EXPECT_TRUE(gone.list.empty());
    EXPECT_EQ(gone.diagnostics, missing + ":  access error, excluded.\n");

    std::FILE* diag = std::tmpfile();
    FileList list;
    SourceCollector collector(diag);
    collector.CollectFiles(dir.path(), allTypes(true), list);
    collector.AddDirectory(std::string(PATH_MAX, 'a'), true, list);
    std::rewind(diag);
    char buffer[128] = {};
    EXPECT_GT(std::fread(buffer, 1, sizeof buffer - 1, diag), 0u);
    EXPECT_STREQ(buffer, "File or Directory Name is too long.");
    std::fclose(diag);
    EXPECT_TRUE(list.empty());
}

TEST(SourceCollector, WalkFilterWidensEndingsAndLeavesOutWhatItExcludes)
{
    TempDir dir;
    for (const char* name : {"a.jpg", "b.JFIF", "c.tiff", "d.jpeg.bak", ".e.jpg", ".cache/f.jpg",
                             "keep/g.jpg", "keep/skip.tmp.jpg", "raw/h.jpg", "raw/sub/i.jpg"})
        dir.write(name, "x");
    struct Case {
        const char* what;
        WalkFilter filter;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"no filter: the four-character endings",
         {},
         {".cache/f.jpg", ".e.jpg", "a.jpg", "keep/g.jpg", "keep/skip.tmp.jpg", "raw/h.jpg",
          "raw/sub/i.jpg"}},
        {"extensions after the last dot, in any case",
         {{"jpg", "jfif", "tiff"}, {}, false},
         {".cache/f.jpg", ".e.jpg", "a.jpg", "b.JFIF", "c.tiff", "keep/g.jpg", "keep/skip.tmp.jpg",
          "raw/h.jpg", "raw/sub/i.jpg"}},
        {"hidden files and folders",
         {{}, {}, true},
         {"a.jpg", "keep/g.jpg", "keep/skip.tmp.jpg", "raw/h.jpg", "raw/sub/i.jpg"}},
        {"a glob without a slash matches names on every level, folders included",
         {{}, {"*.tmp.*", "sub"}, false},
         {".cache/f.jpg", ".e.jpg", "a.jpg", "keep/g.jpg", "raw/h.jpg"}},
        {"a glob with a slash matches the relative path",
         {{}, {"raw/*"}, false},
         {".cache/f.jpg", ".e.jpg", "a.jpg", "keep/g.jpg", "keep/skip.tmp.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileList list;
        SourceCollector collector;
        collector.setFilter(c.filter);
        collector.CollectFiles(dir.path(), typesOf({FileType::Jpg}, true), list);
        EXPECT_EQ(namesBelow(list, dir.path()), c.names);
    }
}

TEST(SourceCollector, SkippedFoldersGoToTheReportWithTheirError)
{
    TempDir dir;
    std::vector<SkippedFolder> skipped;
    FileList list;
    SourceCollector collector;
    collector.setSkipReport([&skipped](const SkippedFolder& folder) { skipped.push_back(folder); });
    collector.CollectFiles(dir / "gone", allTypes(true), list);
    collector.AddDirectory(std::string(PATH_MAX, 'a'), true, list);
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].path, dir / "gone");
    EXPECT_EQ(skipped[0].error, ENOENT);
    EXPECT_EQ(skipped[1].error, ENAMETOOLONG);
}

TEST(PathText, InvalidBytesShowAsReplacementAndEndingsFoldAscii)
{
    EXPECT_EQ(displayPath("caf\xC3\xA9.jpg"), "caf\xC3\xA9.jpg");
    EXPECT_EQ(displayPath("a\xFF"
                          "b\xC3"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(displayPath("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // overlong '/'
    EXPECT_EQ(characterCount("Gr\xC3\xB6\xC3\x9F"
                             "e"),
              5u);
    EXPECT_EQ(lastCharacters("\xC3\xA4\xC3\xB6\xC3\xBC", 2), "\xC3\xB6\xC3\xBC");
    EXPECT_EQ(nameEnding("X.JPEG"), "jpeg");
    EXPECT_EQ(nameEnding("ab"), "ab");
}
