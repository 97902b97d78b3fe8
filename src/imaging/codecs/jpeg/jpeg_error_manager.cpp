// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/jpeg/jpeg_error_manager.h"

#include <cstring>

#include <jerror.h>

namespace imaging::jpeg {

namespace {

ErrorManager& errorsOf(j_common_ptr cinfo)
{
    return *reinterpret_cast<ErrorManager*>(cinfo->err);
}

PLErrorCode codeForLibraryError(int messageCode)
{
    switch (messageCode) {
    case JERR_INPUT_EOF: return PLErrorCode::Truncated;
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED: return PLErrorCode::Unsupported;
    case JERR_OUT_OF_MEMORY:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return PLErrorCode::TooLarge;
    default: return PLErrorCode::Corrupt;
    }
}

// Never returns into the library: libjpeg's state is unusable after a fatal error, so the
// driving function destroys the object after the jump.
[[noreturn]] void exitWithLibraryError(j_common_ptr cinfo)
{
    ErrorManager& errors = errorsOf(cinfo);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    recordError(errors, codeForLibraryError(cinfo->err->msg_code), text);
    std::longjmp(errors.jump, 1);
}

// A marker inside entropy-coded data means the segment lost its end, and the end of the data
// in the middle of the scans means the file was cut: libjpeg paints what is missing and carries
// on, and the decoder reports the picture as truncated. Other warnings (extraneous bytes before
// a marker, say) leave the picture intact and pass silently.
void filterWarning(j_common_ptr cinfo, int level)
{
    if (level < 0) {
        const int code = cinfo->err->msg_code;
        if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF)
            errorsOf(cinfo).truncated = true;
        ++cinfo->err->num_warnings;
    }
}

// The decoder runs inside a batch over many files; the library's stderr messages would only be
// noise there, and every fatal error reaches the caller as an exception anyway.
void discardMessage(j_common_ptr)
{
}

} // namespace

void recordError(ErrorManager& errors, PLErrorCode code, const char* message)
{
    errors.code = code;
    std::snprintf(errors.message, sizeof errors.message, "JPEG: %s", message);
}

jpeg_error_mgr* installErrorManager(ErrorManager& errors)
{
    jpeg_error_mgr* pub = jpeg_std_error(&errors.pub);
    pub->error_exit = exitWithLibraryError;
    pub->output_message = discardMessage;
    pub->emit_message = filterWarning;
    errors.code = PLErrorCode::Internal;
    errors.truncated = false;
    errors.message[0] = '\0';
    return pub;
}

void failRun(j_common_ptr cinfo, PLErrorCode code, const char* message)
{
    ErrorManager& errors = errorsOf(cinfo);
    recordError(errors, code, message);
    std::longjmp(errors.jump, 1);
}

} // namespace imaging::jpeg
