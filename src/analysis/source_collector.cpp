// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/source_collector.h"

#include "analysis/path_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace analysis {

namespace {

struct Ending {
    FileType type;
    const char* ending;
};

constexpr Ending kEndings[] = {
    {FileType::Jpg, ".jpg"},
    {FileType::Jpg, "jpeg"},
    {FileType::Bmp, ".bmp"},
    {FileType::Gif, ".gif"},
    {FileType::Iff, ".iff"},
    {FileType::Tif, ".tif"},
    {FileType::Pcx, ".pcx"},
    {FileType::Pgm, ".pgm"},
    {FileType::Pct, ".pct"},
    {FileType::Pct, "pict"},
    {FileType::Png, ".png"},
    {FileType::Ppm, ".ppm"},
    {FileType::Psd, ".psd"},
    {FileType::Sgi, ".sgi"},
    {FileType::Tga, ".tga"},
    {FileType::Wmf, ".wmf"},
    {FileType::Wmf, ".emf"},
    // Four characters, as for the others: ".jxl" and the raw endings with their dot.
    {FileType::Heic, "heic"},
    {FileType::Heic, "heif"},
    {FileType::Avif, "avif"},
    {FileType::Webp, "webp"},
    {FileType::Jxl, ".jxl"},
    {FileType::Raw, ".cr2"},
    {FileType::Raw, ".cr3"},
    {FileType::Raw, ".crw"},
    {FileType::Raw, ".nef"},
    {FileType::Raw, ".nrw"},
    {FileType::Raw, ".arw"},
    {FileType::Raw, ".srf"},
    {FileType::Raw, ".sr2"},
    {FileType::Raw, ".raf"},
    {FileType::Raw, ".orf"},
    {FileType::Raw, ".rw2"},
    {FileType::Raw, ".rwl"},
    {FileType::Raw, ".dng"},
    {FileType::Raw, ".pef"},
    {FileType::Raw, ".srw"},
    {FileType::Raw, ".mrw"},
    {FileType::Raw, ".x3f"},
    {FileType::Raw, ".3fr"},
    {FileType::Raw, ".erf"},
    {FileType::Raw, ".kdc"},
    {FileType::Raw, ".dcr"},
    {FileType::Raw, ".mos"},
    {FileType::Raw, ".mef"},
    {FileType::Raw, ".iiq"},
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

bool WalkFilter::excludes(std::string_view relativePath) const
{
    const std::string path(relativePath);
    for (size_t start = 0; start < path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string name = path.substr(start, slash - start);
        if (skipHidden && name.size() > 1 && name[0] == '.' && name != "..")
            return true;
        for (const std::string& glob : exclude)
            if (glob.find('/') == std::string::npos
                && ::fnmatch(glob.c_str(), name.c_str(), 0) == 0)
                return true;
        start = slash + 1;
    }
    for (const std::string& glob : exclude)
        if (glob.find('/') != std::string::npos
            && ::fnmatch(glob.c_str(), path.c_str(), FNM_PATHNAME) == 0)
            return true;
    return false;
}

bool SourceCollector::wantsName(std::string_view name) const
{
    if (m_filter.extensions.empty())
        return HasWantedExtension(nameEnding(name));
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return std::find(m_filter.extensions.begin(), m_filter.extensions.end(), extension)
           != m_filter.extensions.end();
}

void SourceCollector::reportSkipped(const std::string& directory, int error)
{
    if (m_skipReport)
        m_skipReport(SkippedFolder {directory, error});
    else if (error == ENAMETOOLONG)
        std::fputs("File or Directory Name is too long.", m_diagnostics);
    else
        std::fprintf(m_diagnostics, "%s:  access error, excluded.\n", directory.c_str());
}

std::string_view SourceCollector::relativePath(std::string_view path) const
{
    if (m_root.empty() || path.size() <= m_root.size() || path.substr(0, m_root.size()) != m_root)
        return path;
    path.remove_prefix(m_root.size());
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return path;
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
        record.fileSize = uint64_t(st.st_size);
    }
    return record;
}

int SourceCollector::CollectFiles(const std::string& source, const FileTypeSelection& selection,
                                  FileList& fileList)
{
    m_extensionList = endingsFor(selection);
    m_root = source;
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
        reportSkipped(directory, ENAMETOOLONG);
        return 0;
    }
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) {
        reportSkipped(directory, errno);
        return 0;
    }
    std::vector<std::string> names;
    int listingError = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            // The end of the listing, or an error that cut it short.
            listingError = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Closed before recursing, so the depth is bounded by the path limit, not by open handles.
    ::closedir(listing);
    if (listingError != 0) {
        reportSkipped(directory, listingError);
        return 0;
    }
    std::sort(names.begin(), names.end());

    bool entriesDenied = false;
    for (const std::string& name : names) {
        const std::string path = joinPath(directory, name);
        if (m_filter.excludes(relativePath(path)))
            continue;
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0) {
            // A folder that can be listed but not entered names its files and hides the rest;
            // it is skipped as a whole, once. A file gone since the listing just drops out.
            if (errno != ENOENT && !entriesDenied) {
                entriesDenied = true;
                reportSkipped(directory, errno);
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (subdirectories)
                AddDirectory(path, true, fileList);
            continue;
        }
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || !wantsName(name))
            continue;
        sFileProperty record;
        record.path = path;
        record.lastWriteTime = modificationTime(st);
        record.fileSize = uint64_t(st.st_size);
        fileList.push_back(std::move(record));
    }
    return 0;
}

} // namespace analysis
