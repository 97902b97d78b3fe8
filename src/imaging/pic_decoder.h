// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"
#include "imaging/codec.h"
#include "imaging/decode_limits.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imaging {

/// Decodes files into bitmaps. Paths are byte strings, passed to the system unchanged.
/// Every failure raises PLTextException.
class PLPicDecoder {
public:
    explicit PLPicDecoder(const DecodeLimits& limits = DecodeLimits::defaults()) : m_limits(limits)
    {
    }
    virtual ~PLPicDecoder() = default;

    /// Decodes the file into `bmp` with the requested pixel format.
    void makeBmpFromFile(const std::string& path, PLBmp& bmp,
                         PixelFormat format = PixelFormat::X8R8G8B8);
    /// Decodes bytes already in memory into `bmp` with the requested pixel format.
    void makeBmpFromMemory(std::span<const uint8_t> data, PLBmp& bmp,
                           PixelFormat format = PixelFormat::X8R8G8B8);
    /// Width, height and resolution from the header alone, without decoding pixels.
    ImageInfo readHeader(const std::string& path);
    ImageInfo readHeader(ImageSource& source);

    const DecodeLimits& limits() const { return m_limits; }

    /// What the last decode noticed without failing the file, such as "truncated" for a JPEG
    /// that ends early and was decoded as far as it goes; empty when it noticed nothing. Every
    /// decode clears it first, also one that then fails.
    const std::vector<std::string>& warnings() const { return m_warnings; }

protected:
    /// The codec that reads this content; throws PLTextException when there is none.
    virtual const FormatCodec& codecFor(std::span<const uint8_t> head) const = 0;
    /// Decodes with the chosen codec, appending its warnings to `warnings`; a decoder with
    /// options of its own overrides it.
    virtual void decodeWith(const FormatCodec& codec, std::span<const uint8_t> data, PLBmp& bmp,
                            std::vector<std::string>& warnings) const;

private:
    DecodeLimits m_limits;
    std::vector<std::string> m_warnings;
};

/// Recognises every file type by its content, never by its name.
class PLAnyPicDecoder : public PLPicDecoder {
public:
    using PLPicDecoder::PLPicDecoder;

protected:
    const FormatCodec& codecFor(std::span<const uint8_t> head) const override;
};

/// Reads JPEG only, without looking at the content first: another format fails as a damaged
/// JPEG stream. Accurate (floating-point DCT, fancy upsampling) unless switched to fast mode.
class PLJPEGDecoder : public PLPicDecoder {
public:
    using PLPicDecoder::PLPicDecoder;
    void setFast(bool fast) { m_fast = fast; }
    bool fast() const { return m_fast; }

protected:
    const FormatCodec& codecFor(std::span<const uint8_t> head) const override;
    void decodeWith(const FormatCodec& codec, std::span<const uint8_t> data, PLBmp& bmp,
                    std::vector<std::string>& warnings) const override;

private:
    bool m_fast = false;
};

} // namespace imaging
