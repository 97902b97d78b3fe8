// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

/// The pseudo-path that stands for the clipboard wherever a source or a path is expected. Its
/// last four characters match no file-type ending.
inline constexpr std::string_view clipboardName = ">>>>>>>>>>>>> CLIPBOARD <<<<<<<<<<<<<";

/// Not-available values written for a file that could not be read.
inline constexpr double kNotAvailableDouble = 1.7e308;
inline constexpr int32_t kNotAvailableInt = -1; ///< all bits set; sorts above every real value
inline constexpr int16_t kNotAvailableDpi = 32767;

/// A time stamp as a 64-bit count of 100-nanosecond intervals since 1 January 1601, UTC.
/// Integers keep the ordering exact and make sorting by date a plain comparison.
using FileTime = int64_t;

/// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kFileTimeEpochOffsetSeconds = 11644473600;

/// The FileTime of a POSIX time (seconds and nanoseconds since 1970, UTC).
FileTime fileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
/// Whole POSIX seconds of a FileTime, rounded toward minus infinity.
int64_t unixSecondsFromFileTime(FileTime time);
/// The current time, whole seconds.
FileTime currentFileTime();

/// Why a file could not be read. The front ends word it in their own language.
enum class FailureKind : uint8_t {
    None,               ///< the file was read
    UnsupportedType,    ///< no decoder recognises the content
    UnsupportedVariant, ///< a valid variant of its format that is not decoded
    Damaged,            ///< a field or a compressed stream holds an impossible value
    Truncated,          ///< the data ends before what the header promises
    TooLarge,           ///< dimensions or working memory beyond the decode limits
    Unreadable,         ///< the file exists but cannot be opened or read
    Vanished,           ///< the file is no longer there
    OutOfMemory,        ///< an allocation failed while the file was analysed
    NoClipboardPicture, ///< the clipboard held no picture
    Internal,           ///< a library or an encoder reported an error of its own
};

/// The reason a record failed: its kind and the decoder's or the system's own words (English,
/// possibly empty).
struct FailureReason {
    FailureKind kind = FailureKind::None;
    std::string message;
};

/// Everything a run learns about one file. Measured fields of properties that were not
/// selected keep whatever they held and carry no meaning.
struct sFileProperty {
    std::string path;           ///< file path as raw bytes (the system's names need not be UTF-8)
    FileTime lastWriteTime = 0; ///< last modification, UTC
    uint64_t fileSize = 0;      ///< size in bytes; 0 for the clipboard
    uint8_t failed = 0;         ///< 1 when decoding or reading the header failed
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelCount = 0;        ///< width x height as a wrapping 32-bit product
    int32_t contentResolution = 0; ///< per cent, 1 to 100; 0 when the measure gave up
    int16_t dpiX = 0;              ///< low 16 bits of the bitmap's horizontal resolution
    int16_t dpiY = 0;
    int32_t frameLeft = 0; ///< border widths in pixels
    int32_t frameTop = 0;
    int32_t frameRight = 0;
    int32_t frameBottom = 0;
    double compression = 0; ///< pixels per byte of the file
    double coarseness = 0;  ///< pixels per byte of a quality-90 JPEG encoding
    double sharpness = 0;   ///< sharpness measure x 200
    double noise = 0;       ///< per cent of isolated pixels
    double contrast = 0;
    int32_t minLuminance = 0; ///< 0 to 255
    int32_t maxLuminance = 0; ///< 0 to 255
    double brightness = 0;
    double shadows = 0;    ///< per cent of sunken area
    double highlights = 0; ///< per cent of burnt-out area
    double colourBalance = 0;
    double saturation = 0;
    int32_t colourCount = 0;
    FailureReason failure; ///< why the file failed; kind None while failed is 0
    std::vector<std::string>
        warnings; ///< what was noticed without failing the file ("truncated", ...)
};

/// The records of one run, in enumeration order.
using FileList = std::vector<sFileProperty>;

/// Marks a record whose decoding failed: failed = 1 and every measured field not available.
void markFailedFullMode(sFileProperty& record);
/// Marks a record whose header could not be read: failed = 1, the dimensions and the
/// compression 0; nothing else is touched.
void markFailedHeaderOnly(sFileProperty& record);

/// The fourteen selectable properties, in the order in which they are offered and computed.
enum class Property {
    PixelCount,        ///< "Pixelanzahl"
    ContentResolution, ///< "Auflösung"
    Dpi,               ///< "DPI"
    Frame,             ///< "Rahmen"
    Compression,       ///< "Kompression"
    Coarseness,        ///< "Grobheit"
    Sharpness,         ///< "Schärfe"
    Noise,             ///< "Rauschen"
    Contrast,          ///< "Kontrast"
    Brightness,        ///< "Helligkeit"
    Exposure,          ///< "Überstrahlung"
    ColourBalance,     ///< "Ausgewogen"
    Saturation,        ///< "Sättigung"
    ColourCount,       ///< "Farbanzahl"
};
inline constexpr size_t kPropertyCount = 14;

/// How the front ends name a property: one row per property, in Property order. The result
/// columns that show a property are described in results/result_table.h.
struct PropertyInfo {
    Property property;
    const char* label;   ///< German label of the desktop program's button (UTF-8)
    const char* name;    ///< English name on the command line
    const char* tooltip; ///< the button's tooltip (UTF-8), or nullptr for none
};

/// Every property in the order in which it is offered and computed.
std::span<const PropertyInfo> allProperties();

/// The German label of a property as the desktop program shows it (UTF-8).
const char* propertyLabel(Property property);

/// Which properties a run determines.
struct PropertySelection {
    std::array<bool, kPropertyCount> flags {};

    bool has(Property p) const { return flags[size_t(p)]; }
    void set(Property p, bool on = true) { flags[size_t(p)] = on; }
    bool any() const;
    static PropertySelection all();
    /// True when some selected property needs the decoded pixels; otherwise the run reads only
    /// the headers (pixel count and compression come from dimensions and file size).
    bool needsPixels() const;
};

/// The file types, in the order their endings are listed: the fourteen of the desktop
/// program's first buttons, then the five that its button "Weitere" covers together.
enum class FileType {
    Jpg,
    Bmp,
    Gif,
    Iff,
    Tif,
    Pcx,
    Pgm,
    Pct,
    Png,
    Ppm,
    Psd,
    Sgi,
    Tga,
    Wmf,
    Heic, ///< HEIC and HEIF
    Avif,
    Webp,
    Jxl, ///< JPEG XL
    Raw, ///< camera raw files
};
inline constexpr size_t kFileTypeCount = 19;

/// How the front ends name a file type: one row per type, in FileType order.
struct FileTypeInfo {
    FileType type;
    /// the desktop program's check box ("JPG", ..., "W/EMF", "Weitere"); types that share a
    /// box share its label
    const char* label;
    const char* name;  ///< short name on the command line ("jpg", ..., "wmf")
    const char* alias; ///< a further command-line name ("emf" for W/EMF), or nullptr
    /// Every common name extension of the type named by `name`, lower case, blank-separated
    /// ("jpg jpeg jpe jfif"): what a command-line folder walk finds unless told to keep the
    /// desktop program's endings.
    const char* extensions;
    const char* aliasExtensions; ///< the same for the alias, or nullptr
    /// A command-line name for every type of the group ("modern"), or nullptr.
    const char* group = nullptr;
};

/// Every file type in the order in which the types are listed.
std::span<const FileTypeInfo> allFileTypes();

/// The label of a file type as the desktop program shows it ("JPG", ..., "W/EMF", "Weitere").
const char* fileTypeLabel(FileType type);

/// Which files a directory source yields.
struct FileTypeSelection {
    bool subdirectories = false; ///< "mit Unterverz."
    std::array<bool, kFileTypeCount> types {};

    bool has(FileType t) const { return types[size_t(t)]; }
    void set(FileType t, bool on = true) { types[size_t(t)] = on; }
    bool anyType() const;
};

} // namespace analysis
