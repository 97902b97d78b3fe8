// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"
#include "imaging/mem_sink.h"

namespace imaging {

/// Encodes a bitmap as a baseline JPEG file through libjpeg: the library's defaults for RGB
/// input, the quality's scaled baseline tables, floating-point DCT, no Huffman optimisation, the
/// smoothing factor, and the bitmap's resolution as JFIF density in dots per inch.
class PLJPEGEncoder {
public:
    void setQuality(int quality) { m_quality = quality; }
    void setSmoothingFactor(int smoothing) { m_smoothing = smoothing; }
    int quality() const { return m_quality; }

    /// Encodes `bmp` (any pixel format; grey is encoded as RGB) into `sink`, which must be open;
    /// sink.bytesWritten() then tells the size. Throws PLTextException, with
    /// PLErrorCode::BufferOverflow "Buffer overflow while encoding.\n" when the sink is too small.
    void makeFileFromBmp(const PLBmp& bmp, PLMemSink& sink) const;

private:
    int m_quality = 75;
    int m_smoothing = 0;
};

} // namespace imaging
