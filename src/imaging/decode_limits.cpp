// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/decode_limits.h"

#include "imaging/pl_exception.h"

#include <string>

namespace imaging {

const DecodeLimits& DecodeLimits::defaults()
{
    // Built once, on the first call, from the member defaults; each later call returns the same
    // object.
    static const DecodeLimits limits;
    return limits;
}

void DecodeLimits::checkDimensions(int64_t width, int64_t height, const char* what) const
{
    // Zero or negative sides are reported as Corrupt, not TooLarge, and are rejected first, so the
    // test below sees only positive sides.
    if (width <= 0 || height <= 0)
        throw PLTextException(PLErrorCode::Corrupt,
                              std::string(what) + ": picture size " + std::to_string(width) + " x "
                                  + std::to_string(height) + " is empty or negative");
    // Either side alone can fail; otherwise the product is checked. With the default maxSide of
    // 2^20, the product stays within 2^40. Example: 30000 x 20000 = 600,000,000 exceeds
    // 400,000,000, so it throws.
    if (width > maxSide || height > maxSide || width * height > maxPixels)
        throw PLTextException(PLErrorCode::TooLarge,
                              std::string(what) + ": picture size " + std::to_string(width) + " x "
                                  + std::to_string(height) + " exceeds the limit of "
                                  + std::to_string(maxPixels) + " pixels and "
                                  + std::to_string(maxSide) + " per side");
}

void DecodeLimits::checkAlloc(uint64_t bytes, const char* what) const
{
    // A buffer of exactly maxAllocBytes passes.
    if (bytes > uint64_t(maxAllocBytes))
        throw PLTextException(PLErrorCode::TooLarge,
                              std::string(what) + ": buffer of " + std::to_string(bytes)
                                  + " bytes exceeds the limit of " + std::to_string(maxAllocBytes));
}

} // namespace imaging
