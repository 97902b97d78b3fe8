// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace cli {

/// A one-line progress display for a terminal: a bar, files done of total, percent, the
/// current file, files per second and the time left. Redrawn at most ten times a second.
class ProgressBar {
public:
    explicit ProgressBar(std::FILE* terminal);

    void start(size_t total);
    /// `name` is the readable form of the file now being analysed.
    void update(size_t done, const std::string& name);
    /// Removes the line, so what follows starts on a clean line; the next update draws it again.
    void finish();

private:
    void draw(size_t done, const std::string& name);

    std::FILE* m_terminal;
    size_t m_total = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    bool m_drawn = false;
};

} // namespace cli
