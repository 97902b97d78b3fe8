// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the GIF decoder and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/gif/gif_codec.h"

VELKOR_CODEC_FUZZER(gif, 4096, 16 << 20)
