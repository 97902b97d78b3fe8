// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace imaging {

/// An in-memory destination of fixed capacity for an encoder. Writing past the capacity raises
/// PLTextException(BufferOverflow) "Buffer overflow while encoding.\n". The capacity is reserved,
/// not filled: only the bytes written take memory, so a sink sized for the worst case of a large
/// picture costs what the encoding needs.
class PLMemSink {
public:
    /// Names the sink and allocates `capacity` bytes. Throws PLTextException(NoMemory).
    void open(const std::string& name, size_t capacity);
    /// Frees the buffer.
    void close();

    /// Appends bytes; throws PLTextException(BufferOverflow) when they do not fit.
    void write(const uint8_t* data, size_t count);

    const std::string& name() const { return m_name; }
    size_t capacity() const { return m_capacity; }
    size_t bytesWritten() const { return m_written; }
    const uint8_t* data() const { return m_buffer.get(); }
    bool isOpen() const { return m_open; }

private:
    std::string m_name;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_capacity = 0;
    size_t m_written = 0;
    bool m_open = false;
};

} // namespace imaging
