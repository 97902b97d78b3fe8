// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the HEIC and AVIF decoder (libheif) and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/heif/heif_codec.h"

VELKOR_CODEC_FUZZER(heif, 4096, 16 << 20)
