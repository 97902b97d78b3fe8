#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts Velkor.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
build=${VELKOR_BUILD_DIR:-build}
if [ -x "$build/src/app/velkor" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/src/app/velkor" "$@"
elif [ -x "$build/src/cli/velkor-cli" ]; then
  exec "$build/src/cli/velkor-cli" -p all "${@:-samples}"
fi
echo "Built everything in $build."
