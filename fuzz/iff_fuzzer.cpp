// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the IFF decoder and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/iff/iff_codec.h"

VELKOR_CODEC_FUZZER(iff, 4096, 16 << 20)
