// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/analysis_run.h"
#include "analysis/file_property.h"

#include <string>

namespace cli {

/// One JSON object (no line end) for a record: path (readable form; pathBytes beside it, the raw
/// bytes percent-encoded, when the name is not valid UTF-8), lastWriteTime (ISO 8601, UTC; null
/// when unknown), fileSize (bytes), failed, error ({kind, message}) when failed, warnings when
/// there are any, and the fields of the selected properties; in header-only mode the dimensions
/// always. A failed record carries no measured fields. A value the table leaves blank is null.
/// Doubles are written with enough digits to read back the same value; a value that is not
/// finite is written as null.
std::string jsonLine(const analysis::sFileProperty& record,
                     const analysis::PropertySelection& selection);

} // namespace cli
