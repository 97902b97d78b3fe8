// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the TGA decoder and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/tga/tga_codec.h"

VELKOR_CODEC_FUZZER(tga, 4096, 1 << 20)
