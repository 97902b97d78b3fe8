// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

/// The name endings (four characters, lower case) that a selection of file types accepts, in the
/// order of the file types.
std::vector<std::string> endingsFor(const FileTypeSelection& selection);

/// What a front end may add to the desktop program's folder walk.
struct WalkFilter {
    /// Name extensions after the last dot, lower case ("jpg", "tiff"). When not empty they
    /// replace the four-character endings of the selected file types.
    std::vector<std::string> extensions;
    /// Globs (fnmatch) matched against the path below the source folder: a glob without a slash
    /// against the name of every file and folder on the way (a folder that matches is not
    /// entered), a glob with a slash against the whole relative path.
    std::vector<std::string> exclude;
    /// Leave out files and folders whose names start with a dot.
    bool skipHidden = false;

    /// True when the filter leaves out the entry at `relativePath` (below the source folder).
    bool excludes(std::string_view relativePath) const;
};

/// A folder the walk could not enter, and the system's error number.
struct SkippedFolder {
    std::string path;
    int error = 0; ///< errno; ENAMETOOLONG for a path of the platform's limit or longer
};

/// Turns a source (a directory, a single file or clipboardName) into a fresh file list.
///
/// Directory entries are visited in byte order of their names, so runs are reproducible whatever
/// order the file system keeps. Symbolic links to directories are not followed (they can form
/// endless loops); links to regular files count as files. Only regular files are listed: opening
/// a FIFO or a device would block or never end.
class SourceCollector {
public:
    /// `diagnostics` receives the lines about skipped directories; stdout unless told otherwise.
    explicit SourceCollector(std::FILE* diagnostics = stdout) : m_diagnostics(diagnostics) { }

    /// Narrows or widens the walk; see WalkFilter.
    void setFilter(WalkFilter filter) { m_filter = std::move(filter); }
    /// Hands every skipped folder to `report` instead of writing a line to the diagnostics
    /// stream, so a front end can word it.
    void setSkipReport(std::function<void(const SkippedFolder&)> report)
    {
        m_skipReport = std::move(report);
    }

    /// Rebuilds the list of wanted endings from `selection`, empties `fileList` and fills it:
    /// the wanted files of a directory source (with its subdirectories when
    /// selection.subdirectories is set), or one record for any other source. A source whose
    /// status cannot be read is treated as a directory and so reported as inaccessible.
    /// The caller has checked the source as the main dialog does. Returns 0.
    int CollectFiles(const std::string& source, const FileTypeSelection& selection,
                     FileList& fileList);

    /// Appends the wanted files of `directory` and, when `subdirectories` is set, of its
    /// subdirectories right where each subdirectory's entry stands. A path of the platform's
    /// limit or longer, or a directory that cannot be listed, is skipped with a line on the
    /// diagnostics stream. Returns 0.
    int AddDirectory(const std::string& directory, bool subdirectories, FileList& fileList);

    /// True when `ending` (the last four characters of a name) is one of the wanted endings,
    /// without regard to case.
    bool HasWantedExtension(std::string_view ending) const;
    /// True when the file `name` is wanted: by its ending, or by its extension when the filter
    /// names extensions.
    bool wantsName(std::string_view name) const;

    const std::vector<std::string>& extensionList() const { return m_extensionList; }

private:
    void reportSkipped(const std::string& directory, int error);
    /// The part of `path` below the folder the walk started from.
    std::string_view relativePath(std::string_view path) const;

    std::vector<std::string> m_extensionList;
    std::FILE* m_diagnostics;
    WalkFilter m_filter;
    std::function<void(const SkippedFolder&)> m_skipReport;
    std::string m_root; ///< the folder the walk started from
};

/// Makes the record of a single named file (or of the clipboard): its path, its last
/// modification time to the second and its size in bytes. The clipboard gets the
/// current time and size 0. A file whose status cannot be read keeps time and size 0.
sFileProperty singleSourceRecord(const std::string& source);

} // namespace analysis
