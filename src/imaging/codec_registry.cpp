// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codec.h"

#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/codecs/bmp/bmp_codec.h"
#include "imaging/codecs/psd/psd_codec.h"
#include "imaging/codecs/sgi/sgi_codec.h"
#include "imaging/codecs/iff/iff_codec.h"
#include "imaging/codecs/pnm/pnm_codec.h"
#include "imaging/codecs/emf/emf_codec.h"
#include "imaging/codecs/wmf/wmf_codec.h"
#include "imaging/codecs/pcx/pcx_codec.h"
#include "imaging/codecs/pict/pict_codec.h"
#include "imaging/codecs/tga/tga_codec.h"
#include "imaging/codecs/heif/heif_codec.h"
#include "imaging/codecs/jxl/jxl_codec.h"
#include "imaging/codecs/raw/raw_codec.h"
#include "imaging/codecs/webp/webp_codec.h"

namespace imaging {

std::span<const FormatCodec> allCodecs()
{
    // Formats with a signature come first; PCX and PICT have weak ones and TGA none, so they are
    // tested only after every other format has declined.
    static const FormatCodec kCodecs[] = {
        {"JPEG", jpeg::sniff, jpeg::readHeader, jpeg::decode, jpeg::decodeNoting},
        {"PNG", png::sniff, png::readHeader, png::decode},
        {"GIF", gif::sniff, gif::readHeader, gif::decode, gif::decodeNoting},
        // Raw files built on TIFF are claimed before the TIFF decoder sees them; the raw
        // sniffer leaves every other TIFF file alone.
        {"RAW", raw::sniff, raw::readHeader, raw::decode},
        {"TIFF", tiff::sniff, tiff::readHeader, tiff::decode},
        {"BMP", bmp::sniff, bmp::readHeader, bmp::decode},
        {"HEIC", heif::sniffHeic, heif::readHeader, heif::decode},
        {"AVIF", heif::sniffAvif, heif::readHeader, heif::decode},
        {"WebP", webp::sniff, webp::readHeader, webp::decode},
        {"JPEG XL", jxl::sniff, jxl::readHeader, jxl::decode},
        {"PSD", psd::sniff, psd::readHeader, psd::decode},
        {"SGI", sgi::sniff, sgi::readHeader, sgi::decode},
        {"IFF", iff::sniff, iff::readHeader, iff::decode},
        {"PGM/PPM", pnm::sniff, pnm::readHeader, pnm::decode},
        {"EMF", emf::sniff, emf::readHeader, emf::decode},
        {"WMF", wmf::sniff, wmf::readHeader, wmf::decode},
        {"PCX", pcx::sniff, pcx::readHeader, pcx::decode},
        {"PCT", pict::sniff, pict::readHeader, pict::decode},
        {"TGA", tga::sniff, tga::readHeader, tga::decode},
    };
    return kCodecs;
}

const FormatCodec* codecFor(std::span<const uint8_t> head)
{
    for (const FormatCodec& codec : allCodecs())
        if (codec.sniff(head))
            return &codec;
    return nullptr;
}

} // namespace imaging
