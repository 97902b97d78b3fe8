// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG XL decoding through libjxl. The first frame (an animation's first composed frame) comes
// out as 8-bit RGB(A) in the colour space the file declares; libjxl reduces deeper samples and
// HDR content to 8 bits itself, rounding value x 255 to nearest. The orientation in the header
// is not applied, as for JPEG, and an embedded colour profile is not applied either. All of the
// library's memory goes through an allocator that counts it against the decode limits.
#include "imaging/codecs/jxl/jxl_codec.h"

#include "imaging/codecs/common/rgba_rows.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jxl/decode.h>

namespace imaging::jxl {

namespace {

constexpr const char* kWhat = "JPEG XL";

/// A flat picture codes in next to nothing (a modular group of 256 x 256 pixels costs a few
/// bits); the bound admits that many pixels per byte and still refuses a file of a hundred
/// bytes that claims a billion pixels.
constexpr uint64_t kMaxPixelsPerByte = 1 << 18;

/// The library's allocations, counted so that a stream that makes it allocate beyond the limit
/// fails (the library sees a null pointer and reports an error) instead of exhausting memory.
struct Budget {
    uint64_t limit;
    uint64_t used = 0;
    bool exceeded = false;
};

constexpr size_t kHeaderBytes = 16; // keeps the alignment malloc gives

void* budgetAlloc(void* opaque, size_t size)
{
    auto* budget = static_cast<Budget*>(opaque);
    if (size > budget->limit - std::min(budget->used, budget->limit)) {
        budget->exceeded = true;
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(size + kHeaderBytes));
    if (!block)
        return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    budget->used += size;
    return block + kHeaderBytes;
}

void budgetFree(void* opaque, void* address)
{
    if (!address)
        return;
    auto* block = static_cast<uint8_t*>(address) - kHeaderBytes;
    static_cast<Budget*>(opaque)->used -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
using Decoder = std::unique_ptr<JxlDecoder, DecoderDeleter>;

/// Owns the budget the decoder's memory manager points at; destroyed after the decoder.
struct Session {
    Budget budget;
    JxlMemoryManager manager {};
    Decoder decoder;

    Session(const DecodeLimits& limits, int events) : budget {uint64_t(limits.maxAllocBytes)}
    {
        manager.opaque = &budget;
        manager.alloc = budgetAlloc;
        manager.free = budgetFree;
        decoder.reset(JxlDecoderCreate(&manager));
        if (!decoder)
            throw PLTextException(PLErrorCode::NoMemory, "JPEG XL: cannot create the decoder");
        if (JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS
            || JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS)
            throw PLTextException(PLErrorCode::Internal, "JPEG XL: cannot set up the decoder");
    }

    [[noreturn]] void fail(const char* stage) const
    {
        if (budget.exceeded)
            throw PLTextException(PLErrorCode::TooLarge,
                                  std::string(kWhat) + ": " + stage
                                      + ": the decoder needs more memory than the limit of "
                                      + std::to_string(budget.limit) + " bytes");
        throw PLTextException(PLErrorCode::Corrupt,
                              std::string(kWhat) + ": " + stage + ": libjxl reports an error");
    }
};

[[noreturn]] void truncated(const char* stage)
{
    throw PLTextException(PLErrorCode::Truncated,
                          std::string(kWhat) + ": " + stage + ": the file ends early");
}

/// Checks the basic information against the limits and returns the size.
ImageInfo checkedInfo(const Session& session, const DecodeLimits& limits, JxlBasicInfo& basic)
{
    if (JxlDecoderGetBasicInfo(session.decoder.get(), &basic) != JXL_DEC_SUCCESS)
        session.fail("header");
    limits.checkDimensions(basic.xsize, basic.ysize, kWhat);
    // The library works on frames of floats, three or four channels, beside its output.
    return ImageInfo {int32_t(basic.xsize), int32_t(basic.ysize), 0, 0, 16 + 4};
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    const JxlSignature signature = JxlSignatureCheck(head.data(), head.size());
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    if (!sniff(source.prefix(16)))
        throw PLTextException(PLErrorCode::NotThisFormat, "JPEG XL: no JPEG XL signature");
    // The size sits in the first bytes of the codestream, but a container may put metadata
    // boxes (Exif, XMP) before it: read growing prefixes until the decoder has what it needs.
    const uint64_t total = std::min<uint64_t>(source.size(), uint64_t(limits.maxFileBytes));
    for (uint64_t length = 4096;; length *= 16) {
        const std::vector<uint8_t> head = source.prefix(size_t(std::min(length, total)));
        Session session(limits, JXL_DEC_BASIC_INFO);
        JxlDecoderSetInput(session.decoder.get(), head.data(), head.size());
        if (head.size() == total)
            JxlDecoderCloseInput(session.decoder.get());
        const JxlDecoderStatus status = JxlDecoderProcessInput(session.decoder.get());
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo basic;
            return checkedInfo(session, limits, basic);
        }
        if (status != JXL_DEC_NEED_MORE_INPUT)
            session.fail("header");
        if (head.size() == total)
            truncated("header");
    }
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    if (!sniff(file))
        throw PLTextException(PLErrorCode::NotThisFormat, "JPEG XL: no JPEG XL signature");
    Session session(limits, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoder* decoder = session.decoder.get();
    // The input is closed only when the decoder asks for more: a stream that then fails ended
    // too early, while one that fails before has damage of its own. (A closed input turns
    // every shortage into a plain error.)
    JxlDecoderSetInput(decoder, file.data(), file.size());
    bool inputEnded = false;

    JxlBasicInfo basic {};
    ImageInfo info;
    JxlPixelFormat format {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<uint8_t> pixels;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_BASIC_INFO) {
            info = checkedInfo(session, limits, basic);
            checkPlausible(uint64_t(info.width) * uint64_t(info.height), file.size(),
                           kMaxPixelsPerByte, kWhat);
            format.num_channels = basic.alpha_bits > 0 ? 4 : 3;
            // Our copy of the library's result and the bitmap.
            limits.checkAlloc(uint64_t(info.width) * uint64_t(info.height) * 4, kWhat);
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            size_t bytes = 0;
            if (JxlDecoderImageOutBufferSize(decoder, &format, &bytes) != JXL_DEC_SUCCESS
                || bytes != size_t(info.width) * size_t(info.height) * format.num_channels)
                session.fail("output buffer");
            pixels.resize(bytes);
            if (JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), pixels.size())
                != JXL_DEC_SUCCESS)
                session.fail("output buffer");
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break; // the first frame is the picture
        } else if (status == JXL_DEC_NEED_MORE_INPUT && !inputEnded) {
            // A last box that runs to the end of the file is only complete once closed.
            inputEnded = true;
            JxlDecoderCloseInput(decoder);
        } else if (status == JXL_DEC_SUCCESS) {
            throw PLTextException(PLErrorCode::Corrupt, "JPEG XL: the file holds no frame");
        } else if (inputEnded && !session.budget.exceeded) {
            truncated("picture");
        } else {
            session.fail("picture");
        }
    }
    try {
        createOutput(out, info.width, info.height, 0, 0, limits, kWhat);
        storeRgb8Rows(pixels.data(), size_t(info.width) * format.num_channels, format.num_channels,
                      out);
    } catch (...) {
        out = PLBmp();
        throw;
    }
}

} // namespace imaging::jxl
