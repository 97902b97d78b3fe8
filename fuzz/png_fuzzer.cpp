// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the PNG decoder and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/png/png_codec.h"

VELKOR_CODEC_FUZZER(png, 4096, 16 << 20)
