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
echo "$out" | awk -F, '
    /^"?decodeAccurate/ { ours = $3 }
    /^"?djpegFloat/ { djpeg = $3 }
    END { if (djpeg > 0) printf "ratio ours/djpeg: %.3f\n", ours / djpeg }'
