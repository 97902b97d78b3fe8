// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the BMP decoder and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/bmp/bmp_codec.h"

VELKOR_CODEC_FUZZER(bmp, 4096, 1 << 20)
