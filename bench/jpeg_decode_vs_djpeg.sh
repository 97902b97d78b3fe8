#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Compares our JPEG decoding of a generated 12-megapixel photo with djpeg -dct float on the same
# file and prints the ratio (ours / djpeg). Needs a build with -DVELKOR_BUILD_BENCH=ON.
set -eu
build=${1:-build}
bench="$build/bench/jpeg_decode_bench"
[ -x "$bench" ] || { echo "build $bench first (cmake -DVELKOR_BUILD_BENCH=ON)" >&2; exit 2; }
out=$("$bench" --benchmark_format=csv 2>/dev/null)
echo "$out"
# Columns: name, iterations, real_time, cpu_time, ... For djpeg the reported time is the child
# process's CPU time, so the CPU-time ratio holds even when other work shares the processors.
echo "$out" | awk -F, '
    /^"?decodeAccurate\// { freshCpu = $4; freshWall = $NF }
    /^"?decodeAccurateReusingBitmap/ { reuseCpu = $4; reuseWall = $NF }
    /^"?djpegFloat/ { djpegCpu = $3; djpegWall = $NF }
    END {
        if (djpegCpu > 0) {
            printf "CPU-time ratio ours/djpeg, fresh bitmap:  %.3f\n", freshCpu / djpegCpu
            printf "CPU-time ratio ours/djpeg, reused bitmap: %.3f\n", reuseCpu / djpegCpu
        }
        if (djpegWall > 0) {
            printf "wall-time ratio ours/djpeg, fresh bitmap:  %.3f\n", freshWall / djpegWall
            printf "wall-time ratio ours/djpeg, reused bitmap: %.3f\n", reuseWall / djpegWall
        }
    }'
