// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pict/pict_player.h"

#include "imaging/bitmap.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace imaging::pict {

namespace {

/// QuickTime codecs whose data is a complete file of a format this program decodes.
struct FileCodec {
    char type[4];
    void (*decode)(std::span<const uint8_t>, PLBmp&, const DecodeLimits&);
};
constexpr FileCodec kFileCodecs[] = {
    {{'j', 'p', 'e', 'g'}, jpeg::decode},
    {{'p', 'n', 'g', ' '}, png::decode},
    {{'t', 'i', 'f', 'f'}, tiff::decode},
};
/// Uncompressed pixels, row after row.
constexpr char kRawCodec[4] = {'r', 'a', 'w', ' '};

double fixedToDouble(int32_t value)
{
    return value / 65536.0;
}

/// One QuickTime-compressed image, as far as drawing it needs.
struct QuickTimeImage {
    cairo_matrix_t matrix {}; ///< image space to picture space
    Region mask;              ///< clip of the image, when maskSize is not 0
    bool hasMask = false;
    char codec[4] = {}; ///< the image description's cType
    int32_t width = 0;  ///< image description's width and height
    int32_t height = 0;
    int depth = 0;                 ///< bits per pixel of the image description
    std::span<const uint8_t> data; ///< the compressed image
};

QuickTimeImage parseQuickTime(ByteReader& in)
{
    QuickTimeImage image;
    in.skip(2); // version
    // 3 x 3 matrix, rows (a b u) (c d v) (tx ty w); u, v, w (perspective) are left out.
    int32_t m[9];
    for (int32_t& value : m)
        value = in.s32be();
    cairo_matrix_init(&image.matrix, fixedToDouble(m[0]), fixedToDouble(m[1]), fixedToDouble(m[3]),
                      fixedToDouble(m[4]), fixedToDouble(m[6]), fixedToDouble(m[7]));
    const uint32_t matteSize = in.u32be();
    in.skip(8); // matteRect
    in.skip(2); // transfer mode
    in.skip(8); // srcRect
    in.skip(4); // accuracy
    const uint32_t maskSize = in.u32be();
    if (matteSize > 0) {
        // The matte's own image description (sized by its first field), then its data.
        const size_t descriptionStart = in.position();
        const uint32_t descriptionSize = in.u32be();
        in.seek(descriptionStart);
        in.skip(descriptionSize);
        in.skip(matteSize);
    }
    if (maskSize > 0) {
        ByteReader maskData(in.bytes(maskSize));
        image.mask = readRegion(maskData);
        image.hasMask = true;
    }
    const size_t descriptionStart = in.position();
    const uint32_t descriptionSize = in.u32be();
    const auto codec = in.bytes(4);
    if (!codec.empty())
        std::memcpy(image.codec, codec.data(), 4);
    in.skip(4 + 2 + 2 + 2 + 2 + 4 + 4 + 4); // reserved, dataRefIndex, version, revision,
                                            // vendor, temporal and spatial quality
    image.width = in.u16be();
    image.height = in.u16be();
    in.skip(8); // hRes, vRes
    const uint32_t dataSize = in.u32be();
    in.skip(2 + 32); // frameCount, name
    image.depth = in.s16be();
    if (in.failed() || descriptionSize < kImageDescriptionBytes)
        throw PLTextException(PLErrorCode::Corrupt, "PICT: QuickTime image description damaged");
    in.seek(descriptionStart);
    in.skip(descriptionSize);
    image.data = in.bytes(dataSize);
    if (in.failed())
        throw PLTextException(PLErrorCode::Truncated, "PICT: QuickTime image data ends early");
    return image;
}

/// Copies a decoded bitmap (bytes blue, green, red, fourth: cairo's native 0xAARRGGBB) into
/// an opaque surface.
SurfacePtr surfaceFromBitmap(const PLBmp& decoded, const DecodeLimits& limits)
{
    SurfacePtr surface = createSurface(decoded.width(), decoded.height(), limits);
    cairo_surface_flush(surface.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int32_t y = 0; y < decoded.height(); ++y) {
        auto* out = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(stride));
        std::memcpy(out, decoded.row(y), size_t(decoded.width()) * 4);
        for (int32_t x = 0; x < decoded.width(); ++x)
            out[x] |= 0xFF000000u;
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

/// 'raw ' images of 24 bits (R, G, B) or 32 bits (alpha, R, G, B) per pixel; rows may be
/// padded, so the row length comes from the data size. Other depths give no surface.
SurfacePtr decodeRaw(const QuickTimeImage& image, const DecodeLimits& limits)
{
    const size_t bytesPerPixel = image.depth == 32 ? 4 : image.depth == 24 ? 3 : 0;
    if (bytesPerPixel == 0 || image.width <= 0 || image.height <= 0)
        return nullptr;
    const size_t rowBytes = image.data.size() / size_t(image.height);
    if (rowBytes < size_t(image.width) * bytesPerPixel)
        throw PLTextException(PLErrorCode::Truncated, "PICT: raw QuickTime image data too short");
    SurfacePtr surface = createSurface(image.width, image.height, limits);
    cairo_surface_flush(surface.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = image.data.data() + size_t(y) * rowBytes + (bytesPerPixel - 3);
        auto* out = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(stride));
        for (int32_t x = 0; x < image.width; ++x, in += bytesPerPixel)
            out[x] = 0xFF000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

} // namespace

void PictPlayer::quickTimeOpcode()
{
    const uint32_t length = m_in.u32be();
    ByteReader record(m_in.bytes(length));
    expectRecord("QuickTime image");
    const QuickTimeImage image = parseQuickTime(record);
    cairo_matrix_t inverse = image.matrix;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return; // a degenerate matrix draws nothing

    SurfacePtr surface;
    if (std::memcmp(image.codec, kRawCodec, 4) == 0) {
        surface = decodeRaw(image, m_limits);
    } else {
        for (const FileCodec& codec : kFileCodecs) {
            if (std::memcmp(image.codec, codec.type, 4) != 0)
                continue;
            PLBmp decoded;
            codec.decode(image.data, decoded, m_limits);
            surface = surfaceFromBitmap(decoded, m_limits);
        }
    }
    // Other codecs (Cinepak, ...) are skipped; such pictures usually carry a text saying so.
    if (!surface)
        return;
    const int32_t decodedWidth = cairo_image_surface_get_width(surface.get());
    const int32_t decodedHeight = cairo_image_surface_get_height(surface.get());

    cairo_t* cr = m_cr;
    const double width = image.width > 0 ? image.width : decodedWidth;
    const double height = image.height > 0 ? image.height : decodedHeight;
    cairo_save(cr);
    if (image.hasMask) {
        chargeRegion(image.mask);
        cairo_new_path(cr);
        addRegionPath(cr, image.mask);
        cairo_clip(cr);
    }
    cairo_transform(cr, &image.matrix);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    double x1, y1, x2, y2;
    cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    charge(x1, y1, x2, y2);
    double corners[4][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
    for (auto& corner : corners)
        cairo_user_to_device(cr, &corner[0], &corner[1]);
    m_fallbackArea[0] = std::min({corners[0][0], corners[1][0], corners[2][0], corners[3][0]});
    m_fallbackArea[1] = std::min({corners[0][1], corners[1][1], corners[2][1], corners[3][1]});
    m_fallbackArea[2] = std::max({corners[0][0], corners[1][0], corners[2][0], corners[3][0]});
    m_fallbackArea[3] = std::max({corners[0][1], corners[1][1], corners[2][1], corners[3][1]});
    cairo_clip(cr);
    cairo_scale(cr, width / decodedWidth, height / decodedHeight);
    cairo_set_source_surface(cr, surface.get(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    m_hideFallback = true;
}

} // namespace imaging::pict
