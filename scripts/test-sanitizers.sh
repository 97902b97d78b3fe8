#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $VELKOR_ASAN_BUILD_DIR) and runs it; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${VELKOR_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELKOR_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
# The long-run test watches resident memory. AddressSanitizer holds freed blocks back in a
# quarantine (256 MB by default) that fills only as fast as the program frees, which would read
# as growth; 64 MB fills during the test's warm-up and still catches late uses of freed memory.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Leaks inside fontconfig's and the desktop libraries' own caches are theirs, not ours.
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
