// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/jpeg_header.h"

#include "imaging/image_source.h"

#include <csetjmp>
#include <cstdio>
#include <unistd.h>

#include <jpeglib.h>

namespace measures {

/// One decompressor with its error manager and the file being read. Everything a header read
/// needs lives here, so readers on different threads never share state.
struct JpegHeaderReader {
    jpeg_error_mgr errors;
    char message[JMSG_LENGTH_MAX] = {};
    std::jmp_buf jump;
    jpeg_decompress_struct cinfo;
    std::FILE* file = nullptr;
};

namespace {

// Keeps the library's message for the caller, then returns control to readJpegSize; it never
// returns into the library.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo)
{
    auto* reader = static_cast<JpegHeaderReader*>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, reader->message);
    std::longjmp(reader->jump, 1);
}

// Warnings and trace messages go nowhere: a header that could be read is a header.
void jpegIgnoreMessage(j_common_ptr, int)
{
}

// A FIFO or a device in place of the file cannot hold the run: only a regular file is read.
std::FILE* openRegularStream(const char* path)
{
    std::string ignored;
    const int fd = imaging::openRegularFile(path, ignored);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

// The library calls and the jump target of one header read; no object with a destructor lives
// in this frame, so the jump skips nothing.
bool readSize(JpegHeaderReader& reader, const char* path, int32_t& width, int32_t& height)
{
    reader.message[0] = '\0';
    reader.file = openRegularStream(path);
    if (!reader.file) {
        std::snprintf(reader.message, sizeof reader.message, "can't open file");
        return false;
    }
    if (setjmp(reader.jump)) {
        jpeg_abort_decompress(&reader.cinfo);
        std::fclose(reader.file);
        reader.file = nullptr;
        return false;
    }
    jpeg_stdio_src(&reader.cinfo, reader.file);
    jpeg_read_header(&reader.cinfo, TRUE);
    width = static_cast<int32_t>(reader.cinfo.image_width);
    height = static_cast<int32_t>(reader.cinfo.image_height);
    jpeg_abort_decompress(&reader.cinfo);
    std::fclose(reader.file);
    reader.file = nullptr;
    return true;
}

// Creation fails only when the library runs out of memory; the jump target catches that too.
bool createDecompressor(JpegHeaderReader& reader)
{
    if (setjmp(reader.jump))
        return false;
    jpeg_create_decompress(&reader.cinfo);
    return true;
}

} // namespace

JpegHeaderReader* openJpegReader()
{
    auto* reader = new JpegHeaderReader();
    reader->cinfo.err = jpeg_std_error(&reader->errors);
    reader->errors.error_exit = jpegErrorExit;
    reader->errors.emit_message = jpegIgnoreMessage;
    reader->cinfo.client_data = reader;
    if (!createDecompressor(*reader)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

bool readJpegSize(JpegHeaderReader& reader, const std::string& path, int32_t& width,
                  int32_t& height, std::string& error)
{
    if (readSize(reader, path.c_str(), width, height))
        return true;
    error = reader.message;
    return false;
}

void closeJpegReader(JpegHeaderReader* reader)
{
    if (!reader)
        return;
    jpeg_destroy_decompress(&reader->cinfo);
    delete reader;
}

} // namespace measures
