// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/colour_balance.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace measures {

namespace {

// The angle depends only on t = 2R - G - B and u = G - B, and the pixels of a photograph keep
// coming back to some ten thousand pairs, so the last angle of each pair is remembered instead
// of calling the arc tangent again: the same arguments give the same double. Lives for one call;
// the low eight bits of t and u pick the slot, so neighbouring hues never collide.
class HueAngles {
public:
    HueAngles() : m_slots(kSlots, Slot {-1, 0.0}) { }

    double angle(int t, int u)
    {
        const int32_t key = (t + 510) << 9 | (u + 255);
        Slot& slot = m_slots[size_t((t & 255) << 8 | (u & 255))];
        if (slot.key != key) {
            slot.key = key;
            slot.angle = std::atan(double(t) / (double(u) * m_root3));
        }
        return slot.angle;
    }

private:
    struct Slot {
        int32_t key;
        double angle;
    };
    static constexpr size_t kSlots = 65536;
    const double m_root3 = std::sqrt(3.0);
    std::vector<Slot> m_slots;
};

} // namespace

double measureColourBalance(const imaging::BitmapView& bmp)
{
    if (bmp.isSingleChannel() || bmp.width <= 0 || bmp.height <= 0)
        return 0.0;
    HueAngles angles;
    double sum = 0.0;
    double sumOfSquares = 0.0;
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* pixel = bmp.row(y);
        for (int32_t x = 0; x < bmp.width; ++x, pixel += 4) {
            const int b = pixel[0];
            const int g = pixel[1];
            const int r = pixel[2];
            // G = B also covers pure red, whose quotient would be infinite.
            const double angle = g == b ? 0.0 : angles.angle(2 * r - g - b, g - b);
            sum += angle;
            sumOfSquares += angle * angle;
        }
    }
    const double pixels = double(bmp.width) * double(bmp.height);
    const double spread = pixels * sumOfSquares - sum * sum;
    if (!(spread > 0.0))
        return 0.0;
    return std::sqrt(spread) / pixels / 1.5707963267948966 * 100.0;
}

} // namespace measures
