// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the tests of the decoders: error codes of a decode, files written for a test,
// a byte source that records how far header reading looked, and little-endian header builders.
#pragma once

#include "imaging/bitmap.h"
#include "imaging/codec.h"
#include "imaging/image_source.h"
#include "imaging/pl_exception.h"

#include "support/test_support.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

using DecodeFunction = void (*)(std::span<const uint8_t>, imaging::PLBmp&,
                                const imaging::DecodeLimits&);

/// The code of the PLTextException that decoding `data` raises; nullopt when it succeeds.
std::optional<imaging::PLErrorCode>
decodeError(DecodeFunction decode, std::span<const uint8_t> data,
            const imaging::DecodeLimits& limits = imaging::DecodeLimits::defaults());

/// The same for header-only reading.
using HeaderFunction = imaging::ImageInfo (*)(imaging::ImageSource&, const imaging::DecodeLimits&);
std::optional<imaging::PLErrorCode>
headerError(HeaderFunction readHeader, std::span<const uint8_t> data,
            const imaging::DecodeLimits& limits = imaging::DecodeLimits::defaults());

/// Writes `data` to a fresh file named `name` in a per-process temporary folder and returns
/// its path.
std::string writeTempFile(const std::string& name, std::span<const uint8_t> data);

/// Decodes bytes through the content-sniffing decoder into a 32-bit bitmap with alpha.
imaging::PLBmp decodeAny(std::span<const uint8_t> data,
                         const imaging::DecodeLimits& limits = imaging::DecodeLimits::defaults());

/// The code of the PLTextException that `action` raises; nullopt when it returns normally.
std::optional<imaging::PLErrorCode> errorOf(const std::function<void()>& action);

/// Appends the low `bytes` bytes of `value`, most significant first.
void appendBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes);

/// Appends little- or big-endian integers to a byte vector.
void putU16le(std::vector<uint8_t>& out, uint32_t value);
void putU32le(std::vector<uint8_t>& out, uint32_t value);
void setU16le(std::vector<uint8_t>& out, size_t offset, uint32_t value);
void setU32le(std::vector<uint8_t>& out, size_t offset, uint32_t value);

/// One row of a cross-check table: the decoder's checksum `own` equals the independent
/// decoder's `reference`, unless `difference` names the policy by which they knowingly differ;
/// then they must differ, so that a difference that has gone away is noticed.
void expectCrossCheck(uint64_t own, uint64_t reference, const char* difference);

/// The alpha byte of every pixel, row by row from the top.
std::vector<uint8_t> alphaPlane(const imaging::PLBmp& bmp);

/// How greyJpeg codes a picture.
struct JpegCoding {
    bool arithmetic = false;
    bool progressive = false;
    int restartRows = 0; ///< a restart marker after every this many rows of blocks; 0: none
};

/// A greyscale picture of width x height whose pixel (x, y) is `pixel(x, y)`, encoded by
/// libjpeg at quality 90.
std::vector<uint8_t> greyJpeg(int width, int height, const std::function<uint8_t(int, int)>& pixel,
                              JpegCoding coding = {});

/// Rewrites the picture size in the frame header (SOF0 to SOF15) of a JPEG file.
void setJpegSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height);

} // namespace testsupport
