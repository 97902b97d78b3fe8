// SPDX-License-Identifier: GPL-3.0-or-later
// Holds the single-precision screened passes of the resampler against the plain double passes:
// any byte on which they disagree is a finding (the program aborts). The first bytes choose the
// source and destination sizes, the number of rows and columns; the rest are runs of values
// (a value and a length), so that the flat stretches which land exactly on integers are common.
#include "measures/resampling/resampling_p.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace measures::resampling;

constexpr int32_t kMaxSize = 400;

// Fills `count` values from the runs in data, repeating them as needed.
std::vector<uint8_t> valuesFrom(const uint8_t* data, size_t size, size_t count)
{
    std::vector<uint8_t> values(count, 0);
    if (size < 2)
        return values;
    size_t next = 0;
    for (size_t filled = 0; filled < count;) {
        const uint8_t value = data[next];
        const size_t run = 1 + data[next + 1] % 40;
        for (size_t k = 0; k < run && filled < count; ++k)
            values[filled++] = value;
        next = next + 3 >= size ? 0 : next + 2;
    }
    return values;
}

void disagree(const char* pass, int32_t sourceSize, int32_t destSize, int32_t at)
{
    std::fprintf(stderr, "%s pass %d -> %d disagrees at %d\n", pass, sourceSize, destSize, at);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7 || bestSimdLevel() != SimdLevel::Avx2)
        return 0;
    const int32_t sourceSize = 1 + (data[0] | data[1] << 8) % kMaxSize;
    const int32_t destSize = 1 + (data[2] | data[3] << 8) % kMaxSize;
    const int rows = 1 + data[4] % kScreenedRowsAtOnce;
    const int32_t columns = 1 + data[5] % 150;
    const bool noisy = data[6] & 1;
    data += 7;
    size -= 7;

    const ContributionTable table = buildContributions(sourceSize, destSize);
    const ScreenedTable alongRows = screenTable(table, PassDirection::Horizontal);
    const ScreenedTable alongColumns = screenTable(table, PassDirection::Vertical);

    // Horizontal: `rows` rows of the source size.
    std::vector<uint8_t> pixels = valuesFrom(data, size, size_t(rows) * size_t(sourceSize));
    if (noisy)
        for (size_t i = 0; i < pixels.size(); i += 3)
            pixels[i] = uint8_t(pixels[i] + i);
    const uint8_t* in[kScreenedRowsAtOnce];
    float* out[kScreenedRowsAtOnce];
    std::vector<float> screened(size_t(rows) * size_t(destSize));
    for (int r = 0; r < rows; ++r) {
        in[r] = pixels.data() + size_t(r) * size_t(sourceSize);
        out[r] = screened.data() + size_t(r) * size_t(destSize);
    }
    std::vector<float> scratch(size_t(kScreenedRowsAtOnce)
                               * size_t(sourceSize + scratchPadding(alongRows)));
    horizontalRowsScreened(in, rows, alongRows, out, scratch.data());
    std::vector<float> plain(static_cast<size_t>(destSize));
    for (int r = 0; r < rows; ++r) {
        horizontalRowToFloats(in[r], table, plain.data());
        for (int32_t i = 0; i < destSize; ++i)
            if (plain[size_t(i)] != out[r][i])
                disagree("horizontal", sourceSize, destSize, i);
    }

    // Vertical: source-size rows of `columns` values.
    const std::vector<uint8_t> column =
        valuesFrom(data, size, size_t(sourceSize) * size_t(columns));
    const std::vector<float> values(column.begin(), column.end());
    std::vector<uint8_t> fromScreened(static_cast<size_t>(columns));
    std::vector<uint8_t> fromPlain(static_cast<size_t>(columns));
    std::vector<const float*> taps;
    for (int32_t i = 0; i < destSize; ++i) {
        taps.clear();
        for (size_t k = table.start[size_t(i)]; k < table.start[size_t(i) + 1]; ++k)
            taps.push_back(values.data() + size_t(table.index[k]) * size_t(columns));
        verticalRowScreened(taps.data(), alongColumns, i, 0, columns, fromScreened.data());
        verticalRowFromFloats(taps.data(), table, i, 0, columns, fromPlain.data());
        if (fromScreened != fromPlain)
            disagree("vertical", sourceSize, destSize, i);
    }
    return 0;
}
