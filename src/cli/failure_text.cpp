// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/failure_text.h"

#include "analysis/path_text.h"

#include <cstdio>

namespace cli {

using analysis::FailureKind;

// Gives the lower-case name of each failure kind. The switch lists every enumerator and has no
// default; the return after it answers "internal" for a value outside them.
const char* failureKindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::None: return "none";
    case FailureKind::UnsupportedType: return "unsupported_type";
    case FailureKind::UnsupportedVariant: return "unsupported_variant";
    case FailureKind::Damaged: return "damaged";
    case FailureKind::Truncated: return "truncated";
    case FailureKind::TooLarge: return "too_large";
    case FailureKind::Unreadable: return "unreadable";
    case FailureKind::Vanished: return "vanished";
    case FailureKind::OutOfMemory: return "out_of_memory";
    case FailureKind::NoClipboardPicture: return "no_clipboard_picture";
    case FailureKind::Internal: return "internal";
    }
    return "internal";
}

// Builds the phrase for the kind, then adds the reason's own message in brackets when there is
// one, so a Truncated reason with an empty message gives just "truncated". None still gets a
// phrase of its own.
std::string failureText(const analysis::FailureReason& reason)
{
    std::string text;
    switch (reason.kind) {
    case FailureKind::None: text = "could not be read"; break;
    case FailureKind::UnsupportedType: text = "not a picture of a supported type"; break;
    case FailureKind::UnsupportedVariant: text = "a variant of its format that is not read"; break;
    case FailureKind::Damaged: text = "damaged"; break;
    case FailureKind::Truncated: text = "truncated"; break;
    case FailureKind::TooLarge: text = "picture too large"; break;
    case FailureKind::Unreadable: text = "cannot be read"; break;
    case FailureKind::Vanished: text = "no longer there"; break;
    case FailureKind::OutOfMemory: text = "out of memory"; break;
    case FailureKind::NoClipboardPicture: text = "the clipboard holds no picture"; break;
    case FailureKind::Internal: text = "internal error"; break;
    }
    if (!reason.message.empty())
        text += " (" + reason.message + ")";
    return text;
}

std::string warningText(const std::string& warning)
{
    // Only the exact warning "truncated" gets the longer wording. Any other warning is passed
    // through after the prefix, so "x" gives "warning: x".
    if (warning == "truncated")
        return "warning: truncated, analysed as far as the data goes";
    return "warning: " + warning;
}

std::string cacheProblemText(const analysis::CacheOpenResult& result, const std::string& path)
{
    using analysis::CacheState;
    std::string text;
    switch (result.state) {
    // A usable cache has nothing to report, so the caller gets an empty string.
    case CacheState::Ready: return {};
    case CacheState::Unusable: text = "cannot be opened"; break;
    case CacheState::Damaged: text = "is damaged or not a results cache"; break;
    case CacheState::Foreign: text = "is not a results cache of this version"; break;
    // Without a location there is no path to name, so this case returns its whole sentence and
    // skips the detail and path below.
    case CacheState::NoLocation:
        return "results cache: neither XDG_CACHE_HOME nor HOME is set; analysing every file";
    }
    if (!result.detail.empty())
        text += " (" + result.detail + ")";
    // Foreign with detail "d" and path /c gives "results cache /c is not a results cache of this
    // version (d); analysing every file without it".
    return "results cache " + terminalPath(path) + " " + text + "; analysing every file without it";
}

std::string terminalPath(std::string_view rawPath)
{
    const std::string readable = analysis::displayPath(rawPath);
    std::string out;
    out.reserve(readable.size());
    for (size_t i = 0; i < readable.size(); ++i) {
        const char c = readable[i];
        const unsigned char u = static_cast<unsigned char>(c);
        // C1 controls (U+0080 to U+009F) act on terminals as ESC sequences do.
        const unsigned char next = i + 1 < readable.size() ? readable[i + 1] : 0;
        if (u == 0xC2 && next >= 0x80 && next <= 0x9F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(next));
            out += escape;
            ++i;
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Other C0 controls and DEL become \xHH, so ESC (0x1B) is written as "\x1b". Bytes
            // from 0x80 up, apart from the C1 pairs above, are copied unchanged, so UTF-8 text
            // stays readable.
            if (u < 0x20 || u == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(u));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace cli
