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
/// picture. Writes the outputs and returns true on success; on failure returns false and writes
/// "can't open file" or the library's message and "decoding error" to standard error.
bool readJpegSize(JpegHeaderReader& reader, const std::string& path, int32_t& width,
                  int32_t& height);

/// Tears the decompressor down.
void closeJpegReader(JpegHeaderReader* reader);

} // namespace measures
