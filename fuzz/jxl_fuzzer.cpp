// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the JPEG XL decoder (libjxl) and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/jxl/jxl_codec.h"

VELKOR_CODEC_FUZZER(jxl, 4096, 16 << 20)
