// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/sharpness.h"

#include "measures/fft.h"
#include "measures/luminance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

namespace measures {

namespace {

constexpr double kFailed = 1.0;
constexpr uint32_t kNoHit = std::numeric_limits<uint32_t>::max();

void fillLuminance(const imaging::BitmapView& bmp, fft::RealSpectrum2D& spectrum)
{
    const LuminanceWeights& weights = luminanceWeights();
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* pixel = bmp.row(y);
        double* out = spectrum.inputRow(y);
        if (bmp.isSingleChannel()) {
            // Grey v stands for blue = green = red = v, as in its 32-bit copy.
            for (int32_t x = 0; x < bmp.width; ++x)
                out[x] = luminanceOfGrey(weights, pixel[x]);
            continue;
        }
        for (int32_t x = 0; x < bmp.width; ++x, pixel += 4)
            out[x] = luminanceOf(weights, pixel);
    }
}

// Whether power / reference >= 1.0, as the rounded quotient says, mostly without dividing. For
// a normal positive reference, power >= reference makes the quotient at least 1, and power
// below reference * (1 - 2^-50) keeps it below 1 - 2^-53, which never rounds up to 1; only the
// narrow band between needs the division. Any other reference (0 for a black picture) divides.
class ReachesReference {
public:
    explicit ReachesReference(double reference)
        : m_reference(reference), m_fast(reference >= std::numeric_limits<double>::min()
                                         && reference <= std::numeric_limits<double>::max()),
          m_surelyBelow(reference * (1.0 - 0x1p-50))
    {
    }

    bool operator()(double power) const
    {
        if (m_fast) {
            if (power >= m_reference)
                return true;
            if (power < m_surelyBelow)
                return false;
        }
        // A NaN quotient (a black picture: 0 / 0) is no hit; positive power over 0 is.
        return power / m_reference >= 1.0;
    }

private:
    double m_reference;
    bool m_fast;
    double m_surelyBelow;
};

// Where the spectrum reaches the reference level, in the quadrant of non-negative frequencies
// up to half of each side. Index a runs along the picture's longer side, b along its shorter.
struct Hits {
    std::vector<uint32_t> firstB; ///< per a: the smallest b with a hit at (a, b)
    std::vector<uint32_t> firstA; ///< per b: the smallest a >= 1 with a hit at (a, b)
};

// Tests every element of the quadrant once, in memory order. The scan below only asks whether
// a shell segment holds any hit, never which one comes first within it, so the whole answer
// fits in the two tables; walking shells element by element would stride through memory.
Hits findHits(const fft::RealSpectrum2D& spectrum, uint32_t width, uint32_t height)
{
    const bool landscape = width >= height;
    const uint32_t halfLonger = std::max(width, height) / 2;
    const uint32_t halfShorter = std::min(width, height) / 2;
    Hits hits {std::vector<uint32_t>(halfLonger + 1, kNoHit),
               std::vector<uint32_t>(halfShorter + 1, kNoHit)};

    // Normalising by 1 / sqrt(W * H) cancels in the quotients but decides their rounding.
    const double scale = 1.0 / std::sqrt(double(width * height));
    const auto power = [scale](std::complex<double> x) {
        const double re = x.real() * scale;
        const double im = x.imag() * scale;
        return re * re + im * im;
    };
    const double pixels = double(height) * double(width);
    // The square of the mean luminance, from the zero-frequency power.
    const double reference =
        ((power(spectrum.outputRow(0)[0]) / (pixels * pixels)) * height) * width;
    const ReachesReference reaches(reference);

    for (uint32_t y = 0; y <= height / 2; ++y) {
        const std::complex<double>* row = spectrum.outputRow(int32_t(y));
        for (uint32_t x = 0; x <= width / 2; ++x) {
            if (!reaches(power(row[x])))
                continue;
            const uint32_t a = landscape ? x : y;
            const uint32_t b = landscape ? y : x;
            hits.firstB[a] = std::min(hits.firstB[a], b);
            if (a >= 1)
                hits.firstA[b] = std::min(hits.firstA[b], a);
        }
    }
    return hits;
}

// Shells are the borders of rectangles [0, c] x [0, m] that shrink with the picture's aspect
// ratio, from the highest frequencies inwards; the first shell with a hit gives the answer.
double outermostShell(const Hits& hits, uint32_t width, uint32_t height)
{
    const uint32_t longer = std::max(width, height);
    const uint32_t shorter = std::min(width, height);
    const double ratio = double(shorter) / double(longer);

    uint32_t c = longer / 2;
    uint32_t rows = shorter / 2 + 1;
    for (;;) {
        // Column part: (c, b) for b < rows, and b = 0 even when rows is 0.
        if (hits.firstB[c] == 0 || hits.firstB[c] < rows)
            return double(c) / double(longer);
        const uint32_t m = uint32_t(ratio * c + 0.5);
        // Row part: (a, m) for a from c - 1 down to 1.
        if (m != rows && c > 1 && m < hits.firstA.size() && hits.firstA[m] <= c - 1)
            return double(m) / double(shorter);
        rows = m;
        if (c <= 1)
            return 0.0;
        --c;
    }
}

} // namespace

SharpnessWorkspace::SharpnessWorkspace() = default;
SharpnessWorkspace::~SharpnessWorkspace() = default;

fft::RealSpectrum2D* SharpnessWorkspace::spectrumFor(int32_t width, int32_t height)
{
    if (m_spectrum && m_spectrum->width() == width && m_spectrum->height() == height)
        return m_spectrum.get();
    m_spectrum.reset();
    auto spectrum = std::make_unique<fft::RealSpectrum2D>(width, height);
    if (!spectrum->valid())
        return nullptr;
    m_spectrum = std::move(spectrum);
    return m_spectrum.get();
}

void SharpnessWorkspace::release()
{
    m_spectrum.reset();
}

double measureSharpness(const imaging::BitmapView& bmp)
{
    SharpnessWorkspace workspace;
    return measureSharpness(bmp, workspace);
}

double measureSharpness(const imaging::BitmapView& bmp, SharpnessWorkspace& workspace)
{
    if (bmp.width <= 0 || bmp.height <= 0)
        return kFailed;
    const uint32_t width = uint32_t(bmp.width);
    const uint32_t height = uint32_t(bmp.height);

    fft::RealSpectrum2D* spectrum = workspace.spectrumFor(bmp.width, bmp.height);
    if (!spectrum) {
        std::cerr << "Unable to allocate memory.\n";
        return kFailed;
    }
    fillLuminance(bmp, *spectrum);

    std::cout << "Forward fft ..." << std::flush;
    if (!spectrum->execute())
        return kFailed;
    return outermostShell(findHits(*spectrum, width, height), width, height);
}

} // namespace measures
