// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/file_property.h"

#include <algorithm>
#include <chrono>

namespace analysis {

namespace {
constexpr int64_t kTicksPerSecond = 10'000'000;
} // namespace

FileTime fileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    return (seconds + kFileTimeEpochOffsetSeconds) * kTicksPerSecond + nanoseconds / 100;
}

int64_t unixSecondsFromFileTime(FileTime time)
{
    int64_t seconds = time / kTicksPerSecond;
    if (time % kTicksPerSecond < 0)
        --seconds;
    return seconds - kFileTimeEpochOffsetSeconds;
}

FileTime currentFileTime()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return fileTimeFromUnix(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

void markFailedFullMode(sFileProperty& record)
{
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
    record.failed = 1;
    record.width = record.height = record.pixelCount = 0;
    record.compression = 0.0;
}

const char* propertyLabel(Property property)
{
    static constexpr const char* kLabels[kPropertyCount] = {
        "Pixelanzahl", "Auflösung", "DPI",        "Rahmen",     "Kompression",
        "Grobheit",    "Schärfe",   "Rauschen",   "Kontrast",   "Helligkeit",
        "Überstrahlung", "Ausgewogen", "Sättigung", "Farbanzahl",
    };
    return kLabels[size_t(property)];
}

bool PropertySelection::any() const
{
    return std::any_of(flags.begin(), flags.end(), [](bool f) { return f; });
}

PropertySelection PropertySelection::all()
{
    PropertySelection selection;
    selection.flags.fill(true);
    return selection;
}

bool PropertySelection::needsPixels() const
{
    for (size_t i = 0; i < kPropertyCount; ++i) {
        const auto p = Property(i);
        if (flags[i] && p != Property::PixelCount && p != Property::Compression)
            return true;
    }
    return false;
}

const char* fileTypeLabel(FileType type)
{
    static constexpr const char* kLabels[kFileTypeCount] = {
        "JPG", "BMP", "GIF", "IFF", "TIF", "PCX", "PGM",
        "PCT", "PNG", "PPM", "PSD", "SGI", "TGA", "W/EMF",
    };
    return kLabels[size_t(type)];
}

bool FileTypeSelection::anyType() const
{
    return std::any_of(types.begin(), types.end(), [](bool f) { return f; });
}

} // namespace analysis
