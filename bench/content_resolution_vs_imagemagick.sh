#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Content resolution against ImageMagick doing the same reduce-and-enlarge round trips with the
# same kernel (Lanczos, 8 lobes) on the same 12-megapixel pictures, side by side.
#   bench/content_resolution_vs_imagemagick.sh [build dir]
# Needs Debian's imagemagick (convert) and a build with -DVELKOR_BUILD_BENCH=ON.
# ImageMagick only resizes, it does not compare; its time to read the picture is measured apart
# and taken off. Both use all processors (ImageMagick through OpenMP). Best of three runs each.
set -eu
build=${1:-build}
bench=$build/bench/content_resolution_bench
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --write-ppm="$work" > "$work/search.txt"

best() { # best wall and processor seconds of three runs of a command
    for run in 1 2 3; do
        /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" > /dev/null
        awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
    done | sort -n | head -1
}

for picture in photo upscaled; do
    line=$(grep "^$picture " "$work/search.txt")
    sizes=$(echo "$line" | tr ' ' '\n' | grep -x '[0-9]*x[0-9]*')
    set -- "$convert" "$work/$picture.ppm" -filter Lanczos -define filter:lobes=8
    for size in $sizes; do
        set -- "$@" "(" -clone 0 -resize "$size!" -resize "4000x3000!" ")" +delete
    done
    set -- "$@" null:
    magick=$(best "$@")
    load=$(best "$convert" "$work/$picture.ppm" null:)
    ours=$("$bench" --measure-ppm="$work/$picture.ppm")
    echo "$picture: search $(echo "$line" | cut -d' ' -f2-)"
    echo "  ImageMagick, $(echo "$sizes" | wc -w) round trips: wall/cpu $magick s (reading the picture: $load s)"
    echo "  content resolution:         $ours"
    echo "$magick $load $ours" | awk '{
        split($6, w, "="); split($7, c, "=");
        printf "  speed ratio (wall, less ImageMagick reading): %.1f x; processor time: %.1f x\n",
               ($1 - $3) / w[2], ($2 - $4) / c[2] }'
done
