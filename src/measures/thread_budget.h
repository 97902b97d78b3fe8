// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace measures {

/// The number of processors, at least 1, asked of the system once per process.
unsigned processorCount();

/// How many threads a measure may spread its work over, the calling thread included. It is
/// asked again before each piece of work (each round trip of the content-resolution search), so
/// a caller can hand over processors as they come free: the analysis run shares its processors
/// out among the files in flight. Results never depend on it.
class ThreadBudget {
public:
    /// A fixed budget of `threads`; 0 allows one per processor. Deliberately implicit, so that a
    /// caller wanting a fixed number passes just the number.
    ThreadBudget(unsigned threads = 0) : m_threads(threads) { }
    virtual ~ThreadBudget() = default;

    /// Threads the next piece of work may use: at least 1, at most processorCount().
    unsigned threadsNow() const;

protected:
    /// What the budget allows at this moment, 0 meaning one per processor.
    virtual unsigned allowed() const { return m_threads; }

private:
    unsigned m_threads;
};

} // namespace measures
