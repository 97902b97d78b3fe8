// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"
#include "results/result_table.h"

#include <cstdint>
#include <vector>

namespace results {

/// Compares two records by the field behind column `columnId`: negative when `first` is
/// smaller, positive when larger, 0 when equal; negated when `descending`. Names compare
/// without regard to case; integers as unsigned 32-bit numbers (the resolutions widened with
/// their sign first), so the not-available values sort above every real value; doubles that
/// are unordered (NaN) compare equal; see RecordField. Throws std::out_of_range for an id
/// beyond the table.
int CompareRows(const analysis::sFileProperty& first, const analysis::sFileProperty& second,
                int columnId, bool descending);

/// The sort direction of a table whose column heads are clicked. The state starts as if the
/// first column had been sorted ascending, so the first click on "Name" sorts descending and
/// the first click on any other column ascending; each further click on the same column
/// reverses the order.
struct SortState {
    int sortColumn = 0;     ///< display index of the sorted column
    int lastSortColumn = 0; ///< display index of the previously clicked column
    bool sortDescending = false;

    void columnClicked(int displayIndex);
};

/// Sorts rows by the column at display index state.sortColumn. Rows with equal keys keep their
/// order. Throws std::out_of_range when the display index has no column.
void sortRows(std::vector<ResultRow>& rows, const std::vector<uint8_t>& columnMap,
              const SortState& state);

} // namespace results
