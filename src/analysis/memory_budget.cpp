// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace analysis {

namespace {

// Bytes a picture takes per pixel in each buffer, as measured on a 400-megapixel photograph.
constexpr uint64_t kBitmapBytes = 4;      // the decoded 32-bit bitmap
constexpr uint64_t kChannelCopyBytes = 3; // content resolution's red, green and blue copies
constexpr uint64_t kEncodingBytes = 3;    // the quality-90 test encoding, worst case
constexpr uint64_t kExposureBytes = 3;    // grey picture, mask and the filters' rows
constexpr uint64_t kFilterBytes = 1;      // the grey or thresholded copy of noise and contrast
// The measures' fixed costs: content resolution's tables and row rings, the encoder, the
// transform's plan; a few tens of megabytes whatever the picture.
constexpr uint64_t kFixedBytes = uint64_t(64) << 20;

// Sharpness transforms the luminance in place as doubles, each row padded to width / 2 + 1
// complex values.
uint64_t spectrumBytes(uint64_t width, uint64_t height)
{
    return 2 * (width / 2 + 1) * height * sizeof(double);
}

// A control group's limit, or 0 when the file says "max" or cannot be read.
uint64_t limitIn(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text))
        return 0;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The memory limit of this process's control group (version 2, else version 1), 0 when none.
uint64_t controlGroupLimit()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    uint64_t limit = 0;
    while (std::getline(groups, line)) {
        const size_t colon = line.find(':');
        const size_t second = line.find(':', colon + 1);
        if (colon == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(colon + 1, second - colon - 1);
        const std::string path = line.substr(second + 1);
        uint64_t found = 0;
        if (line.compare(0, colon, "0") == 0 && controllers.empty())
            found = limitIn("/sys/fs/cgroup" + path + "/memory.max");
        else if (controllers == "memory") {
            // Inside a container the group's own folder is usually mounted as the root.
            found = limitIn("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes");
            if (found == 0)
                found = limitIn("/sys/fs/cgroup/memory/memory.limit_in_bytes");
        }
        if (found != 0)
            limit = limit == 0 ? found : std::min(limit, found);
    }
    return limit;
}

} // namespace

uint64_t usableMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    uint64_t physical = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    const uint64_t limit = controlGroupLimit();
    // Version 1 reports "no limit" as a number near 2^63, far above the physical memory.
    if (limit != 0 && (physical == 0 || limit < physical))
        physical = limit;
    return physical;
}

uint64_t defaultMemoryBudget()
{
    const uint64_t usable = usableMemory();
    return usable == 0 ? kFallbackMemoryBudget : usable / 100 * kDefaultMemoryShare;
}

std::optional<uint64_t> parseMemorySize(std::string_view text)
{
    size_t digits = 0;
    while (digits < text.size() && (std::isdigit(uint8_t(text[digits])) || text[digits] == '.'))
        ++digits;
    if (digits == 0)
        return std::nullopt;
    double number = 0;
    const std::string numberText(text.substr(0, digits));
    const auto [end, error] =
        std::from_chars(numberText.data(), numberText.data() + numberText.size(), number);
    if (error != std::errc() || end != numberText.data() + numberText.size())
        return std::nullopt;
    std::string unit;
    for (char c : text.substr(digits))
        unit += char(std::toupper(uint8_t(c)));
    double bytes = 0;
    if (unit == "%") {
        const uint64_t usable = usableMemory();
        if (usable == 0 || number > 100)
            return std::nullopt;
        bytes = std::floor(double(usable) * number / 100);
    } else {
        static constexpr std::pair<const char*, int> kUnits[] = {{"", 0},   {"B", 0},  {"K", 10},
                                                                 {"M", 20}, {"G", 30}, {"T", 40}};
        if (unit.size() > 1 && unit.back() == 'B')
            unit.pop_back();
        if (unit.size() > 1 && unit.back() == 'I')
            unit.pop_back();
        const auto found = std::find_if(std::begin(kUnits), std::end(kUnits),
                                        [&](const auto& u) { return unit == u.first; });
        if (found == std::end(kUnits))
            return std::nullopt;
        bytes = std::floor(std::ldexp(number, found->second));
    }
    if (!(bytes >= 1 && bytes < 0x1p63))
        return std::nullopt;
    return uint64_t(bytes);
}

std::string memorySizeText(uint64_t bytes)
{
    char text[32];
    if (bytes >= uint64_t(1) << 30)
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(uint64_t(1) << 30));
    else
        std::snprintf(text, sizeof text, "%llu MB",
                      static_cast<unsigned long long>((bytes + (uint64_t(1) << 20) - 1) >> 20));
    return text;
}

MemoryNeed memoryNeed(int64_t width, int64_t height, uint64_t fileBytes,
                      const PropertySelection& selection, uint64_t decoderBytesPerPixel)
{
    const uint64_t w = uint64_t(std::max<int64_t>(width, 0));
    const uint64_t h = uint64_t(std::max<int64_t>(height, 0));
    const uint64_t pixels = w * h;
    const uint64_t bitmap = kBitmapBytes * pixels;
    // Each measure's own buffers beside the bitmap, freed when it is done (least) ...
    uint64_t largest = 0;
    // ... or kept for the next file (kept): the transform's array and the channel copies.
    uint64_t keptAlongside = 0;
    if (selection.has(Property::Sharpness)) {
        largest = std::max(largest, spectrumBytes(w, h));
        keptAlongside += spectrumBytes(w, h);
    }
    if (selection.has(Property::ContentResolution))
        keptAlongside += kChannelCopyBytes * pixels;
    if (selection.has(Property::Coarseness))
        largest = std::max(largest, kEncodingBytes * pixels);
    if (selection.has(Property::Exposure))
        largest = std::max(largest, kExposureBytes * pixels);
    MemoryNeed need;
    // The file is read whole and freed once it is decoded.
    const uint64_t decoding = fileBytes + bitmap + decoderBytesPerPixel * pixels;
    need.least = std::max(decoding, bitmap + largest + kFixedBytes);
    need.kept = std::max(decoding + keptAlongside, bitmap + keptAlongside + largest + kFixedBytes);
    return need;
}

} // namespace analysis
