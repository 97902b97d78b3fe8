// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/decode_limits.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imaging {

/// Random-access bytes of one file, so that header reading touches only what it needs.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual uint64_t size() const = 0;
    /// Copies up to dst.size() bytes from `offset`; returns how many were copied (fewer only
    /// at the end of the data). Throws PLTextException(Io) on a read error.
    virtual size_t readAt(uint64_t offset, std::span<uint8_t> dst) = 0;

    /// The first `count` bytes (fewer when the data is shorter).
    std::vector<uint8_t> prefix(size_t count);
    /// `count` bytes from `offset` (fewer at the end of the data).
    std::vector<uint8_t> range(uint64_t offset, size_t count);
};

/// Bytes already in memory.
class MemorySource : public ImageSource {
public:
    explicit MemorySource(std::span<const uint8_t> data) : m_data(data) { }
    uint64_t size() const override { return m_data.size(); }
    size_t readAt(uint64_t offset, std::span<uint8_t> dst) override;

private:
    std::span<const uint8_t> m_data;
};

/// Opens `path` for reading without waiting on it (opening a FIFO would wait for a writer for
/// ever, a device may never answer) and only when it is a regular file. Returns the descriptor,
/// and its size through `size` when given, or -1 with `error` set: "cannot open file: " and the
/// system's words, or "not a regular file".
int openRegularFile(const std::string& path, std::string& error, uint64_t* size = nullptr);

/// A file read with positioned reads. The path is kept as bytes: Linux file names need not be
/// valid UTF-8.
class FileSource : public ImageSource {
public:
    /// Throws PLTextException(Io) when the file cannot be opened or is not a regular file.
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t size() const override { return m_size; }
    size_t readAt(uint64_t offset, std::span<uint8_t> dst) override;

private:
    int m_fd = -1;
    uint64_t m_size = 0;
    std::string m_path;
};

/// Reads a whole file into memory. Throws PLTextException(Io) when it cannot be read and
/// (TooLarge) when it exceeds limits.maxFileBytes.
std::vector<uint8_t> readWholeFile(const std::string& path, const DecodeLimits& limits);

} // namespace imaging
