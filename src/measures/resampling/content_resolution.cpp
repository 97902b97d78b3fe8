// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/content_resolution.h"

#include "measures/channel.h"
#include "measures/resample.h"
#include "measures/resampling/resampling_p.h"

#include "imaging/pl_exception.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace measures {

namespace {

// Channel value of a pixel; a grey bitmap stands for equal red, green and blue.
inline int32_t channelAt(const imaging::PLBmp& bmp, const uint8_t* row, int32_t x, int offset)
{
    return bmp.isSingleChannel() ? row[x] : row[4 * x + offset];
}

// How many differing interior pixels the tolerance allows. The pixel count is taken in 64 bits
// so that pictures beyond four gigapixels do not wrap; a negative or unusable tolerance allows
// none, where a negative count would otherwise wrap into "allow everything".
uint64_t allowedDifferences(const imaging::PLBmp& bmp, double tolerance)
{
    const double pixels = double(uint64_t(bmp.width()) * uint64_t(bmp.height()));
    const double allowed = pixels * tolerance / 100 + 0.5;
    if (!(allowed >= 0.0 && allowed < 18446744073709551616.0))
        return 0;
    return uint64_t(allowed);
}

struct ChannelJob {
    ChannelArray source;
    std::unique_ptr<uint8_t[]> dest;
    bool done = false;
};

} // namespace

uint32_t measureContentResolution(const imaging::PLBmp& bmp, int32_t threshold, double tolerance,
                                  const ThreadBudget& threads, ChannelCopies memory)
{
    const int32_t width = bmp.width();
    const int32_t height = bmp.height();
    // An empty picture has nothing to resize.
    if (width <= 0 || height <= 0)
        return 0;
    const uint64_t allowed = allowedDifferences(bmp, tolerance);
    std::optional<RoundTripPicture> picture;
    try {
        picture.emplace(bmp, memory == ChannelCopies::Made);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const resampling::SimdLevel level = resampling::bestSimdLevel();

    uint32_t result = 100;
    uint32_t low = 0;
    int32_t startRow = 1;
    for (;;) {
        const uint32_t mid = (result + low) >> 1;
        const int32_t newHeight = int32_t((height / 100.0) * mid + 0.5);
        const int32_t newWidth = int32_t((width / 100.0) * mid + 0.5);
        bool differs;
        if (newWidth == 0 || newHeight == 0) {
            // Too small a picture for this percentage: a reduction to nothing keeps none of the
            // content, so the round trip counts as differing.
            differs = true;
        } else if (newWidth == width && newHeight == height) {
            // Resizing to the same size copies the channels; the picture comes back unchanged.
            differs = false;
        } else {
            const RoundTripVerdict verdict =
                roundTrip(*picture, newWidth, newHeight, threshold, allowed,
                          std::min(threads.threadsNow(), kMostRoundTripThreads), level, startRow);
            if (verdict == RoundTripVerdict::NoMemory)
                return 0;
            differs = verdict == RoundTripVerdict::Differs;
        }
        if (differs)
            low = mid;
        else
            result = mid;
        if (result - low <= 1)
            break;
    }
    return result;
}

bool imagesDiffer(const imaging::PLBmp& first, const imaging::PLBmp& second, int32_t threshold,
                  double tolerance)
{
    const int32_t width = first.width();
    const int32_t height = first.height();
    // Pictures of different sizes cannot be compared pixel by pixel; they differ.
    if (second.width() != width || second.height() != height)
        return true;
    const uint64_t allowed = allowedDifferences(first, tolerance);
    uint64_t count = 0;
    for (int32_t y = 1; y + 1 < height; ++y) {
        const uint8_t* a = first.row(y);
        const uint8_t* b = second.row(y);
        for (int32_t x = 1; x + 1 < width; ++x) {
            const int32_t difference =
                std::abs(channelAt(first, a, x, 2) - channelAt(second, b, x, 2))
                + std::abs(channelAt(first, a, x, 0) - channelAt(second, b, x, 0))
                + std::abs(channelAt(first, a, x, 1) - channelAt(second, b, x, 1));
            if (difference > threshold && ++count > allowed)
                return true;
        }
    }
    return false;
}

std::optional<imaging::PLBmp> resizeBitmap(const imaging::PLBmp& source, int32_t newWidth,
                                           int32_t newHeight, bool withAlpha,
                                           const ThreadBudget& threads)
{
    if (newWidth < 0 || newHeight < 0)
        return std::nullopt;
    const uint64_t newPixels = uint64_t(newWidth) * uint64_t(newHeight);
    // Nothing can be resampled from an empty picture into a non-empty one.
    if (source.empty() && newPixels != 0)
        return std::nullopt;

    static constexpr int16_t kOrder[] = {kRed, kGreen, kBlue, kAlpha};
    const size_t channels = withAlpha ? 4 : 3;
    ChannelJob jobs[4];
    const imaging::BitmapView view = source.view();
    for (size_t c = 0; c < channels; ++c) {
        jobs[c].source = extractChannel(view, kOrder[c], false);
        if (!jobs[c].source)
            return std::nullopt;
    }
    for (size_t c = 0; c < channels; ++c) {
        jobs[c].dest.reset(new (std::nothrow) uint8_t[newPixels == 0 ? 1 : size_t(newPixels)]);
        if (!jobs[c].dest)
            return std::nullopt;
    }

    auto resample = [&](ChannelJob& job) {
        if (newPixels != 0)
            job.done = resampleChannel(job.source.get(), source.width(), source.height(),
                                       job.dest.get(), newWidth, newHeight);
        else
            job.done = true;
        job.source.reset();
    };

    // Channels 1.. go to worker threads as far as the budget allows; this thread resamples the
    // first and whatever no worker took.
    const size_t workerCount = std::min<size_t>(threads.threadsNow(), channels) - 1;
    std::thread workers[3];
    size_t started = 0;
    for (; started < workerCount; ++started) {
        try {
            workers[started] = std::thread(resample, std::ref(jobs[1 + started]));
        } catch (const std::system_error&) {
            break; // no thread to be had: the remaining channels are resampled here
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    resample(jobs[0]);
    for (size_t c = 1 + started; c < channels; ++c)
        resample(jobs[c]);
    for (std::thread& worker : workers)
        if (worker.joinable())
            worker.join();
    for (size_t c = 0; c < channels; ++c)
        if (!jobs[c].done)
            return std::nullopt;

    imaging::PLBmp result;
    try {
        result.create(newWidth, newHeight, imaging::PixelFormat::X8R8G8B8, 0, 0);
    } catch (const imaging::PLTextException&) {
        return std::nullopt;
    }
    for (size_t c = 0; c < channels; ++c) {
        insertChannel(result, jobs[c].dest.get(), kOrder[c]);
        jobs[c].dest.reset();
    }
    return result;
}

} // namespace measures
