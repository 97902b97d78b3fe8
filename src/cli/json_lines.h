// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/analysis_run.h"
#include "analysis/file_property.h"

#include <string>

namespace cli {

/// One JSON object (no line end) for a record: path (readable form), lastWriteTime (ISO 8601,
/// UTC), fileSize, failed, and the fields of the selected properties; in header-only mode the
/// dimensions always. A failed record carries no measured fields. Doubles are written with
/// enough digits to read back the same value; a value that is not finite is written as null.
std::string jsonLine(const analysis::sFileProperty& record,
                     const analysis::PropertySelection& selection);

} // namespace cli
