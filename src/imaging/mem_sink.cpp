// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/mem_sink.h"

#include "imaging/pl_exception.h"

#include <cstring>
#include <new>

namespace imaging {

void PLMemSink::open(const std::string& name, size_t capacity)
{
    close();
    try {
        m_buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        m_capacity = capacity;
    } catch (const std::bad_alloc&) {
        throw PLTextException(PLErrorCode::NoMemory,
                              "no memory for a sink of " + std::to_string(capacity) + " bytes");
    }
    m_name = name;
    m_written = 0;
    m_open = true;
}

void PLMemSink::close()
{
    m_buffer.reset();
    m_capacity = 0;
    m_written = 0;
    m_open = false;
}

void PLMemSink::write(const uint8_t* data, size_t count)
{
    if (count > m_capacity - m_written)
        throw PLTextException(PLErrorCode::BufferOverflow, "Buffer overflow while encoding.\n");
    if (count > 0)
        std::memcpy(m_buffer.get() + m_written, data, count);
    m_written += count;
}

} // namespace imaging
