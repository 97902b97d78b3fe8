// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

/// An in-memory destination of fixed capacity for an encoder. Writing past the capacity raises
/// PLTextException(BufferOverflow) "Buffer overflow while encoding.\n".
class PLMemSink {
public:
    /// Names the sink and allocates `capacity` bytes. Throws PLTextException(NoMemory).
    void open(const std::string& name, size_t capacity);
    /// Frees the buffer.
    void close();

    /// Appends bytes; throws PLTextException(BufferOverflow) when they do not fit.
    void write(const uint8_t* data, size_t count);

    const std::string& name() const { return m_name; }
    size_t capacity() const { return m_buffer.size(); }
    size_t bytesWritten() const { return m_written; }
    const uint8_t* data() const { return m_buffer.data(); }
    bool isOpen() const { return m_open; }

private:
    std::string m_name;
    std::vector<uint8_t> m_buffer;
    size_t m_written = 0;
    bool m_open = false;
};

} // namespace imaging
