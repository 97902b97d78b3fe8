#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Header-only mode (-p pixels) of velkor-cli against exiftool and ImageMagick's identify, all
# reading width and height of the same 2,000 small JPEG files.
# Needs: cjpeg (libjpeg-turbo-progs), exiftool (libimage-exiftool-perl), identify (imagemagick).
# Usage: bench/header_only_vs_peers.sh [path/to/velkor-cli] [file count]
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/src/cli/velkor-cli}
count=${2:-2000}
for tool in cjpeg exiftool identify "$cli"; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d /tmp/velkor-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/jpegs"

# A few distinct small pictures (different sizes and contents), copied to make up the folder.
for i in 0 1 2 3 4 5 6 7; do
  w=$((48 + i * 16)); h=$((32 + i * 8))
  python3 - "$w" "$h" "$i" > "$work/src$i.ppm" <<'PY'
import sys
w, h, s = map(int, sys.argv[1:])
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h))
sys.stdout.buffer.write(bytes((x * 7 + y * 3 + s * 29 + c * 50) & 255
                              for y in range(h) for x in range(w) for c in range(3)))
PY
  cjpeg -quality 85 "$work/src$i.ppm" > "$work/src$i.jpg"
done
for n in $(seq -w 1 "$count"); do
  cp "$work/src$((10#$n % 8)).jpg" "$work/jpegs/img$n.jpg"
done

# Best of three runs, wall-clock seconds; the page cache is warm for everyone.
best() {
  local best_time=""
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s.%N)
    "$@" > "$work/out.txt" 2> /dev/null || true
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc -l)" = 1 ]; then best_time=$t; fi
  done
  echo "$best_time"
}

velkor=$(best "$cli" -q -p pixels --format csv "$work/jpegs")
rows=$(grep -c '\.jpg,' "$work/out.txt" || true)
failed=$("$cli" -q -p pixels --format jsonl "$work/jpegs" | grep -c '"failed":true' || true)
exif=$(best exiftool -csv -ImageWidth -ImageHeight "$work/jpegs")
ident=$(best sh -c 'identify -ping -format "%w %h\n" "$0"/*.jpg' "$work/jpegs")

printf 'files: %s (velkor rows %s, failed %s)\n' "$count" "$rows" "$failed"
printf 'velkor-cli -p pixels : %8.3f s\n' "$velkor"
printf 'exiftool             : %8.3f s  (%.1fx velkor)\n' "$exif" \
  "$(echo "$exif / $velkor" | bc -l)"
printf 'identify -ping       : %8.3f s  (%.1fx velkor)\n' "$ident" \
  "$(echo "$ident / $velkor" | bc -l)"
