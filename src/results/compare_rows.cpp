// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/compare_rows.h"

#include "analysis/path_text.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace results {

namespace {

template <typename T> int threeWay(T a, T b)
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
    using Type = RecordField::Type;
    const RecordField& field = columnSpec(id).value;
    switch (field.type()) {
    case Type::Path: return analysis::compareIgnoringCase(field.path(a), field.path(b));
    case Type::Time: return threeWay(field.time(a), field.time(b));
    case Type::Size: return threeWay(field.size(a), field.size(b));
    case Type::Count: return unsignedCompare(field.count(a), field.count(b));
    case Type::Word: return signedWordCompare(field.word(a), field.word(b));
    case Type::Real: return threeWay(field.real(a), field.real(b));
    }
    throw std::logic_error("column " + std::to_string(id) + " reads no known field type");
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
