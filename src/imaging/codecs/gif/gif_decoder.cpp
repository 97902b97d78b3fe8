// SPDX-License-Identifier: GPL-3.0-or-later
// GIF decoding through giflib: the first image of the file, record by record (never the whole
// file into memory at once, which an animation of thousands of frames would make expensive).
//
// Policies:
// - The picture is the logical screen, as browsers and viewers show it, with the first image
//   placed at its offset. An image reaching past the screen grows the picture to cover it (as
//   Pillow and ImageMagick do); a screen of 0 x 0 thus becomes the image's own extent.
// - The area the first image leaves uncovered takes the background colour: the global colour
//   table's entry at the screen's background index (without a global table, the image's own
//   table at that index), an index beyond the table taking its last colour.
// - Transparency: the transparent index of the graphic control extension before the image keeps
//   its palette colour and gets alpha 0. This holds for the uncovered area too: when the
//   background index is the transparent index, the uncovered area is that palette colour with
//   alpha 0 (in the 32-bit picture the measures see, the palette colour).
// - Once every pixel of the first image is decoded, nothing after it can fail the file: the
//   end of its code stream, later frames, extensions and the trailer are never needed. A file
//   that ends within the image's data after its last pixel decodes with the warning
//   "truncated"; a file cut short within the image's pixels fails as Truncated.
// GIF carries no resolution.
#include "imaging/codecs/gif/gif_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>

namespace imaging::gif {

namespace {

/// The file as giflib reads it. When the first image's chain of data sub-blocks runs past the
/// end of the file, the chain is closed where the file ends: the length of the sub-block cut
/// short is lowered to the bytes it still has, and a block terminator follows the last byte.
/// giflib reads up to that terminator after the last pixel, so a file whose pixels are all
/// there but whose stream after them is cut or garbled still decodes; a file that lacks pixels
/// still fails, at the terminator.
struct MemoryInput {
    std::span<const uint8_t> data;
    size_t position = 0;
    bool readPastEnd = false;
    bool closed = false;       ///< the image's sub-block chain was closed at the end
    size_t patchAt = SIZE_MAX; ///< the cut sub-block's length byte, when there is one
    uint8_t patchValue = 0;    ///< its lowered length

    /// Bytes giflib may read: the file, plus the terminator once the chain is closed.
    size_t size() const { return data.size() + (closed ? 1 : 0); }
};

// giflib is C: this callback must not let an exception out (a plain copy cannot throw).
int readMemory(GifFileType* gif, GifByteType* buffer, int length)
{
    auto& input = *static_cast<MemoryInput*>(gif->UserData);
    if (length <= 0)
        return 0;
    const size_t wanted = std::min<size_t>(size_t(length), input.size() - input.position);
    if (wanted < size_t(length))
        input.readPastEnd = true;
    const size_t fromFile = input.position < input.data.size()
                                ? std::min(wanted, input.data.size() - input.position)
                                : 0;
    if (fromFile > 0)
        std::memcpy(buffer, input.data.data() + input.position, fromFile);
    if (fromFile < wanted)
        buffer[fromFile] = 0; // the terminator after the file's last byte
    if (input.patchAt >= input.position && input.patchAt < input.position + wanted)
        buffer[input.patchAt - input.position] = input.patchValue;
    input.position += wanted;
    return static_cast<int>(wanted);
}

/// Walks the data sub-blocks that start at `input.position` and closes the chain at the end of
/// the file when it runs past it. Every step moves forward by at least one byte.
void closeChainAtEnd(MemoryInput& input)
{
    const size_t size = input.data.size();
    size_t pos = input.position;
    while (pos < size) {
        const size_t length = input.data[pos];
        if (length == 0)
            return; // intact
        if (length > size - pos - 1) {
            input.patchAt = pos;
            input.patchValue = uint8_t(size - pos - 1);
            break;
        }
        pos += 1 + length;
    }
    input.closed = true;
}

[[noreturn]] void fail(const MemoryInput& input, int error)
{
    // giflib reports several faults as read failures (an LZW code size beyond 8, for one); only
    // running out of bytes means the file is cut short.
    const bool truncated = input.readPastEnd || input.closed;
    const char* text = GifErrorString(error);
    throw PLTextException(truncated                           ? PLErrorCode::Truncated
                          : error == D_GIF_ERR_NOT_ENOUGH_MEM ? PLErrorCode::NoMemory
                                                              : PLErrorCode::Corrupt,
                          std::string("GIF: ") + (text ? text : "decoding error"));
}

/// An open giflib reader, closed on scope exit.
class OpenGif {
public:
    explicit OpenGif(MemoryInput& input) : m_input(input)
    {
        int error = 0;
        m_gif = DGifOpen(&input, readMemory, &error);
        if (!m_gif)
            gif::fail(m_input, error);
    }
    ~OpenGif()
    {
        int error = 0;
        DGifCloseFile(m_gif, &error);
    }
    OpenGif(const OpenGif&) = delete;
    OpenGif& operator=(const OpenGif&) = delete;

    GifFileType* get() const { return m_gif; }
    [[noreturn]] void fail() const { gif::fail(m_input, m_gif->Error); }

private:
    MemoryInput& m_input;
    GifFileType* m_gif = nullptr;
};

/// Transparent colour index from a graphic control extension body, or -1.
int transparentIndex(const GifByteType* extension)
{
    // extension[0] is the block length; a well-formed block holds flags, delay (2), index.
    if (!extension || extension[0] < 4)
        return -1;
    return (extension[1] & 0x01) ? extension[4] : -1;
}

struct Canvas {
    int32_t width;
    int32_t height;
};

/// The picture: the logical screen, grown to cover the first image. The image must be
/// non-empty and both it and the picture admitted by the limits (the classic GIF bomb is a
/// tiny file whose image claims 65535 x 65535 far outside a small screen).
Canvas canvasFor(int64_t screenWidth, int64_t screenHeight, int64_t left, int64_t top,
                 int64_t width, int64_t height, const DecodeLimits& limits)
{
    limits.checkDimensions(width, height, "GIF");
    const int64_t canvasWidth = std::max(screenWidth, left + width);
    const int64_t canvasHeight = std::max(screenHeight, top + height);
    limits.checkDimensions(canvasWidth, canvasHeight, "GIF");
    return {int32_t(canvasWidth), int32_t(canvasHeight)};
}

/// An LZW code of at least 3 bits stands for at most 4096 pixels (the table's size), and codes
/// that long are 12 bits wide: no GIF yields more than about 2731 pixels per byte.
constexpr uint64_t kMaxLzwPixelsPerByte = 4096;

/// Blue, green, red, alpha of a colour table entry; indices beyond the table take its last
/// colour, so no file can read past it.
std::array<uint8_t, 4> tableColour(const ColorMapObject& map, int index, int transparent)
{
    const GifColorType& c = map.Colors[std::min(index, map.ColorCount - 1)];
    return {c.Blue, c.Green, c.Red, uint8_t(index == transparent ? 0 : 255)};
}

bool usable(const ColorMapObject* map)
{
    return map && map->ColorCount > 0 && map->Colors;
}

void decodeImage(const OpenGif& reader, MemoryInput& input, int transparent, PLBmp& out,
                 const DecodeLimits& limits)
{
    GifFileType* gif = reader.get();
    const GifImageDesc& desc = gif->Image;
    const Canvas canvas =
        canvasFor(gif->SWidth, gif->SHeight, desc.Left, desc.Top, desc.Width, desc.Height, limits);
    const size_t fileBytes = input.data.size();
    checkPlausible(uint64_t(desc.Width) * uint64_t(desc.Height), fileBytes, kMaxLzwPixelsPerByte,
                   "GIF");
    // The uncovered area needs no data at all, so a screen far larger than its image is bounded
    // as drawings are.
    checkPlausibleCanvas(canvas.width, canvas.height, fileBytes, "GIF");
    limits.checkAlloc(uint64_t(canvas.width) * uint64_t(canvas.height) * 4, "GIF");
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!usable(map))
        throw PLTextException(PLErrorCode::Corrupt, "GIF: the image has no colour table");

    std::array<std::array<uint8_t, 4>, 256> palette {};
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = tableColour(*map, i, transparent);

    out.create(canvas.width, canvas.height, PixelFormat::A8R8G8B8);
    if (canvas.width != desc.Width || canvas.height != desc.Height) {
        const ColorMapObject& backgroundMap = usable(gif->SColorMap) ? *gif->SColorMap : *map;
        const std::array<uint8_t, 4> background =
            tableColour(backgroundMap, gif->SBackGroundColor, transparent);
        for (int y = 0; y < canvas.height; ++y) {
            uint8_t* row = out.row(y);
            for (int x = 0; x < canvas.width; ++x)
                std::memcpy(row + 4 * x, background.data(), 4);
        }
    }
    closeChainAtEnd(input);
    std::vector<GifPixelType> line(size_t(desc.Width));
    auto readRow = [&](int y) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
            out = PLBmp();
            reader.fail();
        }
        uint8_t* row = out.row(desc.Top + y) + 4 * size_t(desc.Left);
        for (int x = 0; x < desc.Width; ++x)
            std::memcpy(row + 4 * x, palette[line[size_t(x)]].data(), 4);
    };
    if (desc.Interlace) {
        // Rows arrive in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
        // every 2nd from 1.
        static constexpr int kStart[4] = {0, 4, 2, 1};
        static constexpr int kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
                readRow(y);
    } else {
        for (int y = 0; y < desc.Height; ++y)
            readRow(y);
    }
}

/// Sequential reading of an ImageSource through a small window, for the header walk.
class SourceCursor {
public:
    explicit SourceCursor(ImageSource& source) : m_source(source), m_size(source.size()) { }

    uint8_t u8()
    {
        if (m_position >= m_size)
            throw PLTextException(PLErrorCode::Truncated, "GIF: the file ends inside a block");
        if (m_position < m_windowStart || m_position >= m_windowStart + m_window.size()) {
            m_window = m_source.range(m_position, 4096);
            m_windowStart = m_position;
            if (m_window.empty())
                throw PLTextException(PLErrorCode::Truncated, "GIF: the file ends inside a block");
        }
        return m_window[size_t(m_position++ - m_windowStart)];
    }
    uint16_t u16le()
    {
        const uint16_t low = u8();
        return uint16_t(low | (u8() << 8));
    }
    void skip(uint64_t count) { m_position += count; }

private:
    ImageSource& m_source;
    uint64_t m_size;
    uint64_t m_position = 0;
    uint64_t m_windowStart = 0;
    std::vector<uint8_t> m_window;
};

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 6 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F' && head[3] == '8'
           && (head[4] == '7' || head[4] == '9') && head[5] == 'a';
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    if (!sniff(source.prefix(6)))
        throw PLTextException(PLErrorCode::NotThisFormat, "GIF: no GIF signature");
    SourceCursor cursor(source);
    cursor.skip(6);
    const int64_t screenWidth = cursor.u16le();
    const int64_t screenHeight = cursor.u16le();
    const uint8_t screenFlags = cursor.u8();
    cursor.skip(2);
    if (screenFlags & 0x80)
        cursor.skip(3u << ((screenFlags & 7) + 1));
    // Every step consumes at least one byte, so the walk ends with the file.
    for (;;) {
        const uint8_t introducer = cursor.u8();
        if (introducer == 0x2C) {
            const int32_t left = cursor.u16le();
            const int32_t top = cursor.u16le();
            const int32_t width = cursor.u16le();
            const int32_t height = cursor.u16le();
            const Canvas canvas =
                canvasFor(screenWidth, screenHeight, left, top, width, height, limits);
            return ImageInfo {canvas.width, canvas.height, 0, 0};
        }
        if (introducer != 0x21)
            throw PLTextException(PLErrorCode::Corrupt, "GIF: the file has no image before "
                                                        "its end or an unknown block");
        cursor.skip(1); // extension label
        for (uint8_t length = cursor.u8(); length != 0; length = cursor.u8())
            cursor.skip(length);
    }
}

namespace {

/// Decodes the first image into `out`; returns whether the file ended inside the image's data
/// sub-blocks, after its last pixel (before it, decoding fails).
bool decodeFirstImage(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    MemoryInput input {file};
    OpenGif reader(input);
    GifFileType* gif = reader.get();
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            reader.fail();
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR)
                reader.fail();
            decodeImage(reader, input, transparent, out, limits);
            return input.closed;
        }
        if (type != EXTENSION_RECORD_TYPE)
            throw PLTextException(PLErrorCode::Corrupt, "GIF: the file ends without an image");
        int code = 0;
        GifByteType* extension = nullptr;
        if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR)
            reader.fail();
        if (code == GRAPHICS_EXT_FUNC_CODE)
            transparent = transparentIndex(extension);
        while (extension)
            if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR)
                reader.fail();
    }
}

} // namespace

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    decodeFirstImage(file, out, limits);
}

void decodeNoting(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits,
                  std::vector<std::string>& warnings)
{
    if (decodeFirstImage(file, out, limits))
        warnings.push_back("truncated");
}
} // namespace imaging::gif
