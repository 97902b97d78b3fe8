// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pict/pict_codec.h"

#include "imaging/codecs/common/cairo_canvas.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/codecs/pict/pict_format.h"
#include "imaging/codecs/pict/pict_player.h"
#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <string>

namespace imaging::pict {

namespace {

/// Cairo's image surfaces stop at this many pixels per side.
constexpr int32_t kMaxCanvasSide = 32767;
/// Stored resolutions outside this range are taken as unset.
constexpr int32_t kMaxResolution = 65535;

int32_t resolutionFromFixed(uint32_t fixed)
{
    const int64_t dpi = (int64_t(fixed) + 0x8000) >> 16;
    return dpi >= 1 && dpi <= kMaxResolution ? int32_t(dpi) : kDefaultResolution;
}

/// Header bytes parseHeader may look at: preamble, picSize, picFrame, version and HeaderOp.
constexpr size_t kHeaderProbeBytes = kFilePreambleBytes + kPictureHeadBytes + 6 + kHeaderOpBytes;

} // namespace

std::optional<PictHeader> parseHeader(std::span<const uint8_t> head)
{
    for (const size_t base : {kFilePreambleBytes, size_t(0)}) {
        if (head.size() < base + kPictureHeadBytes + 2)
            continue;
        const uint8_t* version = head.data() + base + kPictureHeadBytes;
        PictHeader header;
        header.pictureOffset = base;
        if (version[0] == 0x11 && version[1] == 0x01) {
            header.version = 1;
            header.firstOpcode = base + kPictureHeadBytes + 2;
        } else if (head.size() >= base + kPictureHeadBytes + 4 && version[0] == 0x00
                   && version[1] == 0x11 && version[2] == 0x02 && version[3] == 0xFF) {
            header.version = 2;
            header.firstOpcode = base + kPictureHeadBytes + 4;
        } else {
            continue;
        }
        ByteReader in(head.subspan(base));
        in.skip(2); // picSize: only the low 16 bits of the size of large pictures
        header.picFrame = readRect(in);
        if (header.picFrame.empty())
            throw PLTextException(PLErrorCode::Corrupt, "PICT: empty picture frame");
        header.srcRect = header.picFrame;

        // An extended version 2 header (HeaderOp, version -2) gives the resolution and the
        // rectangle the opcodes draw in at that resolution. A plain version 2 header (-1) and
        // version 1 pictures draw in the frame at QuickDraw's 72 dpi.
        ByteReader ext(head.subspan(std::min(head.size(), header.firstOpcode)));
        if (header.version == 2 && ext.u16be() == op::kHeaderOp && ext.s16be() == -2) {
            ext.skip(2); // reserved
            const uint32_t hRes = ext.u32be();
            const uint32_t vRes = ext.u32be();
            const Rect srcRect = readRect(ext);
            if (!ext.failed() && !srcRect.empty()) {
                header.srcRect = srcRect;
                header.xResolution = resolutionFromFixed(hRes);
                header.yResolution = resolutionFromFixed(vRes);
            }
        }
        return header;
    }
    return std::nullopt;
}

bool sniff(std::span<const uint8_t> head)
{
    // Picture size (2 bytes) and frame (8 bytes), then the version opcode: 0x1101 for version 1,
    // 0x0011 0x02FF for version 2; with or without the 512-byte file preamble.
    for (const size_t base : {kFilePreambleBytes, size_t(0)}) {
        const size_t version = base + kPictureHeadBytes;
        if (head.size() >= version + 2 && head[version] == 0x11 && head[version + 1] == 0x01)
            return true;
        if (head.size() >= version + 4 && head[version] == 0x00 && head[version + 1] == 0x11
            && head[version + 2] == 0x02 && head[version + 3] == 0xFF)
            return true;
    }
    return false;
}

namespace {

PictHeader checkedHeader(std::span<const uint8_t> head, const DecodeLimits& limits)
{
    const std::optional<PictHeader> header = parseHeader(head);
    if (!header)
        throw PLTextException(PLErrorCode::NotThisFormat, "not a PICT picture");
    const int32_t width = header->srcRect.width();
    const int32_t height = header->srcRect.height();
    limits.checkDimensions(width, height, "PICT");
    if (width > kMaxCanvasSide || height > kMaxCanvasSide)
        throw PLTextException(PLErrorCode::TooLarge,
                              "PICT: picture of " + std::to_string(width) + " x "
                                  + std::to_string(height) + " exceeds the drawable "
                                  + std::to_string(kMaxCanvasSide) + " per side");
    return *header;
}

} // namespace

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    const std::vector<uint8_t> head = source.prefix(kHeaderProbeBytes);
    const PictHeader header = checkedHeader(head, limits);
    return ImageInfo {header.srcRect.width(), header.srcRect.height(), header.xResolution,
                      header.yResolution};
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    const PictHeader header = checkedHeader(file, limits);
    checkPlausibleCanvas(header.srcRect.width(), header.srcRect.height(), file.size(), "PICT");
    CairoCanvas canvas(out, header.srcRect.width(), header.srcRect.height(), header.xResolution,
                       header.yResolution);
    cairo_t* cr = canvas.context();
    // QuickDraw draws without anti-aliasing: shapes cover whole pixels.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, -header.srcRect.left, -header.srcRect.top);
    PictPlayer player(cr, file, header, limits);
    player.play();
    canvas.finish();
}

} // namespace imaging::pict
