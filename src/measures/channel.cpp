// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/channel.h"

#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace measures {

namespace {

constexpr std::align_val_t kChannelAlignment {16};

uint64_t pixelCount(const imaging::BitmapView& bmp)
{
    if (bmp.width <= 0 || bmp.height <= 0)
        return 0;
    return uint64_t(bmp.width) * uint64_t(bmp.height);
}

// Sums of bytes 0, 1 and 2 of the four-byte pixels x..width-1 of one row.
void addPixelSums(const uint8_t* pixel, int32_t width, uint64_t sums[3])
{
    int32_t x = 0;
#if defined(__SSE2__)
    // Masking keeps one channel's byte of each pixel; a sum of absolute differences against
    // zero then adds them, eight bytes at a time into 64-bit lanes.
    // The three sums are spelt out: kept in an array, they went through memory every step.
    const __m128i zero = _mm_setzero_si128();
    const __m128i mask0 = _mm_set1_epi32(0x000000FF);
    const __m128i mask1 = _mm_set1_epi32(0x0000FF00);
    const __m128i mask2 = _mm_set1_epi32(0x00FF0000);
    __m128i lanes0 = zero;
    __m128i lanes1 = zero;
    __m128i lanes2 = zero;
    for (; x + 4 <= width; x += 4, pixel += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
        lanes0 = _mm_add_epi64(lanes0, _mm_sad_epu8(_mm_and_si128(block, mask0), zero));
        lanes1 = _mm_add_epi64(lanes1, _mm_sad_epu8(_mm_and_si128(block, mask1), zero));
        lanes2 = _mm_add_epi64(lanes2, _mm_sad_epu8(_mm_and_si128(block, mask2), zero));
    }
    const __m128i lanes[3] = {lanes0, lanes1, lanes2};
    for (int c = 0; c < 3; ++c) {
        alignas(16) uint64_t parts[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(parts), lanes[c]);
        sums[c] += parts[0] + parts[1];
    }
#endif
    for (; x < width; ++x, pixel += 4)
        for (int c = 0; c < 3; ++c)
            sums[c] += pixel[c];
}

} // namespace

void ChannelArrayDeleter::operator()(uint8_t* bytes) const
{
    if (aligned)
        ::operator delete[](bytes, kChannelAlignment);
    else
        delete[] bytes;
}

ChannelArray extractChannel(const imaging::BitmapView& bmp, int16_t channel, bool aligned)
{
    const bool single = bmp.isSingleChannel();
    if (!single && (channel < 0 || channel >= bmp.bytesPerPixel))
        return ChannelArray(nullptr, ChannelArrayDeleter {aligned});
    const uint64_t count = pixelCount(bmp);
    if (count > uint64_t(SIZE_MAX))
        return ChannelArray(nullptr, ChannelArrayDeleter {aligned});
    const size_t size = count == 0 ? 1 : size_t(count);
    uint8_t* raw =
        aligned ? static_cast<uint8_t*>(::operator new[](size, kChannelAlignment, std::nothrow))
                : new (std::nothrow) uint8_t[size];
    ChannelArray bytes(raw, ChannelArrayDeleter {aligned});
    if (!bytes || count == 0)
        return bytes;

    const size_t width = size_t(bmp.width);
    uint8_t* out = bytes.get();
    for (int32_t y = 0; y < bmp.height; ++y, out += width) {
        const uint8_t* in = bmp.row(y);
        if (single) {
            std::memcpy(out, in, width);
            continue;
        }
        const int step = bmp.bytesPerPixel;
        size_t x = 0;
#if defined(__SSE2__)
        if (step == 4) {
            // Sixteen pixels at a time: the wanted byte of each shifted down and packed.
            const __m128i shift = _mm_cvtsi32_si128(8 * channel);
            const __m128i low = _mm_set1_epi32(0xFF);
            auto bytesOf = [&](size_t at) {
                const __m128i pixels =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * at));
                return _mm_and_si128(_mm_srl_epi32(pixels, shift), low);
            };
            for (; x + 16 <= width; x += 16) {
                const __m128i first = _mm_packs_epi32(bytesOf(x), bytesOf(x + 4));
                const __m128i second = _mm_packs_epi32(bytesOf(x + 8), bytesOf(x + 12));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                                 _mm_packus_epi16(first, second));
            }
        }
#endif
        in += channel;
        for (; x < width; ++x)
            out[x] = in[x * size_t(step)];
    }
    return bytes;
}

void insertChannel(imaging::PLBmp& bmp, const uint8_t* channel, int16_t selector)
{
    if (bmp.isSingleChannel() || selector < 0 || selector > 3 || channel == nullptr)
        return;
    const size_t width = size_t(bmp.width());
    for (int32_t y = 0; y < bmp.height(); ++y, channel += width) {
        uint8_t* out = bmp.row(y) + selector;
        for (size_t x = 0; x < width; ++x)
            out[4 * x] = channel[x];
    }
}

uint64_t byteSum(const uint8_t* bytes, size_t count)
{
    uint64_t sum = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // Sums of absolute differences against zero add eight bytes at a time into 64-bit lanes,
    // which cannot overflow for any array that fits in memory.
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = _mm_setzero_si128();
    for (; i + 64 <= count; i += 64) {
        for (size_t part = 0; part < 64; part += 16) {
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + part));
            lanes = _mm_add_epi64(lanes, _mm_sad_epu8(block, zero));
        }
    }
    alignas(16) uint64_t parts[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), lanes);
    sum = parts[0] + parts[1];
#endif
    for (; i < count; ++i)
        sum += bytes[i];
    return sum;
}

void channelMeans(const imaging::BitmapView& bmp, double& red, double& green, double& blue)
{
    // Exact integer sums, read straight from the rows; the pixel count is kept in 64 bits, as a
    // 32-bit product would wrap for pictures beyond four gigapixels.
    const double count = double(pixelCount(bmp));
    uint64_t sums[3] = {0, 0, 0};
    for (int32_t y = 0; count > 0 && y < bmp.height; ++y) {
        if (bmp.isSingleChannel())
            sums[0] += byteSum(bmp.row(y), size_t(bmp.width));
        else
            addPixelSums(bmp.row(y), bmp.width, sums);
    }
    if (bmp.isSingleChannel()) {
        red = double(sums[0]) / count;
        green = red;
        blue = red;
        return;
    }
    // Each output is written only by its own step, in this order.
    red = double(sums[kRed]) / count;
    green = double(sums[kGreen]) / count;
    blue = double(sums[kBlue]) / count;
}

} // namespace measures
