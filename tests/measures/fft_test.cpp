// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using measures::fft::RealSpectrum2D;

namespace {

// The textbook double sum, for a picture small enough to take it.
std::complex<double> naiveDft(const std::vector<double>& values, int width, int height, int fy,
                              int fx)
{
    std::complex<double> sum;
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            const double angle =
                -2 * std::numbers::pi * (double(fy * v) / height + double(fx * u) / width);
            sum += values[size_t(v * width + u)] * std::polar(1.0, angle);
        }
    }
    return sum;
}

} // namespace

// Odd and even sizes both ways: the stored half of the spectrum and the mirrored half must
// together give every element of the full complex transform.
TEST(RealSpectrum2D, EveryElementMatchesTheFullTransform)
{
    const std::pair<int, int> sizes[] = {{5, 3}, {4, 6}, {7, 7}, {1, 4}, {6, 1}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::vector<double> values;
        for (int i = 0; i < width * height; ++i)
            values.push_back(double((i * 37 + 11) % 23));
        RealSpectrum2D spectrum(width, height);
        ASSERT_TRUE(spectrum.valid());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                spectrum.inputRow(y)[x] = values[size_t(y * width + x)];
        }
        ASSERT_TRUE(spectrum.execute());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::complex<double> expected = naiveDft(values, width, height, y, x);
                EXPECT_NEAR(spectrum.at(y, x).real(), expected.real(), 1e-9) << y << "," << x;
                EXPECT_NEAR(spectrum.at(y, x).imag(), expected.imag(), 1e-9) << y << "," << x;
            }
        }
    }
}

TEST(RealSpectrum2D, RefusesSizesItCannotHold)
{
    EXPECT_FALSE(RealSpectrum2D(0, 5).valid());
    EXPECT_FALSE(RealSpectrum2D(5, -1).valid());
    EXPECT_FALSE(RealSpectrum2D(0, 0).execute());
}
