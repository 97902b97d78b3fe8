#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The results cache at work: a folder of photograph-like JPEGs analysed with every property
# (-p all), then again after a few new ones were added. Reports the first run, the rerun (only
# the new files are decoded), a rerun with nothing new, and a run without the cache; checks that
# the rerun's rows are byte for byte those of the run without the cache.
# The pictures are crops at distinct offsets of one seeded plasma picture twice their size, each
# saved at its own quality.
# Needs: convert (imagemagick), cjpeg (libjpeg-turbo-progs), hyperfine.
# Usage: bench/rerun_with_cache.sh [path/to/velkor-cli] [file count] [new files] [WxH]
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/src/cli/velkor-cli}")
count=${2:-1000}
new=${3:-10}
size=${4:-640x480}
for tool in convert cjpeg hyperfine "$cli"; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d /tmp/velkor-rerun-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos" "$work/later"
w=${size%x*}
h=${size#*x}
bigW=$((w * 2))
bigH=$((h * 2))
convert -seed 7 -size "${bigW}x${bigH}" plasma:fractal -blur 0x1 -attenuate 0.3 \
  +noise Gaussian "$work/base.ppm"
picture() { # index, target
  local x=$(($1 * 37 % (bigW - w))) y=$(($1 * 53 % (bigH - h)))
  convert "$work/base.ppm" -crop "${w}x${h}+$x+$y" +repage ppm:- |
    cjpeg -quality $((70 + $1 % 25)) > "$2"
}
for ((i = 0; i < count; i++)); do picture "$i" "$(printf '%s/photos/p%05d.jpg' "$work" "$i")"; done
for ((i = count; i < count + new; i++)); do
  picture "$i" "$(printf '%s/later/p%05d.jpg' "$work" "$i")"
done
echo "$count JPEGs of $size, $(du -sh "$work/photos" | cut -f1); $new more to come"

run() { "$cli" -q -p all "$work/photos" "$@"; }
start=$(date +%s.%N)
run --cache "$work/cache.sqlite" -o "$work/first.jsonl"
first=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
printf 'first run, %d files, empty cache: %.1f s\n' "$count" "$first"
cp "$work/cache.sqlite" "$work/after-first.sqlite"

mv "$work"/later/*.jpg "$work/photos/"
hyperfine --runs 3 --export-markdown "$work/rerun.md" \
  --prepare "cp '$work/after-first.sqlite' '$work/cache.sqlite'" \
  -n "rerun, $new new files" "'$cli' -q -p all '$work/photos' --cache '$work/cache.sqlite' -o '$work/rerun.jsonl'"
hyperfine --runs 3 -n "rerun, nothing new" \
  "'$cli' -q -p all '$work/photos' --cache '$work/cache.sqlite' -o /dev/null"
start=$(date +%s.%N)
run --no-cache -o "$work/fresh.jsonl"
fresh=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
printf 'run without the cache, %d files: %.1f s\n' "$((count + new))" "$fresh"
if cmp -s "$work/rerun.jsonl" "$work/fresh.jsonl"; then
  echo "the rerun's rows are byte for byte those of the run without the cache"
else
  echo "the rerun's rows differ from the run without the cache" >&2
  exit 1
fi
echo "cache: $(du -h "$work/cache.sqlite" | cut -f1) for $((count + new)) files"
