// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/common/packbits.h"

#include <cstring>

namespace imaging {

bool unpackBits(ByteReader& in, std::span<uint8_t> out)
{
    size_t pos = 0;
    while (pos < out.size()) {
        if (in.atEnd())
            return false;
        const int8_t n = int8_t(in.u8());
        if (n >= 0) {
            const size_t count = size_t(n) + 1;
            if (count > out.size() - pos)
                return false;
            const auto literal = in.bytes(count);
            if (literal.size() != count)
                return false;
            std::memcpy(out.data() + pos, literal.data(), count);
            pos += count;
        } else if (n != -128) {
            const size_t count = size_t(1 - n);
            if (count > out.size() - pos || in.atEnd())
                return false;
            std::memset(out.data() + pos, in.u8(), count);
            pos += count;
        }
    }
    return true;
}

} // namespace imaging
