// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the EMF player and its header reader.
#include "fuzz_codec.h"
#include "imaging/codecs/emf/emf_codec.h"

// fontconfig keeps its configuration and font caches for the life of the process; LeakSanitizer
// reports them at exit although nothing grows from one input to the next.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

VELKOR_CODEC_FUZZER(emf, 2048, 1 << 20)
