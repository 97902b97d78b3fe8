// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace imaging {

/// Bounds-checked reading of file bytes with explicit byte order. A read past the end yields 0
/// and sets a sticky `failed()` flag, which decoders check once per row or record, so no read
/// ever leaves the buffer however the file lies about its lengths.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : m_data(data) { }

    size_t size() const { return m_data.size(); }
    size_t position() const { return m_pos; }
    size_t remaining() const { return m_pos < m_data.size() ? m_data.size() - m_pos : 0; }
    bool failed() const { return m_failed; }
    bool atEnd() const { return m_pos >= m_data.size(); }

    /// Moves to an absolute offset; an offset beyond the end fails.
    void seek(size_t offset)
    {
        if (offset > m_data.size()) {
            m_failed = true;
            m_pos = m_data.size();
        } else {
            m_pos = offset;
        }
    }
    void skip(size_t count)
    {
        if (count > remaining()) {
            m_failed = true;
            m_pos = m_data.size();
        } else {
            m_pos += count;
        }
    }

    uint8_t u8()
    {
        if (m_pos >= m_data.size()) {
            m_failed = true;
            return 0;
        }
        return m_data[m_pos++];
    }
    uint16_t u16le()
    {
        const uint16_t a = u8();
        return uint16_t(a | (u8() << 8));
    }
    uint16_t u16be()
    {
        const uint16_t a = u8();
        return uint16_t((a << 8) | u8());
    }
    uint32_t u32le()
    {
        const uint32_t a = u16le();
        return a | (uint32_t(u16le()) << 16);
    }
    uint32_t u32be()
    {
        const uint32_t a = u16be();
        return (a << 16) | u16be();
    }
    uint64_t u64be()
    {
        const uint64_t a = u32be();
        return (a << 32) | u32be();
    }
    int16_t s16le() { return int16_t(u16le()); }
    int16_t s16be() { return int16_t(u16be()); }
    int32_t s32le() { return int32_t(u32le()); }
    int32_t s32be() { return int32_t(u32be()); }

    /// The next `count` bytes without copying; an empty span (and the failed flag) when fewer
    /// remain.
    std::span<const uint8_t> bytes(size_t count)
    {
        if (count > remaining()) {
            m_failed = true;
            m_pos = m_data.size();
            return {};
        }
        auto out = m_data.subspan(m_pos, count);
        m_pos += count;
        return out;
    }

    /// The bytes from the current position to the end.
    std::span<const uint8_t> rest() const
    {
        return m_data.subspan(m_pos < m_data.size() ? m_pos : m_data.size());
    }

private:
    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    bool m_failed = false;
};

} // namespace imaging
