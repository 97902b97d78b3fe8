#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory and time of velkor-cli on one very large picture (default a 400-megapixel JPEG,
# 20000 x 20000, a photograph-like tile repeated), with every property and with a few alone, under
# the default memory budget and under tighter ones. Give a second velkor-cli to set the two side
# by side (one without --memory gets only the rows without it).
#   bench/large_picture_memory.sh [velkor-cli] [other velkor-cli] [side in pixels]
# Needs ImageMagick's convert, netpbm's pnmtile and cjpeg (scripts/install-bench-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/src/cli/velkor-cli}")
other=${2:+$(realpath "$2")}
side=${3:-20000}
for tool in convert pnmtile cjpeg "$cli"; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d /tmp/velkor-large-XXXXXX)
trap 'rm -rf "$work"' EXIT
convert -size 1000x750 -seed 7 plasma:fractal -resize '4000x3000!' -attenuate 0.3 \
    +noise Gaussian -depth 8 "$work/tile.ppm"
pnmtile "$side" "$side" "$work/tile.ppm" | cjpeg -quality 90 > "$work/large.jpg"
echo "picture: ${side} x ${side}, $(stat -c %s "$work/large.jpg") bytes; machine memory:" \
    "$(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo)"

peak() { # velkor-cli, arguments: "peak MB, CPU s, wall s, outcome"
    local program=$1
    shift
    local uncached=()
    if "$program" --help | grep -q -- --no-cache; then uncached=(--no-cache); fi
    /usr/bin/time -f '%M %U %S %e' -o "$work/time" "$program" "${uncached[@]}" -q -j 1 \
        --format jsonl "$@" "$work/large.jpg" > "$work/out.jsonl" 2> /dev/null || true
    # time says first when the program failed; the figures are the last line.
    read -r kib user sys wall < <(tail -n 1 "$work/time")
    local outcome
    outcome=$(grep -o '"kind":"[a-z_]*"' "$work/out.jsonl" | cut -d'"' -f4)
    printf '%8.0f MB %7.1f s %7.1f s  %s' "$(echo "$kib / 1024" | bc -l)" \
        "$(echo "$user + $sys" | bc -l)" "$wall" "${outcome:-analysed}"
}

printf '%-32s %-38s %s\n' "run" "velkor-cli (MB peak, CPU, wall)" "${other:+other}"
for args in "-p all" "-p all --memory 5G" "-p all --memory 4G" "-p resolution" \
    "-p resolution --memory 2G" "-p sharpness" "-p coarseness" "-p exposure" "-p colours"; do
    # shellcheck disable=SC2086
    line="$(peak "$cli" $args)"
    otherLine=""
    if [ -n "$other" ] && [[ $args != *--memory* ]]; then
        # shellcheck disable=SC2086
        otherLine="$(peak "$other" $args)"
    fi
    printf '%-32s %-38s %s\n' "$args" "$line" "$otherLine"
done
