// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/file_property.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace analysis {

namespace {
// FileTime counts 100-nanosecond ticks, so one second is ten million ticks.
constexpr int64_t kTicksPerSecond = 10'000'000;
} // namespace

FileTime fileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    // Shifts the seconds to the 1601 epoch before scaling, so Unix time 0 gives 11644473600 ×
    // 10,000,000 ticks. Integer division drops any nanoseconds below a whole tick, so 150 ns adds
    // 1 tick.
    return (seconds + kFileTimeEpochOffsetSeconds) * kTicksPerSecond + nanoseconds / 100;
}

int64_t unixSecondsFromFileTime(FileTime time)
{
    // Integer division truncates toward zero. For a time before 1601 with a remainder, the next
    // step lowers the quotient by one to round toward minus infinity. For example, -1 tick gives 0
    // here, then -1.
    int64_t seconds = time / kTicksPerSecond;
    if (time % kTicksPerSecond < 0)
        --seconds;
    // Moves the seconds from the 1601 epoch back to the 1970 epoch.
    return seconds - kFileTimeEpochOffsetSeconds;
}

FileTime currentFileTime()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // duration_cast truncates the clock's count to whole seconds, so the sub-second part never
    // reaches the result.
    return fileTimeFromUnix(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

void markFailedFullMode(sFileProperty& record)
{
    // Every measured field gets its not-available value, so a failed file sorts above real values.
    // Path, time, size, failure reason and warnings are left for the caller.
    record.failed = 1;
    record.width = record.height = record.pixelCount = kNotAvailableInt;
    record.contentResolution = kNotAvailableInt;
    record.dpiX = record.dpiY = kNotAvailableDpi;
    record.frameLeft = record.frameTop = record.frameRight = record.frameBottom = kNotAvailableInt;
    record.compression = record.coarseness = record.sharpness = kNotAvailableDouble;
    record.noise = record.contrast = kNotAvailableDouble;
    record.minLuminance = record.maxLuminance = kNotAvailableInt;
    record.brightness = record.shadows = record.highlights = kNotAvailableDouble;
    record.colourBalance = record.saturation = kNotAvailableDouble;
    record.colourCount = kNotAvailableInt;
}

void markFailedHeaderOnly(sFileProperty& record)
{
    // Header-only failures use zeros, not the not-available values. Every other field stays as it
    // was.
    record.failed = 1;
    record.width = record.height = record.pixelCount = 0;
    record.compression = 0.0;
}

namespace {

/// True when row i of `rows` is the one for enumerator i.
template <typename Row, typename Enum, size_t N>
constexpr bool inEnumOrder(const Row (&rows)[N], Enum Row::*key)
{
    // Compares each row's key with its index, so for every row i the key must equal enumerator i.
    // Being constexpr, it can run inside a static_assert.
    for (size_t i = 0; i < N; ++i)
        if (size_t(rows[i].*key) != i)
            return false;
    return true;
}

using P = Property;
// One row per Property. Lookups below index it directly by the enumerator's value.
constexpr PropertyInfo kProperties[] = {
    {P::PixelCount, "Pixelanzahl", "pixels",
     "Anzahl der Pixel für beide Dimensionen und insgesamt."},
    {P::ContentResolution, "Auflösung", "resolution", "... bezogen auf den BildINHALT."},
    {P::Dpi, "DPI", "dpi", nullptr},
    {P::Frame, "Rahmen", "frame", nullptr},
    {P::Compression, "Kompression", "compression", "... der vorliegenden Datei."},
    {P::Coarseness, "Grobheit", "coarseness", "... der im Bild vorkommenden Strukturen."},
    {P::Sharpness, "Schärfe", "sharpness", nullptr},
    {P::Noise, "Rauschen", "noise", nullptr},
    {P::Contrast, "Kontrast", "contrast", nullptr},
    {P::Brightness, "Helligkeit", "brightness", nullptr},
    {P::Exposure, "Überstrahlung", "exposure", "... oder Versunken im Schatten."},
    {P::ColourBalance, "Ausgewogen", "balance", "Ausgewogenheit vs. Farbstichigkeit."},
    {P::Saturation, "Sättigung", "saturation", nullptr},
    {P::ColourCount, "Farbanzahl", "colours", ".. der VERWENDETEN Farben."},
};
// These two checks fail the build when a row is missing or out of order, which keeps the direct
// indexing in propertyLabel correct.
static_assert(std::size(kProperties) == kPropertyCount, "one row per property");
static_assert(inEnumOrder(kProperties, &PropertyInfo::property), "rows in Property order");

using T = FileType;
// The endings of the camera raw formats libraw reads, by maker: Canon, Nikon, Sony, Fujifilm,
// Olympus, Panasonic and Leica, Adobe's DNG, Pentax, Samsung, Minolta, Sigma, Hasselblad,
// Epson, Kodak, Leaf and Mamiya, Phase One.
constexpr const char* kRawExtensions = "cr2 cr3 crw nef nrw arw srf sr2 raf orf rw2 rwl dng pef "
                                       "srw mrw x3f 3fr erf kdc dcr mos mef iiq";
// The extensions are the spellings writers use for each type: JFIF files named .jfif, TIFF
// named .tiff, SGI's .rgb and .bw, Deluxe Paint's .lbm, netpbm's .pbm and .pnm (the PNM decoder
// reads every netpbm variant).
constexpr FileTypeInfo kFileTypes[] = {
    {T::Jpg, "JPG", "jpg", nullptr, "jpg jpeg jpe jfif", nullptr},
    {T::Bmp, "BMP", "bmp", nullptr, "bmp dib", nullptr},
    {T::Gif, "GIF", "gif", nullptr, "gif", nullptr},
    {T::Iff, "IFF", "iff", nullptr, "iff lbm ilbm", nullptr},
    {T::Tif, "TIF", "tif", nullptr, "tif tiff", nullptr},
    {T::Pcx, "PCX", "pcx", nullptr, "pcx", nullptr},
    {T::Pgm, "PGM", "pgm", nullptr, "pgm pbm pnm", nullptr},
    {T::Pct, "PCT", "pct", nullptr, "pct pict pic", nullptr},
    {T::Png, "PNG", "png", nullptr, "png", nullptr},
    {T::Ppm, "PPM", "ppm", nullptr, "ppm pnm", nullptr},
    {T::Psd, "PSD", "psd", nullptr, "psd", nullptr},
    {T::Sgi, "SGI", "sgi", nullptr, "sgi rgb rgba bw", nullptr},
    {T::Tga, "TGA", "tga", nullptr, "tga", nullptr},
    {T::Wmf, "W/EMF", "wmf", "emf", "wmf", "emf"},
    {T::Heic, "Weitere", "heic", "heif", "heic heif", "heif", "modern"},
    {T::Avif, "Weitere", "avif", nullptr, "avif", nullptr, "modern"},
    {T::Webp, "Weitere", "webp", nullptr, "webp", nullptr, "modern"},
    {T::Jxl, "Weitere", "jxl", nullptr, "jxl", nullptr, "modern"},
    {T::Raw, "Weitere", "raw", nullptr, kRawExtensions, nullptr, "modern"},
};
// Same guard as for the property table: the count and the FileType order are checked when
// compiling.
static_assert(std::size(kFileTypes) == kFileTypeCount, "one row per file type");
static_assert(inEnumOrder(kFileTypes, &FileTypeInfo::type), "rows in FileType order");

} // namespace

std::span<const PropertyInfo> allProperties()
{
    // The span views a static array, so it stays valid for the whole program.
    return kProperties;
}

const char* propertyLabel(Property property)
{
    // This is only a valid lookup because of the enum-order assertion above. A value outside the
    // enumeration would read past the table.
    return kProperties[size_t(property)].label;
}

bool PropertySelection::any() const
{
    // An empty selection, with all flags false, gives false.
    return std::any_of(flags.begin(), flags.end(), [](bool f) { return f; });
}

PropertySelection PropertySelection::all()
{
    PropertySelection selection;
    // Fills all fourteen flags, pixel-needing ones included.
    selection.flags.fill(true);
    return selection;
}

bool PropertySelection::needsPixels() const
{
    // Pixel count and compression can be filled from the header's dimensions and the file size.
    // Any other selected property forces a decode. With nothing selected, the result is false.
    for (size_t i = 0; i < kPropertyCount; ++i) {
        const auto p = Property(i);
        if (flags[i] && p != Property::PixelCount && p != Property::Compression)
            return true;
    }
    return false;
}

std::span<const FileTypeInfo> allFileTypes()
{
    return kFileTypes;
}

const char* fileTypeLabel(FileType type)
{
    // Indexed by enumerator, which the order assertion on kFileTypes makes valid. Types sharing a
    // check box return the same label.
    return kFileTypes[size_t(type)].label;
}

bool FileTypeSelection::anyType() const
{
    // False when no type is selected, even if subdirectories is set.
    return std::any_of(types.begin(), types.end(), [](bool f) { return f; });
}

} // namespace analysis
