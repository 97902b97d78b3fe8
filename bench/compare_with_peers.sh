#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# velkor-cli against the tools users would pick instead, side by side on one generated folder of
# photograph-like JPEGs, and against the floor of merely decoding every file. Prints each time
# and the ratio of the peer's time to ours (above 1: we are faster) or of ours to the floor (the
# closer to 1, the better).
#   bench/compare_with_peers.sh [velkor-cli] [12-MP files] [1-MP files] [sharpness_bench]
# Needs ImageMagick (Debian's /usr/bin/convert and identify), exiftool, djpeg, bc
# (scripts/install-bench-deps.sh). The sharpness row needs the benchmark program built with
# -DVELKOR_BUILD_BENCH=ON and is left out without it. Wall times, the best of REPEATS runs
# (default 3), page cache warm (every file is read once before the timings); run it on an
# otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/src/cli/velkor-cli}")
large=${2:-4}
small=${3:-20}
sharpnessBench=${4:-build-bench/bench/sharpness_bench}
# Each time is the best of this many runs: a shared host's other load only ever adds time.
repeats=${REPEATS:-3}
headerCopies=2000
convert=/usr/bin/convert
identify=/usr/bin/identify
for tool in "$convert" "$identify" exiftool djpeg bc "$cli"; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 2; }
done
# Every run analyses: a results cache would answer the repeated runs from the first.
velkor=("$cli")
if "$cli" --help | grep -q -- --no-cache; then velkor+=(--no-cache); fi

work=$(mktemp -d /tmp/velkor-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/large" "$work/small" "$work/trips" "$work/trips12" "$work/headers"

# shellcheck source=bench/photograph.sh
source bench/photograph.sh
# One picture per size, varied by shifting it and by the JPEG quality, so every file is its own
# photograph without paying for the drawing each time.
photograph 4000 3000 7 "$work/base12.ppm"
photograph 1152 864 8 "$work/base1.ppm"
for i in $(seq 1 "$large"); do
    "$convert" "$work/base12.ppm" -roll "+$((i * 397))+$((i * 211))" -quality $((84 + i % 10)) \
        "$work/large/p$i.jpg"
done
for i in $(seq 1 "$small"); do
    "$convert" "$work/base1.ppm" -roll "+$((i * 53))+$((i * 31))" -quality $((80 + i % 15)) \
        "$work/small/p$i.jpg"
done
for i in $(seq 1 "$((small < 5 ? small : 5))"); do
    cp "$work/small/p$i.jpg" "$work/trips/"
done
cp "$work/large/p1.jpg" "$work/trips12/"

all=$work/all
mkdir "$all"
cp "$work"/large/*.jpg "$all/"
for f in "$work"/small/*.jpg; do cp "$f" "$all/s-$(basename "$f")"; done
count=$(ls "$all" | wc -l)
# Header reading costs per file, not per pixel: a folder of many names shows it, where a few
# files show only the start-up of the programs. Hard links to the photographs make it up.
files=("$all"/*.jpg)
for i in $(seq 1 "$headerCopies"); do
    ln "${files[$((i % count))]}" "$work/headers/h$i.jpg"
done
cat "$work"/large/*.jpg "$work"/small/*.jpg > /dev/null

seconds() { # wall seconds of the best of $repeats runs of a command, output discarded
    local start end took best=
    for _ in $(seq 1 "$repeats"); do
        start=$(date +%s.%N)
        "$@" > /dev/null 2>&1 || true
        end=$(date +%s.%N)
        took=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
    done
    echo "$best"
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }
row() { # label, ours, theirs, how to read the ratio
    printf '%-46s %8.3f s  %8.3f s  %6.2f  %s\n' "$1" "$2" "$3" "$(ratio "$3" "$2")" "$4"
}
decodeFloor() { for f in "$1"/*.jpg; do djpeg -dct float "$f" > /dev/null; done; }
magickRoundTrips() { # the seven reduce-and-enlarge round trips of a binary search from 50 %
    for f in "$1"/*.jpg; do
        local size
        size=$("$identify" -ping -format '%wx%h' "$f")
        for percent in 50 25 37 31 28 26 27; do
            "$convert" "$f" -filter Lanczos -define filter:lobes=8 -resize "$percent%" \
                -resize "$size!" null:
        done
    done
}
export -f decodeFloor magickRoundTrips
export identify convert

echo "folder: $large x 12 MP and $small x 1 MP JPEGs ($count files); header rows: $headerCopies" \
    "names; $(nproc) processors"
printf '%-46s %10s  %10s  %6s\n' "comparison" "velkor" "other" "ratio"

ours=$(seconds "${velkor[@]}" -q -j 1 -p pixels "$work/headers")
row "header only -j 1 vs identify -ping" "$ours" \
    "$(seconds "$identify" -ping -format '%w %h\n' "$work/headers"/*.jpg)" "(other / velkor)"
ours=$(seconds "${velkor[@]}" -q -p pixels "$work/headers")
row "header only vs identify -ping" "$ours" \
    "$(seconds "$identify" -ping -format '%w %h\n' "$work/headers"/*.jpg)" "(other / velkor)"
row "header only vs exiftool (one call)" "$ours" \
    "$(seconds exiftool -q -ImageWidth -ImageHeight "$work/headers")" "(other / velkor)"

floorAll=$(seconds bash -c 'decodeFloor "$0"' "$all")
magick=$(seconds "$identify" -format '%k %[fx:mean] %[fx:standard_deviation]\n' "$all"/*.jpg)
for jobs in 1 "$(nproc)"; do
    ours=$(seconds "${velkor[@]}" -q -j "$jobs" -p colours,contrast,brightness "$all")
    row "colours+contrast+brightness -j $jobs vs identify" "$ours" "$magick" "(other / velkor)"
    row "colours+contrast+brightness -j $jobs vs floor" "$ours" "$floorAll" "(floor / velkor)"
done

# ImageMagick spreads each resize over all processors; velkor-cli does the same by default and
# keeps to one with -j 1, set beside ImageMagick held to one thread.
for folder in trips trips12; do
    what=$([ "$folder" = trips ] && echo "$(ls "$work/trips" | wc -l) x 1 MP" || echo "1 x 12 MP")
    magick=$(seconds bash -c 'magickRoundTrips "$0"' "$work/$folder")
    magickOne=$(MAGICK_THREAD_LIMIT=1 seconds bash -c 'magickRoundTrips "$0"' "$work/$folder")
    ours=$(seconds "${velkor[@]}" -q -j 1 -p resolution "$work/$folder")
    row "content resolution -j 1 vs IM on one thread" "$ours" "$magickOne" \
        "(other / velkor; $what)"
    row "content resolution -j 1 vs IM on all" "$ours" "$magick" "(other / velkor; $what)"
    ours=$(seconds "${velkor[@]}" -q -p resolution "$work/$folder")
    row "content resolution, all vs IM on all" "$ours" "$magick" "(other / velkor; $what)"
done

if [ -x "$sharpnessBench" ]; then
    # CPU milliseconds per call of the measure (memory kept, as in a run) and of the bare
    # transform of the same 12-megapixel size.
    times=$("$sharpnessBench" --benchmark_filter='^(sharpness|bareTransform)/' \
        --benchmark_format=csv 2> /dev/null | grep -a -o '"[a-zA-Z]*/min_time[^"]*",[0-9]*,[0-9.e+]*,[0-9.e+]*')
    measure=$(echo "$times" | grep '^"sharpness/' | cut -d, -f4)
    bare=$(echo "$times" | grep '^"bareTransform/' | cut -d, -f4)
    printf '%-46s %8.1f ms %8.1f ms %6.2f  %s\n' "sharpness vs bare FFTW transform (CPU)" \
        "$measure" "$bare" "$(ratio "$measure" "$bare")" "(velkor / transform)"
fi

floorLarge=$(seconds bash -c 'decodeFloor "$0"' "$work/large")
one=$(seconds "${velkor[@]}" -q -j 1 -p all "$work/large")
two=$(seconds "${velkor[@]}" -q -j 2 -p all "$work/large")
row "all 14 properties, 12 MP, -j 1 vs floor" "$one" "$floorLarge" "(floor / velkor)"
row "all 14 properties, 12 MP, -j 2 vs floor" "$two" "$floorLarge" "(floor / velkor)"
row "all 14 properties, 12 MP, -j 2 vs -j 1" "$two" "$one" "(throughput gain)"
printf 'per 12-MP file: -j 2 %.3f s, -j 1 %.3f s, djpeg -dct float %.3f s\n' \
    "$(echo "$two / $large" | bc -l)" "$(echo "$one / $large" | bc -l)" \
    "$(echo "$floorLarge / $large" | bc -l)"
