// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the PCX decoder and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/pcx/pcx_codec.h"

VELKOR_CODEC_FUZZER(pcx, 4096, 1 << 20)
