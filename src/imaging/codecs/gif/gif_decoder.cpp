// SPDX-License-Identifier: GPL-3.0-or-later
// GIF decoding through giflib: the first image of the file, record by record (never the whole
// file into memory at once, which an animation of thousands of frames would make expensive).
// The picture is the first image's own rectangle, as giftopnm delivers it; the logical screen
// around it is not painted. The transparent colour of the graphic control extension that
// precedes the image gets alpha 0. GIF carries no resolution.
#include "imaging/codecs/gif/gif_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace imaging::gif {

namespace {

struct MemoryInput {
    std::span<const uint8_t> data;
    size_t position = 0;
    bool readPastEnd = false;
};

// giflib is C: this callback must not let an exception out (a plain copy cannot throw).
int readMemory(GifFileType* gif, GifByteType* buffer, int length)
{
    auto& input = *static_cast<MemoryInput*>(gif->UserData);
    if (length <= 0)
        return 0;
    const size_t wanted = std::min<size_t>(size_t(length), input.data.size() - input.position);
    if (wanted < size_t(length))
        input.readPastEnd = true;
    std::memcpy(buffer, input.data.data() + input.position, wanted);
    input.position += wanted;
    return static_cast<int>(wanted);
}

[[noreturn]] void fail(const MemoryInput& input, int error)
{
    // giflib reports several faults as read failures (an LZW code size beyond 8, for one); only
    // running out of bytes means the file is cut short.
    const bool truncated = input.readPastEnd;
    const char* text = GifErrorString(error);
    throw PLTextException(truncated ? PLErrorCode::Truncated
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

/// The image rectangle must be non-empty, admitted by the limits and inside the logical screen
/// (giftopnm refuses such files too; a frame reaching outside is the classic GIF bomb, a tiny
/// file whose frame claims 65535 x 65535).
void checkFrame(int64_t screenWidth, int64_t screenHeight, int64_t left, int64_t top,
                int64_t width, int64_t height, const DecodeLimits& limits)
{
    limits.checkDimensions(width, height, "GIF");
    if (left + width > screenWidth || top + height > screenHeight)
        throw PLTextException(PLErrorCode::Corrupt,
                              "GIF: image " + std::to_string(width) + " x " +
                                  std::to_string(height) + " at " + std::to_string(left) + ", " +
                                  std::to_string(top) + " lies outside the logical screen " +
                                  std::to_string(screenWidth) + " x " +
                                  std::to_string(screenHeight));
}

/// An LZW code of at least 3 bits stands for at most 4096 pixels (the table's size), and codes
/// that long are 12 bits wide: no GIF yields more than about 2731 pixels per byte.
constexpr uint64_t kMaxLzwPixelsPerByte = 4096;

void decodeImage(const OpenGif& reader, int transparent, PLBmp& out, size_t fileBytes,
                 const DecodeLimits& limits)
{
    GifFileType* gif = reader.get();
    const GifImageDesc& desc = gif->Image;
    checkFrame(gif->SWidth, gif->SHeight, desc.Left, desc.Top, desc.Width, desc.Height, limits);
    checkPlausible(uint64_t(desc.Width) * uint64_t(desc.Height), fileBytes, kMaxLzwPixelsPerByte,
                   "GIF");
    limits.checkAlloc(uint64_t(desc.Width) * uint64_t(desc.Height) * 4, "GIF");
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0 || !map->Colors)
        throw PLTextException(PLErrorCode::Corrupt, "GIF: the image has no colour table");

    // Indices beyond the table take its last colour, so no file can read past it.
    std::array<std::array<uint8_t, 4>, 256> palette{};
    for (int i = 0; i < 256; ++i) {
        const GifColorType& c = map->Colors[std::min(i, map->ColorCount - 1)];
        palette[size_t(i)] = {c.Blue, c.Green, c.Red, uint8_t(i == transparent ? 0 : 255)};
    }

    out.create(desc.Width, desc.Height, PixelFormat::A8R8G8B8);
    std::vector<GifPixelType> line(size_t(desc.Width));
    auto readRow = [&](int y) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
            out = PLBmp();
            reader.fail();
        }
        uint8_t* row = out.row(y);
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
    explicit SourceCursor(ImageSource& source) : m_source(source), m_size(source.size()) {}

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
    return head.size() >= 6 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F' &&
           head[3] == '8' && (head[4] == '7' || head[4] == '9') && head[5] == 'a';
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
            checkFrame(screenWidth, screenHeight, left, top, width, height, limits);
            return ImageInfo{width, height, 0, 0};
        }
        if (introducer != 0x21)
            throw PLTextException(PLErrorCode::Corrupt, "GIF: the file has no image before "
                                                        "its end or an unknown block");
        cursor.skip(1); // extension label
        for (uint8_t length = cursor.u8(); length != 0; length = cursor.u8())
            cursor.skip(length);
    }
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    MemoryInput input{file};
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
            decodeImage(reader, transparent, out, file.size(), limits);
            return;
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

} // namespace imaging::gif
