#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# velkor-cli against the tools users would pick instead, side by side on one generated folder of
# photograph-like JPEGs (plasma clouds, softened, with grain), and against the floor of merely
# decoding every file. Prints each time and the ratio of the peer's time to ours (above 1: we
# are faster) or of ours to the floor (the closer to 1, the better).
#   bench/compare_with_peers.sh [velkor-cli] [12-MP files] [1-MP files] [1-MP files for the
#                               ImageMagick round trips]
# Needs ImageMagick (Debian's /usr/bin/convert and identify), exiftool, djpeg. Wall times of one
# run each, page cache warm (every file is read once before the timings).
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/src/cli/velkor-cli}")
large=${2:-4}
small=${3:-20}
tripFiles=${4:-5}
convert=/usr/bin/convert
identify=/usr/bin/identify
for tool in "$convert" "$identify" exiftool djpeg "$cli"; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d /tmp/velkor-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/large" "$work/small" "$work/trips"

# One cloud picture per size, varied by shifting it and by the JPEG quality, so every file is
# its own photograph-sized picture without paying for a plasma at full size each time.
"$convert" -size 800x600 -seed 7 plasma:fractal -blur 0x1 -resize '4000x3000!' \
    -attenuate 0.3 +noise Gaussian "$work/base12.ppm"
"$convert" -size 400x300 -seed 8 plasma:fractal -blur 0x1 -resize '1152x864!' \
    -attenuate 0.3 +noise Gaussian "$work/base1.ppm"
for i in $(seq 1 "$large"); do
    "$convert" "$work/base12.ppm" -roll "+$((i * 397))+$((i * 211))" -quality $((84 + i % 10)) \
        "$work/large/p$i.jpg"
done
for i in $(seq 1 "$small"); do
    "$convert" "$work/base1.ppm" -roll "+$((i * 53))+$((i * 31))" -quality $((80 + i % 15)) \
        "$work/small/p$i.jpg"
done
for i in $(seq 1 "$tripFiles"); do
    cp "$work/small/p$i.jpg" "$work/trips/"
done
cat "$work"/large/*.jpg "$work"/small/*.jpg > /dev/null

seconds() { # wall seconds of one run of a command, output discarded
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }
row() { # label, ours, theirs, how to read the ratio
    printf '%-44s %8.3f s  %8.3f s  %6.2f  %s\n' "$1" "$2" "$3" "$(ratio "$3" "$2")" "$4"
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

all=$work/all
mkdir "$all"
cp "$work"/large/*.jpg "$all/"
for f in "$work"/small/*.jpg; do cp "$f" "$all/s-$(basename "$f")"; done
count=$(ls "$all" | wc -l)

echo "folder: $large x 12 MP and $small x 1 MP JPEGs ($count files); $(nproc) processors"
printf '%-44s %10s  %10s  %6s\n' "comparison" "velkor" "other" "ratio"

ours=$(seconds "$cli" -q -j 1 -p pixels "$all")
row "header only vs identify -ping" "$ours" \
    "$(seconds "$identify" -ping -format '%w %h\n' "$all"/*.jpg)" "(other / velkor)"
row "header only vs exiftool (one call)" "$ours" \
    "$(seconds exiftool -q -ImageWidth -ImageHeight "$all")" "(other / velkor)"

ours=$(seconds "$cli" -q -j 1 -p colours,contrast,brightness "$all")
row "colours+contrast+brightness vs identify" "$ours" \
    "$(seconds "$identify" -format '%k %[fx:mean] %[fx:standard_deviation]\n' "$all"/*.jpg)" \
    "(other / velkor)"
floorAll=$(seconds bash -c 'decodeFloor "$0"' "$all")
row "colours+contrast+brightness vs decode floor" "$ours" "$floorAll" "(floor / velkor)"

ours=$(seconds "$cli" -q -j 1 -p resolution "$work/trips")
row "content resolution vs 7 IM round trips" "$ours" \
    "$(seconds bash -c 'magickRoundTrips "$0"' "$work/trips")" \
    "(other / velkor; $tripFiles x 1 MP)"

floorLarge=$(seconds bash -c 'decodeFloor "$0"' "$work/large")
one=$(seconds "$cli" -q -j 1 -p all "$work/large")
two=$(seconds "$cli" -q -j 2 -p all "$work/large")
row "all 14 properties, 12 MP, -j 1 vs floor" "$one" "$floorLarge" "(floor / velkor)"
row "all 14 properties, 12 MP, -j 2 vs floor" "$two" "$floorLarge" "(floor / velkor)"
row "all 14 properties, 12 MP, -j 2 vs -j 1" "$two" "$one" "(throughput gain)"
printf 'per 12-MP file: -j 2 %.3f s, -j 1 %.3f s, djpeg -dct float %.3f s\n' \
    "$(echo "$two / $large" | bc -l)" "$(echo "$one / $large" | bc -l)" \
    "$(echo "$floorLarge / $large" | bc -l)"
