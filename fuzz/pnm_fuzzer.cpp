// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the PBM, PGM and PPM decoder and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/pnm/pnm_codec.h"

VELKOR_CODEC_FUZZER(pnm, 4096, 1 << 20)
