// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/sharpness.h"

#include "measures/fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

namespace measures {

namespace {

constexpr double kFailed = 1.0;

// Spectrum of the luminance, normalised by 1 / sqrt(W * H), addressed along the picture's longer
// and shorter side so that the scan below reads the same for landscape and portrait pictures.
class ShellSpectrum {
public:
    ShellSpectrum(const fft::RealSpectrum2D& spectrum, uint32_t width, uint32_t height)
        : m_spectrum(spectrum)
        , m_landscape(width >= height)
        , m_scale(1.0 / std::sqrt(double(width * height)))
    {
    }

    double power(uint32_t alongLonger, uint32_t alongShorter) const
    {
        const std::complex<double> x = m_landscape
            ? m_spectrum.at(int32_t(alongShorter), int32_t(alongLonger))
            : m_spectrum.at(int32_t(alongLonger), int32_t(alongShorter));
        const double re = x.real() * m_scale;
        const double im = x.imag() * m_scale;
        return re * re + im * im;
    }

private:
    const fft::RealSpectrum2D& m_spectrum;
    bool m_landscape;
    double m_scale;
};

void fillLuminance(const imaging::BitmapView& bmp, fft::RealSpectrum2D& spectrum)
{
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* pixel = bmp.row(y);
        double* out = spectrum.inputRow(y);
        for (int32_t x = 0; x < bmp.width; ++x, pixel += 4)
            out[x] = (0.71516 * pixel[1] + 0.212671 * pixel[2]) + 0.072169 * pixel[0];
    }
}

} // namespace

double measureSharpness(const imaging::BitmapView& bmp)
{
    if (bmp.width <= 0 || bmp.height <= 0)
        return kFailed;
    const uint32_t width = uint32_t(bmp.width);
    const uint32_t height = uint32_t(bmp.height);

    fft::RealSpectrum2D spectrum(bmp.width, bmp.height);
    if (!spectrum.valid()) {
        std::cerr << "Unable to allocate memory.\n";
        return kFailed;
    }
    fillLuminance(bmp, spectrum);

    std::cout << "Forward fft ..." << std::flush;
    if (!spectrum.execute())
        return kFailed;

    const ShellSpectrum shells(spectrum, width, height);
    const double pixels = double(height) * double(width);
    // The square of the mean luminance, from the zero-frequency power.
    const double reference = ((shells.power(0, 0) / (pixels * pixels)) * height) * width;
    // A NaN quotient (a black picture: 0 / 0) is no hit; positive power over 0 is.
    const auto hit = [&](uint32_t a, uint32_t b) { return shells.power(a, b) / reference >= 1.0; };

    const uint32_t longer = std::max(width, height);
    const uint32_t shorter = std::min(width, height);
    const double ratio = double(shorter) / double(longer);

    // Shells are the borders of rectangles [0, c] x [0, m] that shrink with the picture's aspect
    // ratio, from the highest frequencies inwards.
    uint32_t c = longer / 2;
    uint32_t rows = shorter / 2 + 1;
    for (;;) {
        uint32_t b = 0;
        do {
            if (hit(c, b))
                return double(c) / double(longer);
        } while (++b < rows);

        const uint32_t m = uint32_t(ratio * c + 0.5);
        if (m != rows) {
            for (uint32_t a = c; a > 1;) {
                if (hit(--a, m))
                    return double(m) / double(shorter);
            }
        }
        rows = m;
        if (c <= 1)
            return 0.0;
        --c;
    }
}

} // namespace measures
