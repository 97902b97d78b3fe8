// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the TIFF decoder and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/tiff/tiff_codec.h"

VELKOR_CODEC_FUZZER(tiff, 1 << 16, 1 << 26)
