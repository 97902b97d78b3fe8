# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmark scripts: `photograph WIDTH HEIGHT SEED OUTPUT` draws a
# photograph-like picture with ImageMagick ($convert, default convert). A smooth cloud as the
# scene's light, a few hundred translucent hard-edged shapes (detail down to the single pixel, as
# in a camera photograph), the softening of a lens and a little grain. Real camera photographs and
# these land alike in content resolution (about 65 to 90) and noise.
shapes() { # width height seed: an ImageMagick draw list
    awk -v w="$1" -v h="$2" -v seed="$3" 'BEGIN {
        srand(seed)
        for (i = 0; i < 400; i++) {
            x = int(rand() * w); y = int(rand() * h); r = 2 + int(rand() * w / 33)
            printf "fill rgba(%d,%d,%d,0.%d) ", int(rand() * 256), int(rand() * 256),
                int(rand() * 256), 3 + int(rand() * 7)
            if (rand() < 0.5) printf "circle %d,%d %d,%d ", x, y, x + r, y
            else printf "rectangle %d,%d %d,%d ", x, y, x + r, y + int(r * 0.7)
        }
    }'
}
photograph() { # width height seed output
    "${convert:-convert}" -size "$(($1 / 4))x$(($2 / 4))" -seed "$3" plasma:fractal \
        -resize "${1}x${2}!" -draw "$(shapes "$1" "$2" "$3")" -blur 0x0.6 -attenuate 0.3 \
        +noise Gaussian "$4"
}
