// SPDX-License-Identifier: GPL-3.0-or-later
// How much memory a run may take, and what analysing one picture takes of it.
#pragma once

#include "analysis/file_property.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace analysis {

/// The memory this process may use: the machine's physical memory, or its control group's
/// limit when that is lower. 0 when neither can be read.
uint64_t usableMemory();

/// The share of usableMemory() a run takes unless told otherwise, in per cent.
inline constexpr uint64_t kDefaultMemoryShare = 75;

/// What a run uses when it cannot tell the machine's memory: enough for a few photographs.
inline constexpr uint64_t kFallbackMemoryBudget = uint64_t(2) << 30;

/// kDefaultMemoryShare per cent of usableMemory(), or kFallbackMemoryBudget when that is unknown.
uint64_t defaultMemoryBudget();

/// A size as users write it: bytes, or a number with K, M, G or T (powers of 1024, an optional
/// trailing B or iB, any case; "1.5G" allowed), or a percentage of usableMemory() ("50%").
/// Nothing for anything else, zero included.
std::optional<uint64_t> parseMemorySize(std::string_view text);

/// A byte count for people: "512 MB", "4.0 GB" (powers of 1024, one decimal from GB on).
std::string memorySizeText(uint64_t bytes);

/// What one file costs at the peak of its analysis, in bytes.
struct MemoryNeed {
    /// With the buffers a worker keeps for the next file of the same size and the colour
    /// channels copied once for content resolution: the fast form.
    uint64_t kept = 0;
    /// With every large buffer freed as soon as its measure is done and content resolution
    /// reading the picture in place: the least the file can be analysed in.
    uint64_t least = 0;
};

/// The need of a width x height picture read from a file of `fileBytes` bytes (read whole
/// before it is decoded) with the measures of `selection`; the decoder takes
/// `decoderBytesPerPixel` beside the bitmap while it decodes (a library's own planes; a
/// metafile's drawing, which is copied).
MemoryNeed memoryNeed(int64_t width, int64_t height, uint64_t fileBytes,
                      const PropertySelection& selection, uint64_t decoderBytesPerPixel = 0);

} // namespace analysis
