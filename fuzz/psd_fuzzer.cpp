// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the PSD decoder and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/psd/psd_codec.h"

VELKOR_CODEC_FUZZER(psd, 4096, 16 << 20)
