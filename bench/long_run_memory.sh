#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory of velkor-cli analysing many small files with every property, to show that a long
# run keeps its memory flat: the peak for N files exceeds the peak for N/10 files only by the
# table of results, a few kilobytes per row, which is built at the end.
# Usage: bench/long_run_memory.sh [path/to/velkor-cli] [file count]
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/src/cli/velkor-cli}
count=${2:-10000}
[ -x "$cli" ] || { echo "missing: $cli" >&2; exit 2; }

work=$(mktemp -d /tmp/velkor-longrun-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Small real files of several formats, and one damaged copy, repeated to make up the folder.
sources=(tests/data/png/pass/basn0g02.png tests/data/gif/pass/any-disposal.gif
         tests/data/jpeg/pass/jpg-size-7x7.jpg tests/data/pnm/pass/grey-binary.pgm
         tests/data/bmp/pass/small.bmp)
head -c 60 tests/data/png/pass/basn0g02.png > "$work/damaged.png"
sources+=("$work/damaged.png")

peak_kib() { # runs velkor-cli over $1 files, prints the peak resident memory in KiB
  local n=$1 dir="$work/files$1"
  mkdir "$dir"
  for ((i = 0; i < n; ++i)); do
    src=${sources[i % ${#sources[@]}]}
    cp "$src" "$dir/f$i.${src##*.}"
  done
  if /usr/bin/time -f '%M' true > /dev/null 2>&1; then
    /usr/bin/time -o "$work/time.txt" -f '%M' "$cli" -q -p all -o "$work/out.csv" "$dir" \
      || [ $? -eq 1 ] # 1: some files could not be read, as intended
    tail -n 1 "$work/time.txt" # time puts a note on the exit status before it
  else
    python3 - "$cli" "$dir" "$work/out.csv" <<'PY'
import resource, subprocess, sys
subprocess.run([sys.argv[1], "-q", "-p", "all", "-o", sys.argv[3], sys.argv[2]])
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
  fi
  rows=$(($(wc -l < "$work/out.csv") - 1))
  [ "$rows" -eq "$n" ] || { echo "expected $n rows, got $rows" >&2; exit 1; }
  rm -rf "$dir"
}

small=$((count / 10))
small_peak=$(peak_kib "$small")
large_peak=$(peak_kib "$count")
echo "files: $small  peak resident: $small_peak KiB"
echo "files: $count  peak resident: $large_peak KiB"
echo "growth per 1000 extra files: $(( (large_peak - small_peak) * 1000 / (count - small) )) KiB"
