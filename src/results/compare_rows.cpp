// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/compare_rows.h"

#include "analysis/path_text.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace results {

namespace {

template <typename T>
int threeWay(T a, T b)
{
    // NaN is neither smaller nor larger, so it falls through to "equal".
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

int unsignedCompare(int32_t a, int32_t b)
{
    return threeWay(uint32_t(a), uint32_t(b));
}

int signedWordCompare(int16_t a, int16_t b)
{
    return threeWay(uint32_t(int32_t(a)), uint32_t(int32_t(b)));
}

int compareKey(const analysis::sFileProperty& a, const analysis::sFileProperty& b, int id)
{
    switch (id) {
    case 0: return analysis::compareIgnoringCase(a.path, b.path);
    case 1: return threeWay(a.lastWriteTime, b.lastWriteTime);
    case 2: return threeWay(a.fileSize, b.fileSize);
    case 3: return unsignedCompare(a.width, b.width);
    case 4: return unsignedCompare(a.height, b.height);
    case 5: return unsignedCompare(a.pixelCount, b.pixelCount);
    case 6: return unsignedCompare(a.contentResolution, b.contentResolution);
    case 7: return signedWordCompare(a.dpiX, b.dpiX);
    case 8: return signedWordCompare(a.dpiY, b.dpiY);
    case 9: return unsignedCompare(a.frameLeft, b.frameLeft);
    case 10: return unsignedCompare(a.frameTop, b.frameTop);
    case 11: return unsignedCompare(a.frameRight, b.frameRight);
    case 12: return unsignedCompare(a.frameBottom, b.frameBottom);
    case 13: return threeWay(a.compression, b.compression);
    case 14: return threeWay(a.coarseness, b.coarseness);
    case 15: return threeWay(a.sharpness, b.sharpness);
    case 16: return threeWay(a.noise, b.noise);
    case 17: return threeWay(a.contrast, b.contrast);
    case 18: return unsignedCompare(a.minLuminance, b.minLuminance);
    case 19: return unsignedCompare(a.maxLuminance, b.maxLuminance);
    case 20: return threeWay(a.brightness, b.brightness);
    case 21: return threeWay(a.highlights, b.highlights);
    case 22: return threeWay(a.shadows, b.shadows);
    case 23: return threeWay(a.colourBalance, b.colourBalance);
    case 24: return threeWay(a.saturation, b.saturation);
    case 25: return unsignedCompare(a.colourCount, b.colourCount);
    default: throw std::out_of_range("column id " + std::to_string(id));
    }
}

} // namespace

int CompareRows(const analysis::sFileProperty& first, const analysis::sFileProperty& second,
                int columnId, bool descending)
{
    const int result = compareKey(first, second, columnId);
    return descending ? -result : result;
}

void SortState::columnClicked(int displayIndex)
{
    sortColumn = displayIndex;
    if (displayIndex == lastSortColumn) {
        sortDescending = !sortDescending;
    } else {
        sortDescending = false;
        lastSortColumn = displayIndex;
    }
}

void sortRows(std::vector<ResultRow>& rows, const std::vector<uint8_t>& columnMap,
              const SortState& state)
{
    if (state.sortColumn < 0 || size_t(state.sortColumn) >= columnMap.size())
        throw std::out_of_range("display column " + std::to_string(state.sortColumn));
    const int id = columnMap[size_t(state.sortColumn)];
    columnSpec(id); // rejects an id beyond the table before any row moves
    std::stable_sort(rows.begin(), rows.end(), [&](const ResultRow& a, const ResultRow& b) {
        return CompareRows(*a.record, *b.record, id, state.sortDescending) < 0;
    });
}

} // namespace results
