// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the camera raw decoder (libraw) and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/raw/raw_codec.h"

VELKOR_CODEC_FUZZER(raw, 4096, 16 << 20)
