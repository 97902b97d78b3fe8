// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace analysis {

/// A readable UTF-8 form of a path held as raw bytes: valid UTF-8 passes unchanged, every byte
/// that does not belong to a valid sequence becomes U+FFFD. Only for showing; file operations
/// keep using the raw bytes.
std::string displayPath(std::string_view raw);

/// Number of characters (code points) of UTF-8 text; each invalid byte counts as one.
size_t characterCount(std::string_view utf8);

/// The last `count` characters of UTF-8 text, or all of it when it is shorter.
std::string_view lastCharacters(std::string_view utf8, size_t count);

/// The four-character ending by which file types are recognised: the last four bytes of the
/// name (all of it when shorter), ASCII letters in lower case. All endings the program accepts
/// are ASCII, so a byte-wise comparison is exact.
std::string nameEnding(std::string_view name);

/// Compares two texts without regard to letter case, code point by code point (ASCII, Latin-1,
/// Latin Extended-A, Greek and Cyrillic letters fold to lower case). Invalid UTF-8 bytes sort
/// as themselves after every valid character. Returns <0, 0 or >0.
int compareIgnoringCase(std::string_view a, std::string_view b);

} // namespace analysis
