// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/source_collector.h"

#include "analysis/path_text.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>

namespace analysis {

namespace {

struct Ending {
    FileType type;
    const char* ending;
};

constexpr Ending kEndings[] = {
    {FileType::Jpg, ".jpg"}, {FileType::Jpg, "jpeg"}, {FileType::Bmp, ".bmp"},
    {FileType::Gif, ".gif"}, {FileType::Iff, ".iff"}, {FileType::Tif, ".tif"},
    {FileType::Pcx, ".pcx"}, {FileType::Pgm, ".pgm"}, {FileType::Pct, ".pct"},
    {FileType::Pct, "pict"}, {FileType::Png, ".png"}, {FileType::Ppm, ".ppm"},
    {FileType::Psd, ".psd"}, {FileType::Sgi, ".sgi"}, {FileType::Tga, ".tga"},
    {FileType::Wmf, ".wmf"}, {FileType::Wmf, ".emf"},
};

std::string joinPath(const std::string& directory, const std::string& name)
{
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + '/' + name;
}

FileTime modificationTime(const struct stat& st)
{
    return fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

} // namespace

std::vector<std::string> endingsFor(const FileTypeSelection& selection)
{
    std::vector<std::string> endings;
    for (const Ending& e : kEndings)
        if (selection.has(e.type))
            endings.emplace_back(e.ending);
    return endings;
}

bool SourceCollector::HasWantedExtension(std::string_view ending) const
{
    const std::string folded = nameEnding(ending);
    return std::find(m_extensionList.begin(), m_extensionList.end(), folded)
           != m_extensionList.end();
}

sFileProperty singleSourceRecord(const std::string& source)
{
    sFileProperty record;
    record.path = source;
    if (source == clipboardName) {
        record.lastWriteTime = currentFileTime();
        return record;
    }
    struct stat st { };
    if (::stat(source.c_str(), &st) == 0) {
        // The single-file status query knows the time only to the second.
        record.lastWriteTime = fileTimeFromUnix(st.st_mtim.tv_sec);
        record.fileSize = uint32_t(uint64_t(st.st_size));
    }
    return record;
}

int SourceCollector::CollectFiles(const std::string& source, const FileTypeSelection& selection,
                                  FileList& fileList)
{
    m_extensionList = endingsFor(selection);
    bool isDirectory = false;
    if (source != clipboardName) {
        struct stat st { };
        isDirectory = ::stat(source.c_str(), &st) != 0 || S_ISDIR(st.st_mode);
    }
    fileList.clear();
    if (isDirectory)
        return AddDirectory(source, selection.subdirectories, fileList);
    fileList.push_back(singleSourceRecord(source));
    return 0;
}

int SourceCollector::AddDirectory(const std::string& directory, bool subdirectories,
                                  FileList& fileList)
{
    if (directory.size() >= PATH_MAX) {
        std::fputs("File or Directory Name is too long.", m_diagnostics);
        return 0;
    }
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) {
        std::fprintf(m_diagnostics, "%s:  access error, excluded.\n", directory.c_str());
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Closed before recursing, so the depth is bounded by the path limit, not by open handles.
    ::closedir(listing);
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string path = joinPath(directory, name);
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (subdirectories)
                AddDirectory(path, true, fileList);
            continue;
        }
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || !HasWantedExtension(nameEnding(name)))
            continue;
        sFileProperty record;
        record.path = path;
        record.lastWriteTime = modificationTime(st);
        record.fileSize = uint32_t(uint64_t(st.st_size));
        fileList.push_back(std::move(record));
    }
    return 0;
}

} // namespace analysis
