// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace measures {

struct JpegHeaderReader;

/// Sets up a libjpeg decompressor for header reading; nullptr when the library has no memory.
/// Re-entrant: each reader is independent.
JpegHeaderReader* openJpegReader();

/// Reads width and height of the JPEG file at `path` from its header without decoding the
/// picture. Writes the outputs and returns true on success; on failure returns false and sets
/// `error` to "can't open file" or the library's message. Nothing is printed: the run goes on
/// over many files, and the caller decides what to report. Warnings (extraneous bytes before a
/// marker, say) leave the header intact and pass silently, as in a full decode.
bool readJpegSize(JpegHeaderReader& reader, const std::string& path, int32_t& width,
                  int32_t& height, std::string& error);

/// Tears the decompressor down.
void closeJpegReader(JpegHeaderReader* reader);

} // namespace measures
