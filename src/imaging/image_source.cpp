// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/image_source.h"

#include "imaging/pl_exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

std::vector<uint8_t> ImageSource::prefix(size_t count)
{
    return range(0, count);
}

std::vector<uint8_t> ImageSource::range(uint64_t offset, size_t count)
{
    if (offset >= size())
        return {};
    count = size_t(std::min<uint64_t>(count, size() - offset));
    std::vector<uint8_t> out(count);
    out.resize(readAt(offset, out));
    return out;
}

size_t MemorySource::readAt(uint64_t offset, std::span<uint8_t> dst)
{
    if (offset >= m_data.size())
        return 0;
    const size_t n = std::min<size_t>(dst.size(), m_data.size() - size_t(offset));
    std::memcpy(dst.data(), m_data.data() + offset, n);
    return n;
}

int openRegularFile(const std::string& path, std::string& error, uint64_t* size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open file: " + std::string(std::strerror(errno));
        return -1;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return -1;
    }
    if (size)
        *size = uint64_t(st.st_size);
    return fd;
}

FileSource::FileSource(const std::string& path) : m_path(path)
{
    std::string error;
    m_fd = openRegularFile(path, error, &m_size);
    if (m_fd < 0)
        throw PLTextException(PLErrorCode::Io, error);
}

FileSource::~FileSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

size_t FileSource::readAt(uint64_t offset, std::span<uint8_t> dst)
{
    size_t done = 0;
    while (done < dst.size()) {
        const ssize_t n = ::pread(m_fd, dst.data() + done, dst.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw PLTextException(PLErrorCode::Io,
                                  "read error: " + std::string(std::strerror(errno)));
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return done;
}

std::vector<uint8_t> readWholeFile(const std::string& path, const DecodeLimits& limits)
{
    FileSource source(path);
    if (source.size() > uint64_t(limits.maxFileBytes))
        throw PLTextException(PLErrorCode::TooLarge, "file of " + std::to_string(source.size())
                                                         + " bytes exceeds the limit of "
                                                         + std::to_string(limits.maxFileBytes));
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(source.size()));
    } catch (const std::bad_alloc&) {
        throw PLTextException(PLErrorCode::NoMemory, "no memory to read the file");
    }
    // A file that shrank since it was opened yields what is left; the decoder then reports it
    // as truncated.
    data.resize(source.readAt(0, data));
    return data;
}

} // namespace imaging
