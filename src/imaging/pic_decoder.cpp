// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/pic_decoder.h"

#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/image_source.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <cstring>

namespace imaging {

void PLPicDecoder::makeBmpFromFile(const std::string& path, PLBmp& bmp, PixelFormat format)
{
    m_warnings.clear();
    const std::vector<uint8_t> data = readWholeFile(path, m_limits);
    makeBmpFromMemory(data, bmp, format);
}

void PLPicDecoder::makeBmpFromMemory(std::span<const uint8_t> data, PLBmp& bmp, PixelFormat format)
{
    m_warnings.clear();
    const FormatCodec& codec = codecFor(data.first(std::min(data.size(), kSniffBytes)));
    decodeWith(codec, data, bmp, m_warnings);
    if (format == PixelFormat::L8)
        bmp.copyFrom(PLBmp(bmp), PixelFormat::L8);
    else
        bmp.setAlphaFormat(format);
}

void PLPicDecoder::decodeWith(const FormatCodec& codec, std::span<const uint8_t> data, PLBmp& bmp,
                              std::vector<std::string>& warnings) const
{
    if (codec.decodeNoting)
        codec.decodeNoting(data, bmp, m_limits, warnings);
    else
        codec.decode(data, bmp, m_limits);
}

ImageInfo PLPicDecoder::readHeader(const std::string& path)
{
    FileSource source(path);
    return readHeader(source);
}

ImageInfo PLPicDecoder::readHeader(ImageSource& source)
{
    const std::vector<uint8_t> head = source.prefix(kSniffBytes);
    return codecFor(head).readHeader(source, m_limits);
}

const FormatCodec& PLAnyPicDecoder::codecFor(std::span<const uint8_t> head) const
{
    if (const FormatCodec* codec = imaging::codecFor(head))
        return *codec;
    throw PLTextException(PLErrorCode::UnknownFormat, "unknown file format");
}

const FormatCodec& PLJPEGDecoder::codecFor(std::span<const uint8_t>) const
{
    for (const FormatCodec& codec : allCodecs())
        if (std::strcmp(codec.name, "JPEG") == 0)
            return codec;
    throw PLTextException(PLErrorCode::Internal, "no JPEG codec");
}

void PLJPEGDecoder::decodeWith(const FormatCodec&, std::span<const uint8_t> data, PLBmp& bmp,
                               std::vector<std::string>& warnings) const
{
    jpeg::decode(data, bmp, limits(), jpeg::DecodeOptions {m_fast, &warnings});
}

} // namespace imaging
