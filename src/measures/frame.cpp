// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/frame.h"

#include <algorithm>
#include <cstdlib>

namespace measures {

namespace {

constexpr int64_t kTolerance = 30;

// Blue + green + red; a grey pixel stands for three equal bytes, as in its 32-bit copy.
int64_t pixelValue(const uint8_t* p, bool grey)
{
    return grey ? 3 * int64_t(p[0]) : int64_t(p[0]) + p[1] + p[2];
}

// The running mean of one side. The sum is 64-bit: a bright border of a few million pixels
// would overflow 32 bits (765 per pixel) and end the side early.
class RunningMean {
public:
    RunningMean(const uint8_t* seed, bool grey) : m_grey(grey), m_sum(pixelValue(seed, grey)) { }

    // Compares p with the mean so far, then adds it whether it matched or not.
    bool matches(const uint8_t* p)
    {
        const int64_t value = pixelValue(p, m_grey);
        const bool match = std::abs(value - m_sum / m_count) < kTolerance;
        ++m_count;
        m_sum += value;
        return match;
    }

private:
    bool m_grey;
    int64_t m_sum;
    int64_t m_count = 1;
};

// Walks lines k = 0, 1, ... of one side; line k holds the pixels at positions k + 1 to
// extent - 3 - k along it (at least the first). Stops after the first line with a mismatch or
// once stopAt(k) holds, and returns the last k walked.
template <typename PixelAt, typename StopAt>
int32_t walkSide(int32_t extent, bool grey, PixelAt pixelAt, StopAt stopAt)
{
    RunningMean mean(pixelAt(0, 1), grey);
    for (int32_t k = 0;; ++k) {
        const int32_t last = std::max(k + 1, extent - 3 - k);
        bool matched = true;
        for (int32_t along = k + 1; along <= last && matched; ++along)
            matched = mean.matches(pixelAt(k, along));
        if (!matched || stopAt(k))
            return k;
    }
}

} // namespace

FrameWidths measureFrame(const imaging::BitmapView& bmp)
{
    const int32_t width = bmp.width;
    const int32_t height = bmp.height;
    FrameWidths frame;
    if (width <= 1 || height <= 1)
        return frame;

    const bool grey = bmp.isSingleChannel();
    const auto pixel = [&](int32_t x, int32_t y) {
        return bmp.row(y) + bmp.bytesPerPixel * ptrdiff_t(x);
    };

    const int32_t topLimit = std::min(height, width / 2);
    frame.top = walkSide(
        width, grey, [&](int32_t k, int32_t x) { return pixel(x, k); },
        [&](int32_t k) { return k + 1 >= topLimit; });

    const int32_t bottomLimit = std::min(topLimit, height - frame.top);
    frame.bottom = walkSide(
        width, grey, [&](int32_t k, int32_t x) { return pixel(x, height - 1 - k); },
        [&](int32_t k) { return k + 2 >= bottomLimit; });

    const int32_t leftLimit = std::min(width, height / 2);
    frame.left = walkSide(
        height, grey, [&](int32_t k, int32_t y) { return pixel(k, y); },
        [&](int32_t k) { return k + 1 >= leftLimit; });

    const int32_t rightLimit = std::min(leftLimit, width - frame.left);
    frame.right = walkSide(
        height, grey, [&](int32_t k, int32_t y) { return pixel(width - 1 - k, y); },
        [&](int32_t k) { return k + 2 >= rightLimit; });
    return frame;
}

} // namespace measures
