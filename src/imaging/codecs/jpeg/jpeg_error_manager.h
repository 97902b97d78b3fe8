// SPDX-License-Identifier: GPL-3.0-or-later
// The libjpeg error manager shared by the JPEG decoder and encoder: fatal library errors leave
// through a longjmp to the function that drives the library, never by an exception or exit().
#pragma once

#include "imaging/pl_exception.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace imaging::jpeg {

/// Error state of one libjpeg object. `pub` comes first so that the library's pointer to it is
/// also a pointer to the whole state.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump; ///< set by the driving function right before its first library call
    PLErrorCode code;  ///< why the run failed, valid after the jump
    bool truncated;    ///< the data ended early or a scan's data stopped at a marker
    char message[JMSG_LENGTH_MAX + 64];
};

/// Fills `errors` with the library's routines, replacing error_exit by a longjmp to
/// errors.jump and silencing the library's messages. Returns the pointer for cinfo.err.
jpeg_error_mgr* installErrorManager(ErrorManager& errors);

/// Records `code` and `message` and jumps to the driving function. For callbacks of our own
/// (source and destination managers, progress monitor) that must fail without throwing.
[[noreturn]] void failRun(j_common_ptr cinfo, PLErrorCode code, const char* message);

/// Copies a message into `errors` (truncated to fit).
void recordError(ErrorManager& errors, PLErrorCode code, const char* message);

} // namespace imaging::jpeg
