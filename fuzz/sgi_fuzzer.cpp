// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the SGI decoder and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/sgi/sgi_codec.h"

VELKOR_CODEC_FUZZER(sgi, 4096, 16 << 20)
