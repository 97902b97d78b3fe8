// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_lines.h"

#include "analysis/path_text.h"
#include "cli/failure_text.h"
#include "results/result_table.h"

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

/// Raw path bytes, losslessly: printable ASCII but '%' as it is, every other byte as %HH.
std::string percentEncoded(std::string_view raw)
{
    std::string out;
    for (const char c : raw) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only bytes 0x21 to 0x7E other than '%' stay as they are. Space, '%' and all other bytes
        // become upper-case %HH, so "a b%" gives "a%20b%25", and percentDecoded in the list reader
        // restores the bytes. The four-byte buffer holds the three characters plus the NUL.
        if (u > 0x20 && u < 0x7F && c != '%') {
            out += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", unsigned(u));
            out += escape;
        }
    }
    return out;
}

// Returns either a quoted UTC timestamp or the bare word null, ready for raw() to place as it is.
std::string isoTime(analysis::FileTime time)
{
    // A file whose status could not be read has no time at all.
    if (time == 0)
        return "null";
    const std::time_t seconds = std::time_t(analysis::unixSecondsFromFileTime(time));
    std::tm utc {};
    if (!gmtime_r(&seconds, &utc))
        return "null";
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof buffer, "\"%Y-%m-%dT%H:%M:%SZ\"", &utc);
    // strftime returns 0 when the result does not fit, and that case is written as null.
    return length ? std::string(buffer, length) : "null";
}

// Builds one JSON object member by member: the first member opens the brace, each later one is
// preceded by a comma, and finish closes it. Values given to raw must already be JSON text.
class ObjectWriter {
public:
    void raw(const char* name, const std::string& value)
    {
        m_text += m_text.empty() ? "{" : ",";
        m_text += quoted(name) + ":" + value;
    }
    void number(const char* name, double value)
    {
        // JSON has no literal for NaN or infinity.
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

/// One member: the column's field name and its value as the field's type is written. A value
/// the table leaves blank (no stored resolution, a measure that gave none) is null.
void writeField(ObjectWriter& out, const results::ColumnSpec& column,
                const analysis::sFileProperty& r)
{
    using Type = results::RecordField::Type;
    const results::RecordField& field = column.value;
    // Only Count and Word columns with the BlankWhenZero format turn a zero into null; every other
    // type and format is written as its value.
    if (column.cell == results::CellFormat::BlankWhenZero
        && ((field.type() == Type::Count && field.count(r) == 0)
            || (field.type() == Type::Word && field.word(r) == 0))) {
        out.raw(column.field, "null");
        return;
    }
    switch (field.type()) {
    case Type::Path: out.raw(column.field, quoted(analysis::displayPath(field.path(r)))); break;
    case Type::Time: out.raw(column.field, isoTime(field.time(r))); break;
    case Type::Size: out.raw(column.field, std::to_string(field.size(r))); break;
    case Type::Count: out.number(column.field, field.count(r)); break;
    case Type::Word: out.number(column.field, field.word(r)); break;
    case Type::Real: out.number(column.field, field.real(r)); break;
    }
}

} // namespace

std::string jsonLine(const analysis::sFileProperty& r, const analysis::PropertySelection& s)
{
    ObjectWriter out;
    const auto columns = results::columnsInJsonOrder();
    for (const results::ColumnSpec* column : columns) {
        // In the first pass only columns without a property group are written, in JSON order.
        // Grouped columns follow the failure members, in the second pass.
        if (column->group)
            continue;
        writeField(out, *column, r);
        // pathBytes follows the name column only when the readable form differs from the raw
        // bytes, so a plain UTF-8 name is written once.
        if (column->id == results::kColumnName && analysis::displayPath(r.path) != r.path)
            out.raw("pathBytes", quoted(percentEncoded(r.path)));
    }
    // failed is written for every record, so finish never closes an empty object.
    out.raw("failed", r.failed ? "true" : "false");
    if (r.failed) {
        out.raw("error", std::string("{\"kind\":") + quoted(failureKindName(r.failure.kind))
                             + ",\"message\":" + quoted(r.failure.message) + "}");
    }
    if (!r.warnings.empty()) {
        std::string list = "[";
        for (const std::string& warning : r.warnings)
            list += (list.size() > 1 ? "," : "") + quoted(warning);
        out.raw("warnings", list + "]");
    }
    // A failed record ends here, before any grouped field is written.
    if (r.failed)
        return out.finish();
    // Header-only runs always report the dimensions they read.
    const bool headerOnly = analysis::analysisMode(s) == analysis::AnalysisMode::HeaderOnly;
    // In the second pass a grouped column is written when its property is in the selection, or
    // when it belongs to the PixelCount group and the run is header-only.
    for (const results::ColumnSpec* column : columns)
        if (column->group
            && (s.has(*column->group) || (headerOnly && *column->group == Property::PixelCount)))
            writeField(out, *column, r);
    return out.finish();
}

} // namespace cli
