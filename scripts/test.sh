#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test (the fuzz targets replay their seeds),
# then builds the Debian packages and checks them unpacked in a scratch root;
# then the same suite again built with AddressSanitizer and UndefinedBehaviorSanitizer.
# VELKOR_SKIP_SANITIZERS=1 runs only the normal build.
# A test may write only into temporary folders and the (git-ignored) build folders: the run fails
# when the checkout's status differs afterwards, so a stray file cannot slip into a commit again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELKOR_BUILD_DIR:-build}
asanBuild=${VELKOR_ASAN_BUILD_DIR:-build-asan}
# The build folders are the tests' own output, wherever they are put.
checkoutStatus() {
  git rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
  local paths=(.) dir rel
  for dir in "$build" "$asanBuild"; do
    rel=$(realpath -m --relative-to=. "$dir")
    [[ $rel == .. || $rel == ../* ]] || paths+=(":(exclude)$rel")
  done
  git status --porcelain --untracked-files=all -- "${paths[@]}"
}
before=$(checkoutStatus)
./scripts/build.sh
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
VELKOR_BUILD_DIR=$build ./scripts/check-packages.sh
if [ "${VELKOR_SKIP_SANITIZERS:-0}" != 1 ]; then
  ./scripts/test-sanitizers.sh
fi
after=$(checkoutStatus)
if [ "$after" != "$before" ]; then
  echo "The tests left files behind in the checkout:" >&2
  diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed -n 's/^> /  /p' >&2
  exit 1
fi
