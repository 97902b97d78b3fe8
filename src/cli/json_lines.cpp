// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_lines.h"

#include "analysis/path_text.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace cli {

namespace {

using analysis::Property;

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (uint8_t(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(uint8_t(c)));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string isoTime(analysis::FileTime time)
{
    const std::time_t seconds = std::time_t(analysis::unixSecondsFromFileTime(time));
    std::tm utc {};
    if (!gmtime_r(&seconds, &utc))
        return "null";
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof buffer, "\"%Y-%m-%dT%H:%M:%SZ\"", &utc);
    return length ? std::string(buffer, length) : "null";
}

class ObjectWriter {
public:
    void raw(const char* name, const std::string& value)
    {
        m_text += m_text.empty() ? "{" : ",";
        m_text += quoted(name) + ":" + value;
    }
    void number(const char* name, double value)
    {
        if (!std::isfinite(value)) {
            raw(name, "null");
            return;
        }
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        raw(name, buffer);
    }
    void number(const char* name, int32_t value) { raw(name, std::to_string(uint32_t(value))); }
    void number(const char* name, int16_t value) { raw(name, std::to_string(value)); }
    std::string finish() { return m_text + "}"; }

private:
    std::string m_text;
};

} // namespace

std::string jsonLine(const analysis::sFileProperty& r, const analysis::PropertySelection& s)
{
    ObjectWriter out;
    out.raw("path", quoted(analysis::displayPath(r.path)));
    out.raw("lastWriteTime", isoTime(r.lastWriteTime));
    out.raw("fileSize", std::to_string(r.fileSize));
    out.raw("failed", r.failed ? "true" : "false");
    if (r.failed)
        return out.finish();
    const bool headerOnly = analysis::analysisMode(s) == analysis::AnalysisMode::HeaderOnly;
    if (headerOnly || s.has(Property::PixelCount)) {
        out.number("width", r.width);
        out.number("height", r.height);
        out.number("pixelCount", r.pixelCount);
    }
    if (s.has(Property::ContentResolution))
        out.number("contentResolution", r.contentResolution);
    if (s.has(Property::Dpi)) {
        out.number("dpiX", r.dpiX);
        out.number("dpiY", r.dpiY);
    }
    if (s.has(Property::Frame)) {
        out.number("frameLeft", r.frameLeft);
        out.number("frameTop", r.frameTop);
        out.number("frameRight", r.frameRight);
        out.number("frameBottom", r.frameBottom);
    }
    if (s.has(Property::Compression))
        out.number("compression", r.compression);
    if (s.has(Property::Coarseness))
        out.number("coarseness", r.coarseness);
    if (s.has(Property::Sharpness))
        out.number("sharpness", r.sharpness);
    if (s.has(Property::Noise))
        out.number("noise", r.noise);
    if (s.has(Property::Contrast)) {
        out.number("contrast", r.contrast);
        out.number("minLuminance", r.minLuminance);
        out.number("maxLuminance", r.maxLuminance);
    }
    if (s.has(Property::Brightness))
        out.number("brightness", r.brightness);
    if (s.has(Property::Exposure)) {
        out.number("shadows", r.shadows);
        out.number("highlights", r.highlights);
    }
    if (s.has(Property::ColourBalance))
        out.number("colourBalance", r.colourBalance);
    if (s.has(Property::Saturation))
        out.number("saturation", r.saturation);
    if (s.has(Property::ColourCount))
        out.number("colourCount", r.colourCount);
    return out.finish();
}

} // namespace cli
