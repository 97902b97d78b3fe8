#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the README's screenshots from the real desktop program on an X server of its own with
# a window manager, driven by the keyboard as a user would: the main dialog with a ticked
# selection, a run's progress window, and the results dialog. Needs a build (./scripts/build.sh)
# and ImageMagick's `import` (scripts/install-bench-deps.sh installs it).
#   docs/screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY_FOR_SCREENSHOTS:-}" ]; then
  exec env DISPLAY_FOR_SCREENSHOTS=1 tests/app/x11/run-under-x.sh "$0" "$@"
fi
build=$(realpath "${1:-build}")
command -v import >/dev/null || { echo "ImageMagick's import is missing" >&2; exit 1; }
scratch=/tmp/velkor-screenshots # a readable name: it shows in the pictures
rm -rf "$scratch"
trap 'kill "${pid:-}" 2>/dev/null; rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data

# The samples, and enough large pictures that the progress window stays a while.
folder="$scratch/Urlaub 2024"
mkdir -p "$folder"
cp samples/*.* "$folder"/ && rm -f "$folder"/LICENSES.tsv
python3 - "$folder" <<'PY'
import sys
for i in range(32):
    w, h = 960, 720
    rows = bytearray()
    for y in range(h):
        for x in range(w):
            rows += bytes(((x + 9 * i) * 255 // (w + 9 * i), y * 255 // h, (x + y) * 255 // (w + h)))
    with open(f"{sys.argv[1]}/verlauf-{i:02}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + rows)
PY

window() { # waits for a window whose title matches, prints its id
  for _ in $(seq 1 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "no window '$1'" >&2; exit 1
}
keys() { for k in "$@"; do xdotool key --clearmodifiers "$k"; sleep 0.05; done; }
tabs() { for _ in $(seq 1 "$1"); do keys Tab; done; }

"$build/src/app/velkor" & pid=$!
main=$(window '^Velkor$')
xdotool windowactivate --sync "$main"; sleep 0.5
xdotool type --delay 5 "$folder"
# Tab follows the layout: "...", "mit Unterverz.", the 14 types, their "A", the 14 properties,
# their "A", "Analysieren".
tabs 17; keys space           # every file type
tabs 15; keys space           # every property
tabs 1                        # onto "Analysieren"
sleep 0.5
import -frame -window "$main" docs/main-dialog.png
keys space
progress=$(window '^Fortschritt')
sleep 2
# The progress window above its owner, both in one picture.
eval "$(xdotool getwindowgeometry --shell "$main")"
import -window root -crop "$((WIDTH + 40))x$((HEIGHT + 60))+$((X - 20))+$((Y - 40))" docs/progress-window.png
results=$(window '^Ergebnis$')
xdotool windowsize "$results" 1150 520; sleep 0.3
xdotool windowmove "$results" 40 40; sleep 0.5
import -frame -window "$results" docs/results-dialog.png
echo "docs/main-dialog.png docs/progress-window.png docs/results-dialog.png"
