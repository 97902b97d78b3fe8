// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/table_output.h"

#include "cli/failure_text.h"
#include "cli/json_lines.h"
#include "cli/stop_signals.h"
#include "results/result_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {

// Loops because write may take only part of the text; each pass drops the bytes already written. A
// call interrupted by a signal (EINTR) is retried, and any other failure or a zero-byte write
// returns false.
bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(size_t(n));
    }
    return true;
}

} // namespace

// The column map is worked out once from the property selection, then shared by the head and every
// row.
TableFormat::TableFormat(OutputFormat format, const analysis::PropertySelection& properties,
                         std::string_view lineEnd)
    : m_format(format), m_properties(properties), m_lineEnd(lineEnd),
      m_columnMap(results::columnMapFor(properties))
{
}

std::string TableFormat::head() const
{
    switch (m_format) {
    case OutputFormat::Text: return results::textHead(m_columnMap, m_lineEnd);
    case OutputFormat::Csv: return results::csvHead(m_columnMap, m_lineEnd);
    // JSON Lines has no header line, so it falls through to the empty string.
    case OutputFormat::JsonLines: break;
    }
    return {};
}

std::string TableFormat::row(const analysis::sFileProperty& record) const
{
    // Each JSON line ends in a plain newline, whatever line end was asked for.
    if (m_format == OutputFormat::JsonLines)
        return jsonLine(record, m_properties) + "\n";
    std::vector<std::string> cells = results::rowCells(record, m_columnMap);
    if (m_format == OutputFormat::Csv)
        return results::csvRow(m_columnMap, cells, m_lineEnd); // quoting keeps any name whole
    // The aligned text is read on terminals: a name's control characters are written out.
    cells[0] = terminalPath(record.path);
    return results::textRow(m_columnMap, cells, m_lineEnd);
}

TableOutput::TableOutput()
{
    // Flushes first so that anything still buffered for standard output reaches the real output
    // before descriptor 1 is redirected.
    std::fflush(stdout);
    // Copies the real standard output to a descriptor numbered 3 or above, so 0 to 2 stay free,
    // and marks it close-on-exec so child processes do not inherit it.
    m_stdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirects only when both the copy and /dev/null opened; otherwise descriptor 1 stays as
    // found and write falls back to it.
    if (m_stdout >= 0 && null >= 0)
        ::dup2(null, STDOUT_FILENO);
    if (null >= 0)
        ::close(null);
}

bool TableOutput::toTerminal() const
{
    // Checks the saved copy, because descriptor 1 itself now points to /dev/null.
    return !m_replacingOpen && m_appendFd < 0 && ::isatty(m_stdout >= 0 ? m_stdout : STDOUT_FILENO);
}

TableOutput::~TableOutput()
{
    forgetOutput();
    if (m_appendFd >= 0)
        ::close(m_appendFd);
    if (m_stdout >= 0) {
        // Standard output back as it was, for whatever is printed after the table.
        ::dup2(m_stdout, STDOUT_FILENO);
        ::close(m_stdout);
    }
}

bool TableOutput::openReplacing(const std::string& path, std::string& error)
{
    m_path = path;
    if (!m_replacing.open(path, error))
        return false;
    m_replacingOpen = true;
    // The descriptor and both paths are handed to keepOutputOnAbort only when the file is written
    // through a temporary path.
    if (!m_replacing.temporaryPath().empty())
        keepOutputOnAbort(m_replacing.descriptor(), m_replacing.temporaryPath().c_str(),
                          m_replacing.targetPath().c_str());
    return true;
}

bool TableOutput::openAppending(const std::string& path, std::string& error)
{
    m_path = path;
    m_appendFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (m_appendFd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // The end offset tells appendsToContent whether the file already held bytes; if lseek fails,
    // the file is treated as empty.
    m_appendOffset = ::lseek(m_appendFd, 0, SEEK_END);
    if (m_appendOffset < 0)
        m_appendOffset = 0;
    return true;
}

bool TableOutput::write(std::string_view text, std::string& error)
{
    if (m_replacingOpen) {
        if (!m_replacing.write(text, error))
            return false;
        // Keeps a running total so markComplete always gets the byte count written so far: writes
        // of 100 and then 50 bytes give markComplete(100), then markComplete(150).
        m_written += off_t(text.size());
        markComplete(m_written);
        return true;
    }
    // Uses the append file if one is open, else the saved standard output, else descriptor 1 when
    // the copy failed.
    const int fd = m_appendFd >= 0 ? m_appendFd : (m_stdout >= 0 ? m_stdout : STDOUT_FILENO);
    if (writeAll(fd, text))
        return true;
    if (errno == EPIPE)
        endForClosedPipe();
    error = std::string("cannot write ") + (m_path.empty() ? "standard output" : m_path) + ": "
            + std::strerror(errno);
    return false;
}

bool TableOutput::finish(std::string& error)
{
    forgetOutput();
    if (m_replacingOpen) {
        // The flag is cleared before commit, so a second finish does not commit again.
        m_replacingOpen = false;
        return m_replacing.commit(error);
    }
    if (m_appendFd >= 0) {
        // EINVAL from fsync counts as success, since descriptors that cannot be synced, such as
        // pipes, report it.
        const bool ok = ::fsync(m_appendFd) == 0 || errno == EINVAL;
        const bool closed = ::close(m_appendFd) == 0;
        // Reset even after a failed close, so the destructor does not close the descriptor a
        // second time.
        m_appendFd = -1;
        if (!ok || !closed) {
            error = "cannot write " + m_path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace cli
