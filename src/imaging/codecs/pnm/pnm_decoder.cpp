// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pnm/pnm_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/codecs/pnm/pnm_format.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <string>
#include <vector>

namespace imaging::pnm {

namespace {

constexpr const char* kWhat = "PGM/PPM";

/// Header-only reading looks at this many leading bytes first, and at most kMaxHeaderBytes when
/// comments make the header longer.
constexpr size_t kFirstHeaderRead = 4096;
constexpr size_t kMaxHeaderBytes = size_t(1) << 20;

[[noreturn]] void fail(PLErrorCode code, const std::string& detail)
{
    throw PLTextException(code, std::string(kWhat) + ": " + detail);
}

bool isSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

/// Reads the text tokens of header and plain rasters from a ByteReader.
class TextScanner {
public:
    explicit TextScanner(ByteReader& in) : m_in(in) { }

    /// Skips white space and comments; false when the data ends first.
    bool skipSpace()
    {
        while (!m_in.atEnd()) {
            const uint8_t c = peek();
            if (c == '#') {
                while (!m_in.atEnd() && peek() != '\n' && peek() != '\r')
                    m_in.u8();
            } else if (isSpace(c)) {
                m_in.u8();
            } else {
                return true;
            }
        }
        return false;
    }

    /// An unsigned decimal number ended by white space, a comment or the end of the data.
    /// Throws Truncated when the data ends before it, Corrupt for anything else than digits
    /// and for values beyond `maximum`.
    uint32_t number(uint32_t maximum, const char* field)
    {
        if (!skipSpace())
            fail(PLErrorCode::Truncated, std::string("data ends before the ") + field);
        uint64_t value = 0;
        bool any = false;
        while (!m_in.atEnd() && isDigit(peek())) {
            value = value * 10 + (m_in.u8() - '0');
            if (value > maximum)
                fail(PLErrorCode::Corrupt,
                     std::string(field) + " exceeds " + std::to_string(maximum));
            any = true;
        }
        if (!any || (!m_in.atEnd() && !isSpace(peek()) && peek() != '#'))
            fail(PLErrorCode::Corrupt, std::string(field) + " is not a decimal number");
        return uint32_t(value);
    }

    uint8_t peek() const { return m_in.rest()[0]; }

private:
    ByteReader& m_in;
};

/// Parses the header in `head` (the first bytes of a file of `fileSize` bytes) and checks that
/// the file can hold the raster it declares. `complete` is false when `head` ended inside the
/// header although the file goes on.
Header parseHeader(std::span<const uint8_t> head, uint64_t fileSize, const DecodeLimits& limits,
                   bool& complete)
{
    complete = true;
    ByteReader r(head);
    Header h;
    const uint8_t p = r.u8();
    const uint8_t digit = r.u8();
    if (r.failed() || p != 'P' || digit < '1' || digit > '6'
        || (!r.atEnd() && !isSpace(r.rest()[0]) && r.rest()[0] != '#'))
        fail(PLErrorCode::NotThisFormat, "no P1 to P6 magic");
    h.kind = Kind(digit - '0');
    const bool bitmap = h.kind == Kind::PlainBitmap || h.kind == Kind::RawBitmap;
    const bool raw = h.kind >= Kind::RawBitmap;

    TextScanner text(r);
    try {
        h.width = text.number(UINT32_MAX, "width");
        h.height = text.number(UINT32_MAX, "height");
        if (!bitmap) {
            h.maxval = text.number(kMaxMaxval, "maximum value");
            if (h.maxval == 0)
                fail(PLErrorCode::Corrupt, "maximum value 0");
        }
    } catch (const PLTextException& e) {
        if (e.code() == PLErrorCode::Truncated && head.size() < fileSize) {
            complete = false;
            return h;
        }
        throw;
    }
    checkLegacyDimensions(h.width, h.height, limits, kWhat);

    // A raw raster starts after the one white-space byte that ends the header.
    if (raw) {
        if (r.atEnd() || !isSpace(r.rest()[0]))
            fail(PLErrorCode::Truncated, "header ends without the byte before the raster");
        r.u8();
    }
    h.dataOffset = r.position();

    const uint64_t pixels = uint64_t(h.width) * h.height;
    const uint64_t channels = (h.kind == Kind::PlainColour || h.kind == Kind::RawColour) ? 3 : 1;
    const uint64_t sampleBytes = h.maxval > 255 ? 2 : 1;
    uint64_t declared = 0;
    if (h.kind == Kind::RawBitmap)
        declared = (uint64_t(h.width) + 7) / 8 * h.height;
    else if (raw)
        declared = pixels * channels * sampleBytes;
    else
        declared = pixels * channels; // a plain sample takes at least one character
    checkPlausible(declared, fileSize - h.dataOffset, 1, kWhat);
    return h;
}

/// Sample values 0..maxval mapped to bytes once, instead of a division per sample.
std::vector<uint8_t> scaleTable(uint32_t maxval)
{
    std::vector<uint8_t> table(size_t(maxval) + 1);
    for (uint32_t v = 0; v <= maxval; ++v)
        table[v] = scaleToByte(v, maxval);
    return table;
}

void decodeRaw(ByteReader& r, const Header& h, PLBmp& out)
{
    if (h.kind == Kind::RawBitmap) {
        const size_t rowBytes = (size_t(h.width) + 7) / 8;
        for (uint32_t y = 0; y < h.height; ++y) {
            const auto src = r.bytes(rowBytes);
            if (r.failed())
                fail(PLErrorCode::Truncated, "raster ends at row " + std::to_string(y));
            uint8_t* dst = out.row(int32_t(y));
            for (uint32_t x = 0; x < h.width; ++x) {
                const uint8_t v = ((src[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
                putPixel(dst + 4 * x, v, v, v);
            }
        }
        return;
    }
    const std::vector<uint8_t> table = scaleTable(h.maxval);
    const size_t channels = h.kind == Kind::RawColour ? 3 : 1;
    const size_t sampleBytes = h.maxval > 255 ? 2 : 1;
    const size_t rowBytes = size_t(h.width) * channels * sampleBytes;
    for (uint32_t y = 0; y < h.height; ++y) {
        const auto src = r.bytes(rowBytes);
        if (r.failed())
            fail(PLErrorCode::Truncated, "raster ends at row " + std::to_string(y));
        uint8_t* dst = out.row(int32_t(y));
        // Samples above maxval (damage) count as maxval rather than reading past the table.
        const auto sample = [&](size_t i) {
            const uint32_t v =
                sampleBytes == 2 ? uint32_t(src[2 * i]) << 8 | src[2 * i + 1] : src[i];
            return table[std::min(v, h.maxval)];
        };
        for (uint32_t x = 0; x < h.width; ++x) {
            if (channels == 3) {
                putPixel(dst + 4 * x, sample(3 * x), sample(3 * x + 1), sample(3 * x + 2));
            } else {
                const uint8_t v = sample(x);
                putPixel(dst + 4 * x, v, v, v);
            }
        }
    }
}

void decodePlain(ByteReader& r, const Header& h, PLBmp& out)
{
    TextScanner text(r);
    if (h.kind == Kind::PlainBitmap) {
        // Pixels are single characters; white space between them is optional.
        for (uint32_t y = 0; y < h.height; ++y) {
            uint8_t* dst = out.row(int32_t(y));
            for (uint32_t x = 0; x < h.width; ++x) {
                if (!text.skipSpace())
                    fail(PLErrorCode::Truncated, "raster ends at row " + std::to_string(y));
                const uint8_t c = r.u8();
                if (c != '0' && c != '1')
                    fail(PLErrorCode::Corrupt, "bitmap pixel is neither 0 nor 1");
                const uint8_t v = c == '1' ? 0 : 255;
                putPixel(dst + 4 * x, v, v, v);
            }
        }
        return;
    }
    const std::vector<uint8_t> table = scaleTable(h.maxval);
    const bool colour = h.kind == Kind::PlainColour;
    for (uint32_t y = 0; y < h.height; ++y) {
        uint8_t* dst = out.row(int32_t(y));
        for (uint32_t x = 0; x < h.width; ++x) {
            if (colour) {
                const uint8_t red = table[text.number(h.maxval, "sample")];
                const uint8_t green = table[text.number(h.maxval, "sample")];
                const uint8_t blue = table[text.number(h.maxval, "sample")];
                putPixel(dst + 4 * x, red, green, blue);
            } else {
                const uint8_t v = table[text.number(h.maxval, "sample")];
                putPixel(dst + 4 * x, v, v, v);
            }
        }
    }
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6'
           && (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r'
               || head[2] == '#');
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    // Comments may make a header long: read more only when the first bytes do not hold it.
    for (size_t want = kFirstHeaderRead;; want *= 4) {
        const std::vector<uint8_t> head = source.prefix(want);
        bool complete = true;
        const Header h = parseHeader(head, source.size(), limits, complete);
        if (complete)
            return {int32_t(h.width), int32_t(h.height), 0, 0};
        if (want >= kMaxHeaderBytes)
            fail(PLErrorCode::Corrupt,
                 "header longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
    }
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    bool complete = true;
    const Header h = parseHeader(file, file.size(), limits, complete);
    createOutput(out, int32_t(h.width), int32_t(h.height), 0, 0, limits, kWhat);
    ByteReader r(file);
    r.seek(h.dataOffset);
    if (h.kind >= Kind::RawBitmap)
        decodeRaw(r, h, out);
    else
        decodePlain(r, h, out);
}

} // namespace imaging::pnm
