#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the HEIC, AVIF, WebP and JPEG XL files of tests/data/{heic,avif,webp,jxl}/pass with the
# encoders of the Debian packages (libheif-examples, webp, libjxl-tools) from photos/cat.jpg
# and a synthetic gradient with alpha; raw/make_dng.py makes the DNG files. Run once from
# tests/data when files are added; the tests use the committed files and never run it.
# (heif-enc's AV1 encoder aborts on 4:4:4 input, hence the 4:2:0 and 4:2:2 settings.)
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert photos/cat.jpg -strip -resize '96x72!' -depth 8 PNG24:"$tmp/cat.png"
convert "$tmp/cat.png" -strip -depth 16 PNG48:"$tmp/cat16.png"
convert "$tmp/cat.png" -flop "$tmp/cat-flop.png"
convert -size 48x32 gradient:red-blue '(' -size 48x32 gradient:white-none ')' \
    -compose CopyOpacity -composite -strip -depth 8 PNG32:"$tmp/alpha.png"

heif-enc -q 50 "$tmp/cat.png" -o heic/pass/cat-q50.heic
heif-enc -q 50 "$tmp/alpha.png" -o heic/pass/alpha-q50.heic
heif-enc -q 50 -b 10 "$tmp/cat16.png" -o heic/pass/cat-10bit.heic
heif-enc -A -q 50 -p chroma=420 "$tmp/cat.png" -o avif/pass/cat-q50.avif
heif-enc -A -q 50 -p chroma=420 "$tmp/alpha.png" -o avif/pass/alpha-q50.avif
heif-enc -A -q 50 -b 10 -p chroma=422 "$tmp/cat16.png" -o avif/pass/cat-10bit.avif

cwebp -quiet -q 70 "$tmp/cat.png" -o webp/pass/cat-q70.webp
cwebp -quiet -lossless "$tmp/alpha.png" -o webp/pass/alpha-lossless.webp
cwebp -quiet -q 60 "$tmp/alpha.png" -o webp/pass/alpha-q60.webp
img2webp -loop 0 -d 100 -lossy "$tmp/cat.png" -d 100 "$tmp/cat-flop.png" -o webp/pass/animated.webp

cjxl "$tmp/cat.png" jxl/pass/cat-d1.5.jxl -d 1.5 --container=0 --quiet
cjxl "$tmp/alpha.png" jxl/pass/alpha-lossless.jxl -d 0 --container=0 --quiet
cjxl "$tmp/cat.png" jxl/pass/cat-container.jxl -d 0 --container=1 --quiet
cjxl "$tmp/cat16.png" jxl/pass/cat-16bit.jxl -d 0 --quiet
