// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/sgi/sgi_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/sgi/sgi_format.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <string>
#include <vector>

namespace imaging::sgi {

namespace {

[[noreturn]] void fail(PLErrorCode code, const std::string& detail)
{
    throw PLTextException(code, "SGI: " + detail);
}

Header parseHeader(std::span<const uint8_t> head)
{
    if (head.size() < kHeaderBytes)
        fail(PLErrorCode::Truncated, "file of " + std::to_string(head.size())
                                         + " bytes is shorter than the 512-byte header");
    ByteReader in(head);
    Header h;
    h.magic = in.u16be();
    h.storage = in.u8();
    h.bpc = in.u8();
    h.dimension = in.u16be();
    h.xsize = in.u16be();
    h.ysize = in.u16be();
    h.zsize = in.u16be();
    h.pixmin = in.u32be();
    h.pixmax = in.u32be();
    in.skip(4 + 80); // dummy, image name
    h.colormap = in.u32be();

    if (h.magic != kMagic)
        fail(PLErrorCode::NotThisFormat, "magic " + std::to_string(h.magic) + " is not 474");
    if (h.storage != kStorageVerbatim && h.storage != kStorageRle)
        fail(PLErrorCode::Corrupt, "storage " + std::to_string(h.storage) + " is neither 0 nor 1");
    if (h.bpc != 1 && h.bpc != 2)
        fail(PLErrorCode::Corrupt, "bytes per channel " + std::to_string(h.bpc) + " is not 1 or 2");
    if (h.dimension < 1 || h.dimension > 3)
        fail(PLErrorCode::Corrupt, "dimension " + std::to_string(h.dimension) + " is not 1 to 3");
    if (h.storedChannels() < 1)
        fail(PLErrorCode::Corrupt, "zsize 0 leaves no channel");
    // Old files carry garbage here now and then; only the three defined alternatives mean that
    // the samples are not plain intensities.
    if (h.colormap == kColormapDithered || h.colormap == kColormapScreen
        || h.colormap == kColormapOnly)
        fail(PLErrorCode::Unsupported, "colormap type " + std::to_string(h.colormap)
                                           + " (dithered, screen or colour-map file)");
    return h;
}

/// Where one channel's sample goes in a B,G,R,A pixel; grey fills all three colour bytes.
struct ChannelTarget {
    int first; ///< byte offset in the pixel
    int count; ///< consecutive bytes that receive the sample (3 for grey)
};

ChannelTarget targetOf(int channel, int channels)
{
    if (channels <= 2)
        return channel == 0 ? ChannelTarget {0, 3} : ChannelTarget {3, 1};
    static constexpr int kRgbaOffsets[] = {2, 1, 0, 3};
    return ChannelTarget {kRgbaOffsets[channel], 1};
}

/// Unpacks one RLE row of `samples.size()` samples, keeping the high byte of 16-bit samples.
/// False when a run would pass the row's end or the data ends before the row is full.
bool unpackRow(std::span<const uint8_t> packed, int bpc, std::span<uint8_t> samples)
{
    ByteReader in(packed);
    const auto next = [&]() -> unsigned { return bpc == 1 ? in.u8() : in.u16be(); };
    size_t pos = 0;
    while (pos < samples.size()) {
        const unsigned header = next();
        if (in.failed())
            return false;
        const size_t count = header & kRunCountMask;
        if (count == 0 || count > samples.size() - pos)
            return false;
        if (header & kRunLiteralFlag) {
            for (size_t i = 0; i < count; ++i)
                samples[pos++] = uint8_t(next() >> (8 * (bpc - 1)));
        } else {
            std::fill_n(samples.begin() + pos, count, uint8_t(next() >> (8 * (bpc - 1))));
            pos += count;
        }
        if (in.failed())
            return false;
    }
    return true;
}

void storeRow(PLBmp& bmp, int fileRow, int channel, int channels, std::span<const uint8_t> samples)
{
    // Rows are stored from the bottom of the picture up.
    uint8_t* out = bmp.row(bmp.height() - 1 - fileRow);
    const ChannelTarget target = targetOf(channel, channels);
    for (size_t x = 0; x < samples.size(); ++x)
        std::fill_n(out + 4 * x + target.first, target.count, samples[x]);
}

void decodeVerbatim(std::span<const uint8_t> file, const Header& h, PLBmp& bmp)
{
    const size_t rowBytes = size_t(h.width()) * h.bpc;
    std::vector<uint8_t> samples(size_t(h.width()));
    for (int z = 0; z < h.usedChannels(); ++z)
        for (int y = 0; y < h.height(); ++y) {
            const size_t offset =
                kHeaderBytes + (size_t(z) * size_t(h.height()) + size_t(y)) * rowBytes;
            const uint8_t* src = file.data() + offset;
            for (size_t x = 0; x < samples.size(); ++x)
                samples[x] = src[x * h.bpc]; // big-endian: the high byte comes first
            storeRow(bmp, y, z, h.usedChannels(), samples);
        }
}

void decodeRle(std::span<const uint8_t> file, const Header& h, PLBmp& bmp)
{
    // The tables are sized from the validated dimensions, never from the data, so a bogus
    // ysize or zsize cannot make an index leave them.
    const uint64_t entries = uint64_t(h.height()) * uint64_t(h.storedChannels());
    const uint64_t lengthTable = kHeaderBytes + 4 * entries;
    ByteReader offsets(file);
    ByteReader lengths(file);
    offsets.seek(kHeaderBytes);
    std::vector<uint8_t> samples(size_t(h.width()));
    for (int z = 0; z < h.usedChannels(); ++z)
        for (int y = 0; y < h.height(); ++y) {
            const uint64_t index = uint64_t(z) * uint64_t(h.height()) + uint64_t(y);
            offsets.seek(size_t(kHeaderBytes + 4 * index));
            lengths.seek(size_t(lengthTable + 4 * index));
            const uint64_t offset = offsets.u32be();
            const uint64_t length = lengths.u32be();
            if (offset > file.size() || length > file.size() - offset)
                fail(PLErrorCode::Truncated,
                     "row " + std::to_string(y) + " of channel " + std::to_string(z) + " at offset "
                         + std::to_string(offset) + ", length " + std::to_string(length)
                         + " lies beyond the file's " + std::to_string(file.size()) + " bytes");
            if (!unpackRow(file.subspan(size_t(offset), size_t(length)), h.bpc, samples))
                fail(PLErrorCode::Corrupt, "run-length row " + std::to_string(y) + " of channel "
                                               + std::to_string(z) + " does not make exactly "
                                               + std::to_string(h.width()) + " samples");
            storeRow(bmp, y, z, h.usedChannels(), samples);
        }
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    // Magic, storage and bytes per channel suffice; a file too short for the whole header is
    // still recognised, so that it fails as truncated rather than as unknown.
    return head.size() >= 4 && head[0] == 0x01 && head[1] == 0xDA && head[2] <= 1
           && (head[3] == 1 || head[3] == 2);
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    const std::vector<uint8_t> head = source.prefix(kHeaderBytes);
    const Header h = parseHeader(head);
    limits.checkDimensions(h.width(), h.height(), "SGI");
    return ImageInfo {h.width(), h.height(), 0, 0};
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    const Header h = parseHeader(file);
    limits.checkDimensions(h.width(), h.height(), "SGI");

    const uint64_t declared =
        uint64_t(h.width()) * uint64_t(h.height()) * uint64_t(h.usedChannels()) * h.bpc;
    const uint64_t remaining = file.size() - kHeaderBytes;
    if (h.storage == kStorageVerbatim && declared > remaining)
        fail(PLErrorCode::Truncated, "header promises " + std::to_string(declared)
                                         + " bytes of samples, the file holds "
                                         + std::to_string(remaining));
    if (h.storage == kStorageRle) {
        const uint64_t tables = 8 * uint64_t(h.height()) * uint64_t(h.storedChannels());
        if (tables > remaining)
            fail(PLErrorCode::Truncated, "row tables of " + std::to_string(tables)
                                             + " bytes exceed the file's remaining "
                                             + std::to_string(remaining));
        if (declared > remaining * kLargestRleExpansion)
            fail(PLErrorCode::Corrupt,
                 "header claims " + std::to_string(declared) + " bytes of samples, implausible for "
                     + std::to_string(remaining) + " bytes of run-length data");
    }
    limits.checkAlloc(uint64_t(h.width()) * uint64_t(h.height()) * 4, "SGI");

    PLBmp bmp;
    bmp.create(h.width(), h.height(), PixelFormat::A8R8G8B8);
    if (h.usedChannels() == 1 || h.usedChannels() == 3)
        for (int y = 0; y < bmp.height(); ++y)
            for (int x = 0; x < bmp.width(); ++x)
                bmp.row(y)[4 * x + 3] = 0xFF;
    if (h.storage == kStorageVerbatim)
        decodeVerbatim(file, h, bmp);
    else
        decodeRle(file, h, bmp);
    out = std::move(bmp);
}

} // namespace imaging::sgi
