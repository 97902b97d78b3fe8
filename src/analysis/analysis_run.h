// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"
#include "imaging/bitmap.h"
#include "imaging/codecs/jpeg/jpeg_encoder.h"
#include "imaging/mem_sink.h"
#include "imaging/pic_decoder.h"
#include "measures/jpeg_header.h"

#include <cstddef>
#include <string>

namespace analysis {

/// The message shown when the clipboard holds no picture.
inline constexpr const char* kClipboardUnreadableMessage =
    "Clipboard konnte nicht als Bild gelesen werden";
/// The remark that now and then answers a cancel.
inline constexpr const char* kCancelRemark = "Abbrechen?\nGerade jetzt, wo's so schön läuft?";
/// A cancel brings the remark when a draw of 0 to 32767 falls below this (about 1 in 100).
inline constexpr int kCancelRemarkThreshold = 327;
/// The progress text shows at most this many trailing characters of a path.
inline constexpr size_t kStatusPathCharacters = 55;

/// Where the clipboard's picture comes from. The desktop program reads the system clipboard;
/// a front end without one passes nothing and every clipboard record fails.
class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;
    /// Fills `out` with the clipboard's picture; false when the clipboard holds none.
    virtual bool readImage(imaging::PLBmp& out) = 0;
};

/// Random draws of 0 to 32767, so tests can fix what a cancel says.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual int draw() = 0;
};

/// The C library's generator; the front end seeds it once at start.
class StdRandomSource : public RandomSource {
public:
    int draw() override;
};

/// What a front end learns of a run and how it stops it. All calls come from the thread that
/// runs AnalyseFiles, between files or before one; none comes while a file is being measured.
class AnalysisObserver {
public:
    virtual ~AnalysisObserver() = default;
    /// Once before the walk: the number of records to analyse.
    virtual void runStarted(size_t total) { (void)total; }
    /// Before each record, in both modes.
    virtual void fileStarted(size_t index, const sFileProperty& record)
    {
        (void)index;
        (void)record;
    }
    /// The progress window's status text, in full mode only: an empty line, then the path's
    /// readable form cut to its last 55 characters.
    virtual void statusText(const std::string& text) { (void)text; }
    /// After each record, with its final values.
    virtual void fileFinished(size_t index, const sFileProperty& record)
    {
        (void)index;
        (void)record;
    }
    /// Asked after each record; true ends the run there.
    virtual bool cancelRequested() { return false; }
    /// A message the user must acknowledge (an OK box in the desktop program).
    virtual void showMessage(const std::string& text) { (void)text; }
};

/// Full mode decodes every file; header-only mode reads only the dimensions.
enum class AnalysisMode { Full, HeaderOnly };
AnalysisMode analysisMode(const PropertySelection& selection);

/// The status text for a path in full mode.
std::string progressStatusText(const std::string& path);

/// One worker's decoders, encoder, bitmaps, sink and header reader, reused from file to file.
/// Workers share nothing, so several of them can analyse different records at the same time.
class FileAnalyser {
public:
    FileAnalyser(const PropertySelection& selection, ClipboardSource* clipboard);
    ~FileAnalyser();
    FileAnalyser(const FileAnalyser&) = delete;
    FileAnalyser& operator=(const FileAnalyser&) = delete;

    /// Completes `record`: every selected property, or the not-available values of the mode
    /// when the file cannot be read. Any exception of a decoder, a measure or the test encoding
    /// (std::bad_alloc included) fails the file alone. The record is computed on a copy and
    /// assigned at the end, so it is never left half written. Returns false when the record
    /// is the clipboard and the clipboard held no picture.
    bool analyse(sFileProperty& record);

    AnalysisMode mode() const { return m_mode; }

private:
    void analyseFull(sFileProperty& work, bool& clipboardRead);
    void analyseHeaderOnly(sFileProperty& work, bool& clipboardRead);
    void decodeInto(const sFileProperty& work, bool& clipboardRead);
    void measureSelected(sFileProperty& work);
    double coarseness();
    bool readJpegHeader(const std::string& path, int32_t& width, int32_t& height);

    PropertySelection m_selection;
    AnalysisMode m_mode;
    ClipboardSource* m_clipboard;
    imaging::PLAnyPicDecoder m_anyDecoder;
    imaging::PLJPEGDecoder m_jpegDecoder;
    imaging::PLJPEGEncoder m_encoder;
    imaging::PLWinBmp m_bitmap;
    imaging::PLWinBmp m_metafileBitmap;
    imaging::PLMemSink m_sink;
    measures::JpegHeaderReader* m_jpegReader = nullptr;
};

/// How a run ended.
enum class RunOutcome { Completed, Cancelled };

/// Analyses every record of `fileList` in order with the selected properties. A cancel takes
/// effect after the current record: that record stays complete and every later one is removed.
/// `clipboard` may be null when the front end has no clipboard.
RunOutcome AnalyseFiles(FileList& fileList, const PropertySelection& selection,
                        AnalysisObserver& observer, RandomSource& random,
                        ClipboardSource* clipboard = nullptr);

} // namespace analysis
