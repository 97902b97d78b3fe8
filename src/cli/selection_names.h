// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"

#include <optional>
#include <string>
#include <string_view>

namespace cli {

/// Parses a comma-separated list of file types: the short names (jpg, bmp, ..., wmf, also emf,
/// heic, avif, webp, jxl, raw), the desktop program's labels ("W/EMF", "Weitere" for the five
/// newer types), the group name "modern" (the same five) or "all", as analysis::allFileTypes()
/// lists them. Letter case and blanks around the names do not matter. Sets `unknown` to the first name not recognised and returns nothing then.
std::optional<analysis::FileTypeSelection> parseFileTypes(std::string_view list,
                                                          std::string& unknown);

/// The name extensions a folder walk looks for with a list that parseFileTypes accepted: every
/// common spelling of each named type (FileTypeInfo::extensions); a type named by its alias
/// ("emf") or by its short name ("wmf") gets only that name's extensions, by its label
/// ("W/EMF"), its group ("modern") or "all" all of them.
std::vector<std::string> extensionsForTypes(std::string_view list);

/// Parses a comma-separated list of properties: the English names (pixels, resolution, dpi,
/// frame, compression, coarseness, sharpness, noise, contrast, brightness, exposure, balance,
/// saturation, colours), the desktop program's German labels ("Schärfe", also written
/// "Schaerfe") or "all", as analysis::allProperties() lists them.
std::optional<analysis::PropertySelection> parseProperties(std::string_view list,
                                                           std::string& unknown);

/// Lower-case form for comparing names: ASCII folded, German umlauts (either case) and ß
/// written out as ae, oe, ue and ss.
std::string normalizedName(std::string_view name);

} // namespace cli
