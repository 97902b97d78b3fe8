// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/thread_budget.h"

#include <algorithm>
#include <thread>

namespace measures {

unsigned processorCount()
{
    static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    return count;
}

unsigned ThreadBudget::threadsNow() const
{
    const unsigned threads = allowed();
    return threads == 0 ? processorCount() : std::min(threads, processorCount());
}

} // namespace measures
