// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"

#include <string>

namespace analysis {

/// The source as typed, without trailing blanks and path separators. The root "/" keeps its
/// separator, as a drive root keeps its own.
std::string trimSource(const std::string& typed);

/// The checks before a run, all problems in one text (German, one line each, in a fixed
/// order): wildcards in the source, a source that cannot be accessed, a directory (or an
/// inaccessible source) without any file type, a single file asked for with subdirectories,
/// and no property at all. Empty when the run may start. `source` is already trimmed.
std::string checkSelection(const std::string& source, const FileTypeSelection& fileTypes,
                           const PropertySelection& properties);

} // namespace analysis
