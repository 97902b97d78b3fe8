// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace imaging {

/// Why a decoder, encoder or bitmap operation failed. Tests assert the code, never the text.
enum class PLErrorCode {
    NotThisFormat,  ///< the content is not of the format the decoder reads
    UnknownFormat,  ///< no decoder recognises the content
    Truncated,      ///< the data ends before what the header promises
    Corrupt,        ///< a field or a compressed stream holds an impossible value
    Unsupported,    ///< a valid variant this program does not decode
    TooLarge,       ///< dimensions or allocations beyond the decode limits
    Io,             ///< the file cannot be opened or read
    NoMemory,       ///< an allocation failed
    BufferOverflow, ///< an encoder exceeded its sink's capacity
    Internal,       ///< a library reported an error of its own
};

/// The one exception type of the imaging layer. The analysis run catches it per file,
/// so a damaged or hostile file fails alone and the run goes on.
class PLTextException : public std::runtime_error {
public:
    PLTextException(PLErrorCode code, const std::string& message)
        : std::runtime_error(message), m_code(code)
    {
    }

    PLErrorCode code() const noexcept { return m_code; }

private:
    PLErrorCode m_code;
};

} // namespace imaging
