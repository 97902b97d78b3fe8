#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Processor time of each measure per 12-megapixel photograph-like JPEG, with one job: each
# property alone over the same files, less the decoding (a run of -p dpi, which decodes and
# reads one header field), the best of REPEATS runs (default 3). Give a second velkor-cli to set
# two builds side by side; processor time, unlike wall time, barely depends on what else the
# machine does.
#   bench/per_measure_cpu.sh [velkor-cli] [other velkor-cli] [files]
# Needs ImageMagick's convert (scripts/install-bench-deps.sh) and djpeg.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/src/cli/velkor-cli}")
other=${2:+$(realpath "$2")}
files=${3:-4}
repeats=${REPEATS:-3}

work=$(mktemp -d /tmp/velkor-measures-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The photograph of bench/compare_with_peers.sh, shifted and saved at several qualities.
# shellcheck source=bench/photograph.sh
source bench/photograph.sh
photograph 4000 3000 7 "$work/base.ppm"
for i in $(seq 1 "$files"); do
    convert "$work/base.ppm" -roll "+$((i * 397))+$((i * 211))" -quality $((84 + i % 10)) \
        "$work/p$i.jpg"
done

cpuMs() { # program, property: the best processor milliseconds per file
    local best=
    for _ in $(seq 1 "$repeats"); do
        local uncached=()
        if "$1" --help | grep -q -- --no-cache; then uncached=(--no-cache); fi
        /usr/bin/time -f '%U %S' -o "$work/time" "$1" "${uncached[@]}" -q -j 1 -p "$2" \
            "$work"/p*.jpg > /dev/null
        local ms
        ms=$(awk -v n="$files" '{printf "%.0f", ($1 + $2) * 1000 / n}' "$work/time")
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

decodeFloor=$(for f in "$work"/p*.jpg; do /usr/bin/time -f '%U %S' djpeg -dct float "$f" 2>&1 \
    > /dev/null; done | awk -v n="$files" '{s += $1 + $2} END {printf "%.0f", s * 1000 / n}')
echo "$files x 12 MP JPEGs; CPU ms per file, one job; djpeg -dct float: $decodeFloor ms"
printf '%-14s %10s %10s\n' "property" "velkor" "${other:+other}"
baseOurs=$(cpuMs "$cli" dpi)
baseOther=${other:+$(cpuMs "$other" dpi)}
printf '%-14s %10s %10s\n' "decode (dpi)" "$baseOurs" "$baseOther"
for property in frame coarseness sharpness noise contrast brightness exposure balance \
    saturation colours resolution all; do
    ours=$(cpuMs "$cli" "$property")
    theirs=${other:+$(cpuMs "$other" "$property")}
    if [ "$property" = all ]; then
        printf '%-14s %10s %10s\n' "all (total)" "$ours" "$theirs"
    else
        printf '%-14s %10s %10s\n' "$property" "$((ours - baseOurs))" \
            "${theirs:+$((theirs - baseOther))}"
    fi
done
