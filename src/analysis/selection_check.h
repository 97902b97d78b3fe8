// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"

#include <string>

namespace analysis {

/// The lines of checkSelection's text, each ending in a newline, as the desktop program shows
/// them; front ends that make some of these checks themselves print the same lines.
inline constexpr const char* kWildcardMessage = "Quelle: Joker (*?) werden nicht unterstützt.\n";
inline constexpr const char* kSourceInaccessibleMessage = "Quelle: Zugriff nicht möglich.\n";
inline constexpr const char* kNoFileTypeMessage =
    "Dateityp: Mindestens einer muss ausgewählt sein.\n";
inline constexpr const char* kFileWithSubfoldersMessage = "DATEI inkl. Unterverzeichnisse.\n";
inline constexpr const char* kNoPropertyMessage =
    "Ermittlung von Eigenschaften: Mindestens eine muss ausgewählt sein.\n";
/// What a front end says when the source holds no file of the chosen types (no newline).
inline constexpr const char* kNoFilesFoundMessage = "Keine Dateien gefunden.";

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
