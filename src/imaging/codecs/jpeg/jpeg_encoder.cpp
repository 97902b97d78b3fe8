// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/jpeg/jpeg_encoder.h"

#include "imaging/codecs/jpeg/jpeg_error_manager.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <csetjmp>
#include <memory>

namespace imaging {

namespace {

using jpeg::ErrorManager;

constexpr size_t kChunk = 16384;
constexpr const char* kOverflowMessage = "Buffer overflow while encoding.\n";

/// Collects the library's output in a buffer and hands it to the sink a chunk at a time. The
/// sink throws when full; libjpeg frames must not see that, so the capacity is checked here and
/// an overflow leaves through the error jump instead.
struct SinkDestination {
    jpeg_destination_mgr pub; // first: libjpeg's pointer to it is a pointer to the whole struct
    PLMemSink* sink;
    JOCTET buffer[kChunk];
};

void flushToSink(j_compress_ptr cinfo, size_t count)
{
    SinkDestination& dest = *reinterpret_cast<SinkDestination*>(cinfo->dest);
    PLMemSink& sink = *dest.sink;
    if (count > sink.capacity() - sink.bytesWritten())
        jpeg::failRun(reinterpret_cast<j_common_ptr>(cinfo), PLErrorCode::BufferOverflow,
                      kOverflowMessage);
    sink.write(dest.buffer, count); // fits, so it cannot throw
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kChunk;
}

void initDestination(j_compress_ptr cinfo)
{
    SinkDestination& dest = *reinterpret_cast<SinkDestination*>(cinfo->dest);
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kChunk;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    flushToSink(cinfo, kChunk);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    flushToSink(cinfo, kChunk - cinfo->dest->free_in_buffer);
}

UINT16 densityOf(int32_t resolution)
{
    return static_cast<UINT16>(std::clamp<int32_t>(resolution, 0, 65535));
}

struct EncodeJob {
    ErrorManager errors;
    jpeg_compress_struct cinfo;
    SinkDestination dest;
    const PLBmp* bmp;
    int quality;
    int smoothing;
};

// Every libjpeg call of the encoder and its jump target live here; nothing in this frame has a
// destructor, so the longjmp from the error exit skips no cleanup.
bool runCompress(EncodeJob& job)
{
    jpeg_compress_struct& cinfo = job.cinfo;
    const PLBmp& bmp = *job.bmp;
    cinfo.err = jpeg::installErrorManager(job.errors);
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    job.dest.pub.init_destination = initDestination;
    job.dest.pub.empty_output_buffer = emptyOutputBuffer;
    job.dest.pub.term_destination = termDestination;
    cinfo.dest = &job.dest.pub;

    cinfo.image_width = static_cast<JDIMENSION>(std::max(bmp.width(), 0));
    cinfo.image_height = static_cast<JDIMENSION>(std::max(bmp.height(), 0));
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.optimize_coding = FALSE;
    cinfo.smoothing_factor = std::clamp(job.smoothing, 0, 100);
    cinfo.density_unit = 1;
    cinfo.X_density = densityOf(bmp.xResolution());
    cinfo.Y_density = densityOf(bmp.yResolution());

    const bool grey = bmp.isSingleChannel();
    if (!grey) {
        // The defaults above are those of RGB input; the library reads our blue, green, red,
        // fourth-byte rows directly with the same colour conversion.
        cinfo.in_color_space = JCS_EXT_BGRX;
        cinfo.input_components = 4;
    }
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPARRAY line = nullptr;
    if (grey)
        line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                          cinfo.image_width * 3, 1);
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto y = static_cast<int32_t>(cinfo.next_scanline);
        const uint8_t* src = bmp.row(y);
        if (grey) {
            for (JDIMENSION x = 0; x < cinfo.image_width; ++x)
                line[0][3 * x] = line[0][3 * x + 1] = line[0][3 * x + 2] = src[x];
            jpeg_write_scanlines(&cinfo, line, 1);
        } else {
            JSAMPROW row = const_cast<JSAMPROW>(src);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

void PLJPEGEncoder::makeFileFromBmp(const PLBmp& bmp, PLMemSink& sink) const
{
    if (!sink.isOpen())
        throw PLTextException(PLErrorCode::Internal, "JPEG encoder: the sink is not open");
    auto job = std::make_unique<EncodeJob>();
    job->dest.sink = &sink;
    job->bmp = &bmp;
    job->quality = m_quality;
    job->smoothing = m_smoothing;
    if (!runCompress(*job)) {
        if (job->errors.code == PLErrorCode::BufferOverflow)
            throw PLTextException(PLErrorCode::BufferOverflow, kOverflowMessage);
        throw PLTextException(job->errors.code, job->errors.message);
    }
}

} // namespace imaging
