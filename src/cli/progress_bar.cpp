// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_bar.h"

#include "analysis/path_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kBarWidth = 20;

// Falls back to 80 columns when the stream is not a terminal or reports a width of 0.
size_t terminalColumns(std::FILE* terminal)
{
    winsize size {};
    if (::ioctl(::fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string clockText(double seconds)
{
    // Rounds to the nearest second: 3725.4 s gives "1:02:05" and 64.6 s gives "1:05".
    const long total = long(seconds + 0.5);
    char buffer[32];
    if (total >= 3600)
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
    return buffer;
}

} // namespace

ProgressBar::ProgressBar(std::FILE* terminal) : m_terminal(terminal)
{
}

void ProgressBar::start(size_t total)
{
    m_total = total;
    m_start = std::chrono::steady_clock::now();
    // Backdating the last draw by one interval makes the first update draw at once.
    m_lastDraw = m_start - kRedrawInterval;
}

void ProgressBar::update(size_t done, const std::string& name)
{
    const auto now = std::chrono::steady_clock::now();
    // Updates closer together than 100 ms are skipped, except when done has reached the total, so
    // the final state is always drawn.
    if (now - m_lastDraw < kRedrawInterval && done < m_total)
        return;
    m_lastDraw = now;
    draw(done, name);
}

void ProgressBar::draw(size_t done, const std::string& name)
{
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double rate = elapsed > 0 ? double(done) / elapsed : 0.0;
    // A total of 0 shows a full bar at 100%, with no division by zero.
    const size_t percent = m_total ? done * 100 / m_total : 100;
    const size_t filled = m_total ? done * kBarWidth / m_total : kBarWidth;

    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%zu/%zu %3zu%%  %.1f files/s  %s left  ", done, m_total,
                  percent, rate,
                  rate > 0 ? clockText(double(m_total - done) / rate).c_str() : "?:??");
    line += numbers;
    const size_t columns = terminalColumns(m_terminal);
    const size_t used = line.size();
    // The name is shown only when more than four columns are left. One column is kept free, and a
    // long name keeps its tail behind "...".
    if (used + 4 < columns) {
        const size_t room = columns - used - 1;
        if (analysis::characterCount(name) > room)
            line += "..." + std::string(analysis::lastCharacters(name, room - 3));
        else
            line += name;
    }
    // Returns to the line's start and clears it, then draws without a newline so the next draw
    // overwrites it.
    std::fprintf(m_terminal, "\r\033[K%s", line.c_str());
    std::fflush(m_terminal);
    m_drawn = true;
}

void ProgressBar::finish()
{
    if (m_drawn) {
        std::fputs("\r\033[K", m_terminal);
        std::fflush(m_terminal);
    }
    m_drawn = false;
    // Whatever took the line's place, the next update shows the bar again at once.
    m_lastDraw = m_start - kRedrawInterval;
}

} // namespace cli
