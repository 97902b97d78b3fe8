// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/selection_names.h"

#include <algorithm>
#include <array>
#include <vector>

namespace cli {

namespace {

using analysis::FileType;
using analysis::Property;

// The loop runs until start passes the end, so a trailing item is read. Items that are empty after
// trimming are dropped: "jpg,,png," gives two items and an empty list gives none.
std::vector<std::string> splitList(std::string_view list, char separator = ',')
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(separator, start);
        if (comma == std::string_view::npos)
            comma = list.size();
        std::string_view item = list.substr(start, comma - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (!item.empty())
            items.emplace_back(item);
        start = comma + 1;
    }
    return items;
}

/// Finds `name` among `count` entries named by `label` (and alias); -1 when none matches.
template <typename Label> int findByName(const std::string& name, size_t count, Label label)
{
    // Each candidate is normalised before comparing, and null candidates (a missing alias) are
    // skipped. The first index that matches wins.
    for (size_t i = 0; i < count; ++i)
        for (const char* candidate : label(i))
            if (candidate && normalizedName(candidate) == name)
                return int(i);
    return -1;
}

} // namespace

std::string normalizedName(std::string_view name)
{
    // Each two-byte sequence in the table is replaced by its two ASCII letters before ASCII
    // folding. Every other byte is copied unchanged, so "SCHAERFE" and "Schaerfe" both give
    // "schaerfe".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSpelled = {{
        {"\xC3\xA4", "ae"},
        {"\xC3\xB6", "oe"},
        {"\xC3\xBC", "ue"},
        {"\xC3\x84", "ae"},
        {"\xC3\x96", "oe"},
        {"\xC3\x9C", "ue"},
        {"\xC3\x9F", "ss"},
    }};
    std::string out;
    for (size_t i = 0; i < name.size();) {
        bool replaced = false;
        for (const auto& [umlaut, spelled] : kSpelled) {
            if (name.substr(i, umlaut.size()) == umlaut) {
                out += spelled;
                i += umlaut.size();
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        const char c = name[i++];
        out += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    return out;
}

std::optional<analysis::FileTypeSelection> parseFileTypes(std::string_view list,
                                                          std::string& unknown)
{
    analysis::FileTypeSelection selection;
    for (const std::string& item : splitList(list)) {
        const std::string name = normalizedName(item);
        // "all" sets every type and can be combined with other names; naming a type twice does no
        // harm.
        if (name == "all") {
            selection.types.fill(true);
            continue;
        }
        // A desktop label or a group name stands for every type it covers ("Weitere" and
        // "modern" for the five newer types); a short name or alias for its one type.
        bool known = false;
        for (const analysis::FileTypeInfo& type : analysis::allFileTypes()) {
            // The search does not stop at the first hit: every type whose label, group, name or
            // alias matches is set, so one item can select several types.
            const bool byGroup = name == normalizedName(type.label)
                                 || (type.group && name == normalizedName(type.group));
            const bool byName = name == type.name || (type.alias && name == type.alias);
            if (byGroup || byName) {
                selection.set(type.type);
                known = true;
            }
        }
        // Parsing stops at the first unrecognised item, which is reported as typed rather than
        // normalised.
        if (!known) {
            unknown = item;
            return std::nullopt;
        }
    }
    return selection;
}

std::vector<std::string> extensionsForTypes(std::string_view list)
{
    std::vector<std::string> extensions;
    // Null lists are ignored, and repeated extensions are dropped while keeping first-seen order.
    auto add = [&extensions](const char* blankSeparated) {
        if (!blankSeparated)
            return;
        for (const std::string& extension : splitList(std::string(blankSeparated), ' '))
            if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
                extensions.push_back(extension);
    };
    for (const std::string& item : splitList(list, ',')) {
        const std::string name = normalizedName(item);
        for (const analysis::FileTypeInfo& type : analysis::allFileTypes()) {
            // A label, group or "all" adds both extension lists. The short name adds only the
            // type's own extensions, and the alias only its alias extensions.
            const bool byName = name == "all" || name == normalizedName(type.label)
                                || (type.group && name == type.group);
            if (byName || name == type.name)
                add(type.extensions);
            if (byName || (type.alias && name == type.alias))
                add(type.aliasExtensions);
        }
    }
    return extensions;
}

std::optional<analysis::PropertySelection> parseProperties(std::string_view list,
                                                           std::string& unknown)
{
    analysis::PropertySelection selection;
    for (const std::string& item : splitList(list)) {
        const std::string name = normalizedName(item);
        if (name == "all") {
            selection.flags.fill(true);
            continue;
        }
        // The position in allProperties() is cast to Property below, so that list's order has to
        // follow the enum.
        const int index = findByName(name, analysis::kPropertyCount, [](size_t i) {
            const analysis::PropertyInfo& property = analysis::allProperties()[i];
            return std::array<const char*, 2> {property.name, property.label};
        });
        if (index < 0) {
            unknown = item;
            return std::nullopt;
        }
        selection.set(Property(index));
    }
    return selection;
}

} // namespace cli
