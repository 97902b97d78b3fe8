// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/jpeg/jpeg_encoder.h"

#include "imaging/pl_exception.h"

namespace imaging {

void PLJPEGEncoder::makeFileFromBmp(const PLBmp&, PLMemSink&) const
{
    throw PLTextException(PLErrorCode::Unsupported, "JPEG encoding is not available yet");
}

} // namespace imaging
