// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

std::string dataPath(const std::string& relative)
{
    // The base directory comes from the VELKOR_TEST_DATA macro, and `relative` is appended after a
    // single slash without any normalising.
    return std::string(VELKOR_TEST_DATA) + "/" + relative;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // The extra parentheses keep this from parsing as a function declaration. istreambuf_iterator
    // copies every byte unchanged, whitespace included.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

namespace {

// Returns the first position that is neither a space, tab, CR or LF nor inside a '#' comment
// running to the end of its line. It may return b.size().
size_t skipSpaceAndComments(const std::vector<uint8_t>& b, size_t pos)
{
    while (pos < b.size()) {
        // The inner loop stops on the '\n' without consuming it, and the next pass then skips that
        // byte as whitespace.
        if (b[pos] == '#') {
            while (pos < b.size() && b[pos] != '\n')
                ++pos;
        } else if (b[pos] == ' ' || b[pos] == '\t' || b[pos] == '\n' || b[pos] == '\r') {
            ++pos;
        } else {
            break;
        }
    }
    return pos;
}

// Leaves `pos` just past the last digit. Signs are not accepted and overflow is not checked.
long readNumber(const std::vector<uint8_t>& b, size_t& pos)
{
    pos = skipSpaceAndComments(b, pos);
    long value = 0;
    bool any = false;
    while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9') {
        value = value * 10 + (b[pos++] - '0');
        any = true;
    }
    if (!any)
        throw std::runtime_error("bad PNM header");
    return value;
}

} // namespace

RgbImage parsePnm(const std::vector<uint8_t>& b)
{
    // Only P5 (one grey channel) and P6 (three RGB channels) are accepted.
    if (b.size() < 3 || b[0] != 'P' || (b[1] != '5' && b[1] != '6'))
        throw std::runtime_error("not a binary PGM/PPM");
    RgbImage img;
    img.channels = b[1] == '5' ? 1 : 3;
    size_t pos = 2;
    img.width = int(readNumber(b, pos));
    img.height = int(readNumber(b, pos));
    const long maxval = readNumber(b, pos);
    // readNumber stops exactly on the separator byte, so skipping one byte reaches the first
    // sample. Whitespace skipping is not used here, because sample bytes may themselves equal
    // whitespace values.
    ++pos; // the single white-space byte after maxval
    const size_t samples = size_t(img.width) * size_t(img.height) * size_t(img.channels);
    // A maxval above 255 means each sample takes two bytes, most significant first.
    const size_t bytesPerSample = maxval > 255 ? 2 : 1;
    if (b.size() < pos + samples * bytesPerSample)
        throw std::runtime_error("short PNM data");
    img.pixels.resize(samples);
    for (size_t i = 0; i < samples; ++i)
        img.pixels[i] = bytesPerSample == 2 ? b[pos + 2 * i] : b[pos + i];
    return img;
}

std::string shellQuote(const std::string& text)
{
    // Each embedded quote becomes close-quote, backslash-quote, reopen, so the text it's becomes
    // 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

RgbImage runPnmCommand(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::vector<uint8_t> out;
    uint8_t buffer[65536];
    size_t n;
    // All output is collected before pclose, reading until fread returns 0 at end of file or on
    // error.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    // Any nonzero termination status throws, and the output read so far is discarded.
    if (pclose(pipe) != 0)
        throw std::runtime_error("command failed: " + command);
    return parsePnm(out);
}

int maxChannelDifference(const imaging::PLBmp& bmp, const RgbImage& ref)
{
    if (bmp.width() != ref.width || bmp.height() != ref.height)
        return -1;
    int worst = 0;
    for (int y = 0; y < ref.height; ++y) {
        const uint8_t* row = bmp.row(y);
        for (int x = 0; x < ref.width; ++x) {
            const uint8_t* px = row + 4 * x;
            const uint8_t* r =
                &ref.pixels[(size_t(y) * size_t(ref.width) + size_t(x)) * size_t(ref.channels)];
            // The bitmap stores each pixel in 4 bytes ordered B, G, R, then a fourth byte. A grey
            // reference compares its one value against all three colour bytes, and the fourth byte
            // is never compared.
            const int rr = r[0], rg = ref.channels == 3 ? r[1] : r[0],
                      rb = ref.channels == 3 ? r[2] : r[0];
            worst =
                std::max({worst, std::abs(px[2] - rr), std::abs(px[1] - rg), std::abs(px[0] - rb)});
        }
    }
    return worst;
}

uint64_t pixelChecksum(const imaging::PLBmp& bmp)
{
    // These are the 64-bit FNV offset basis here and the FNV prime below.
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < bmp.height(); ++y) {
        const uint8_t* row = bmp.row(y);
        for (int x = 0; x < bmp.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                h ^= row[4 * x + c];
                h *= 1099511628211ull;
            }
    }
    return h;
}

uint64_t alphaChecksum(const imaging::PLBmp& bmp)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < bmp.height(); ++y) {
        const uint8_t* row = bmp.row(y);
        for (int x = 0; x < bmp.width(); ++x) {
            // Only the fourth byte of each pixel feeds the hash.
            h ^= row[4 * x + 3];
            h *= 1099511628211ull;
        }
    }
    return h;
}

} // namespace testsupport
