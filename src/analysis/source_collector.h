// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

/// The name endings (four characters, lower case) that a selection of file types accepts, in the
/// order of the file types.
std::vector<std::string> endingsFor(const FileTypeSelection& selection);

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

    const std::vector<std::string>& extensionList() const { return m_extensionList; }

private:
    std::vector<std::string> m_extensionList;
    std::FILE* m_diagnostics;
};

/// Makes the record of a single named file (or of the clipboard): its path, its last
/// modification time to the second and the low 32 bits of its size. The clipboard gets the
/// current time and size 0. A file whose status cannot be read keeps time and size 0.
sFileProperty singleSourceRecord(const std::string& source);

} // namespace analysis
