#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test (the fuzz targets replay their seeds).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
build=${VELKOR_BUILD_DIR:-build}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
