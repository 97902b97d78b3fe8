// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"
#include "analysis/results_cache.h"

#include <string>
#include <string_view>

namespace cli {

/// The name of a failure kind in JSON Lines: "damaged", "too_large", ...
const char* failureKindName(analysis::FailureKind kind);

/// What standard error says of a failed file: the kind in words, then the decoder's or the
/// system's own message in brackets ("damaged (JPEG: Bogus marker length)").
std::string failureText(const analysis::FailureReason& reason);

/// What standard error says of a warning about a file that was read nonetheless.
std::string warningText(const std::string& warning);

/// What standard error says when the results cache at `path` cannot be used: the run goes on
/// without it.
std::string cacheProblemText(const analysis::CacheOpenResult& result, const std::string& path);

/// A path as a terminal line or the text table may show it: its readable form with control
/// characters (line breaks, escape, bell, ...) written as C escapes, so a crafted name can
/// neither break a line nor send commands to the terminal. JSON Lines keep every name exactly.
std::string terminalPath(std::string_view rawPath);

} // namespace cli
