#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test (the fuzz targets replay their seeds);
# then the same suite again built with AddressSanitizer and UndefinedBehaviorSanitizer.
# VELKOR_SKIP_SANITIZERS=1 runs only the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
build=${VELKOR_BUILD_DIR:-build}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
if [ "${VELKOR_SKIP_SANITIZERS:-0}" != 1 ]; then
  ./scripts/test-sanitizers.sh
fi
