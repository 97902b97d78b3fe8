// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/export.h"

#include "analysis/path_text.h"
#include "results/result_table.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace results {

namespace {

void appendPadded(std::string& out, std::string_view text, size_t width)
{
    const size_t length = analysis::characterCount(text);
    if (length < width)
        out.append(width - length, ' ');
    out.append(text);
}

bool needsQuoting(std::string_view field)
{
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

void appendCsvField(std::string& out, std::string_view field)
{
    if (!needsQuoting(field)) {
        out.append(field);
    } else {
        out += '"';
        for (char c : field) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    out += ',';
}

std::string systemError(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.remove_prefix(size_t(n));
    }
    return true;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

ExportFormat exportFormatForPath(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return ExportFormat::Text;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return extension == "csv" ? ExportFormat::Csv : ExportFormat::Text;
}

std::string textHead(std::span<const uint8_t> columnIds, std::string_view lineEnd)
{
    std::string out;
    out.append(kExportVersionLine).append(lineEnd).append(lineEnd);
    for (uint8_t id : columnIds)
        out.append(columnSpec(id).exportTitle);
    out.append(lineEnd);
    return out;
}

std::string textRow(std::span<const uint8_t> columnIds, std::span<const std::string> cells,
                    std::string_view lineEnd)
{
    std::string out;
    for (size_t i = 0; i < columnIds.size(); ++i)
        appendPadded(out, i < cells.size() ? cells[i] : std::string_view(),
                     size_t(columnSpec(columnIds[i]).exportWidth));
    out.append(lineEnd);
    return out;
}

std::string csvHead(std::span<const uint8_t> columnIds, std::string_view lineEnd)
{
    std::string out;
    for (uint8_t id : columnIds)
        appendCsvField(out, columnSpec(id).header);
    out.append(lineEnd);
    return out;
}

std::string csvRow(std::span<const uint8_t> columnIds, std::span<const std::string> cells,
                   std::string_view lineEnd)
{
    std::string out;
    for (size_t i = 0; i < columnIds.size(); ++i)
        appendCsvField(out, i < cells.size() ? cells[i] : std::string_view());
    out.append(lineEnd);
    return out;
}

std::string formatText(const ExportTable& table, std::string_view lineEnd)
{
    std::string out = textHead(table.columnIds, lineEnd);
    for (const std::vector<std::string>& row : table.rows)
        out += textRow(table.columnIds, row, lineEnd);
    return out;
}

std::string formatCsv(const ExportTable& table, std::string_view lineEnd)
{
    std::string out = csvHead(table.columnIds, lineEnd);
    for (const std::vector<std::string>& row : table.rows)
        out += csvRow(table.columnIds, row, lineEnd);
    return out;
}

ReplacingFile::~ReplacingFile()
{
    abandon();
}

bool ReplacingFile::open(const std::string& path, std::string& error)
{
    abandon();
    m_path = path;
    m_target = path;
    struct stat st { };
    mode_t mode = newFileMode();
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link points to, not the link.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved) {
            m_target = resolved;
            std::free(resolved);
        }
    }
    if (::stat(m_target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            // A terminal, /dev/null or a pipe is written to as it is.
            m_fd = ::open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (m_fd < 0) {
                error = systemError("cannot open", path);
                return false;
            }
            m_direct = true;
            return true;
        }
        // Renaming over the file would succeed in a writable folder, silently replacing a
        // file its owner made read-only.
        if (::access(m_target.c_str(), W_OK) != 0) {
            error = systemError("cannot write", path);
            return false;
        }
        mode = st.st_mode & 07777;
    }

    const size_t slash = m_target.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : m_target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    // Cut so that the temporary name stays within the file system's name limit.
    m_temporary = (slash == std::string::npos ? std::string() : directory) + "."
                  + name.substr(0, 200) + ".XXXXXX";
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        error = systemError("cannot create a file in", directory);
        m_temporary.clear();
        return false;
    }
    // The final mode from the start: the file may be renamed into place early (see
    // temporaryPath).
    if (::fchmod(m_fd, mode) != 0) {
        error = systemError("cannot write", path);
        abandon();
        return false;
    }
    return true;
}

bool ReplacingFile::write(std::string_view content, std::string& error)
{
    if (m_fd >= 0 && writeAll(m_fd, content))
        return true;
    error = systemError("cannot write", m_path);
    return false;
}

bool ReplacingFile::commit(std::string& error)
{
    if (m_fd < 0) {
        error = "cannot write " + m_path + ": not open";
        return false;
    }
    bool ok = m_direct || ::fsync(m_fd) == 0;
    if (!ok)
        error = systemError("cannot write", m_path);
    if (::close(m_fd) != 0 && ok) {
        ok = false;
        error = systemError("cannot write", m_path);
    }
    m_fd = -1;
    if (ok && !m_direct && ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        ok = false;
        error = systemError("cannot replace", m_path);
    }
    if (ok)
        m_temporary.clear();
    abandon();
    return ok;
}

void ReplacingFile::abandon()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
    m_direct = false;
}

bool writeFileReplacing(const std::string& path, std::string_view content, std::string& error)
{
    ReplacingFile file;
    return file.open(path, error) && file.write(content, error) && file.commit(error);
}

bool SaveResults(const std::string& path, const ExportTable& table, std::string& error)
{
    const std::string content =
        exportFormatForPath(path) == ExportFormat::Csv ? formatCsv(table) : formatText(table);
    return writeFileReplacing(path, content, error);
}

} // namespace results
