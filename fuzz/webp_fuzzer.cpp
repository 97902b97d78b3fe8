// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the WebP decoder (libwebp) and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/webp/webp_codec.h"

VELKOR_CODEC_FUZZER(webp, 4096, 16 << 20)
