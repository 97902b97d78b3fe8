// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/failure_reason.h"

#include "imaging/pl_exception.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace analysis {

namespace {

bool vanished(const std::string& path)
{
    struct stat info;
    return path != clipboardName && ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

/// Decoder texts may end in a line break; the front ends lay out the lines themselves.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

FailureKind kindOf(imaging::PLErrorCode code, const std::string& path)
{
    using imaging::PLErrorCode;
    switch (code) {
    case PLErrorCode::NotThisFormat:
    case PLErrorCode::UnknownFormat: return FailureKind::UnsupportedType;
    case PLErrorCode::Unsupported: return FailureKind::UnsupportedVariant;
    case PLErrorCode::Corrupt: return FailureKind::Damaged;
    case PLErrorCode::Truncated: return FailureKind::Truncated;
    case PLErrorCode::TooLarge: return FailureKind::TooLarge;
    case PLErrorCode::Io: return vanished(path) ? FailureKind::Vanished : FailureKind::Unreadable;
    case PLErrorCode::NoMemory: return FailureKind::OutOfMemory;
    case PLErrorCode::BufferOverflow:
    case PLErrorCode::Internal: return FailureKind::Internal;
    }
    return FailureKind::Internal;
}

} // namespace

FailureReason failureReason(const std::exception_ptr& error, const std::string& path) noexcept
{
    try {
        try {
            std::rethrow_exception(error);
        } catch (const imaging::PLTextException& e) {
            return {kindOf(e.code(), path), trimmed(e.what())};
        } catch (const std::bad_alloc&) {
            return {FailureKind::OutOfMemory, "out of memory"};
        } catch (const std::exception& e) {
            return {FailureKind::Internal, trimmed(e.what())};
        } catch (...) {
            return {FailureKind::Internal, std::string()};
        }
    } catch (...) {
        // Copying a message ran out of memory: the kind alone still says enough.
        return {FailureKind::OutOfMemory, std::string()};
    }
}

FailureReason unreadableHeaderReason(const std::string& path,
                                     const std::string& libraryMessage) noexcept
{
    try {
        if (vanished(path))
            return {FailureKind::Vanished, std::string()};
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return {FailureKind::Unreadable, std::strerror(errno)};
        struct stat st { };
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular)
            return {FailureKind::Unreadable, "not a regular file"};
        return {FailureKind::Damaged,
                libraryMessage.empty() ? "the header cannot be read" : "JPEG: " + libraryMessage};
    } catch (...) {
        return {FailureKind::OutOfMemory, std::string()};
    }
}

} // namespace analysis
