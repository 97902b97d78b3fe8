// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"

#include <exception>
#include <string>

namespace analysis {

/// The reason behind an exception that failed the file at `path`: the decoder's error code
/// becomes the kind and its text the message; an input/output error of a file that is no
/// longer there is Vanished, an allocation failure OutOfMemory. Never throws.
FailureReason failureReason(const std::exception_ptr& error, const std::string& path) noexcept;

/// The reason for a file whose JPEG header reader gave up: gone, not readable (with the
/// system's words), or else damaged, in the library's words when it gave any.
FailureReason unreadableHeaderReason(const std::string& path,
                                     const std::string& libraryMessage = {}) noexcept;

} // namespace analysis
