#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package Velkor needs to build, test, fuzz and benchmark.
# Packages already present are left alone, so running it again costs a few seconds.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config clang libclang-rt-14-dev clang-format
  # codecs and the transform
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libtiff-dev libgif-dev libfftw3-dev
  # today's formats: HEIC and AVIF (libheif with libde265 and dav1d), WebP, JPEG XL, camera raw
  libheif-dev libwebp-dev libjxl-dev libraw-dev
  # the results cache: SQLite and the XXH3 content hash
  libsqlite3-dev libxxhash-dev
  # metafile and picture rendering
  libcairo2-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core
  # desktop program (with Qt's German texts) and command line
  qt6-base-dev qt6-translations-l10n libcli11-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # independent reference decoders used by tests
  libjpeg-turbo-progs netpbm
  # encoders and independent decoders for today's formats' fixtures
  libheif-examples webp libjxl-tools libraw-bin
  # the desktop program's tests on an X server of their own, with a window manager and real
  # input; the German locale for number formatting tests
  xvfb openbox xdotool x11-utils locales
  # watching which files a command-line run looks at
  strace
  # packaging: the manual pages from Markdown, the .deb checks, the desktop entry's and the
  # metainfo's validators, the completion tests' shells
  pandoc dpkg-dev fakeroot lintian desktop-file-utils appstream man-db zsh bash-completion
)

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
