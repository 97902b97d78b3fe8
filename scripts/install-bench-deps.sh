#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tools the benchmarks compare against and the reference scripts use; not needed to build
# or test Velkor.
set -euo pipefail
packages=(imagemagick libimage-exiftool-perl python3-numpy python3-pil hyperfine bc)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
