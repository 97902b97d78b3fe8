// SPDX-License-Identifier: GPL-3.0-or-later
// The results cache: measured values of files analysed before, kept in an SQLite database and
// found again by the file's content, so a rerun over a folder analyses only what changed.
//
// - Key: the XXH3-128 hash of the bytes the decoder read (one read of the file serves both), the
//   selected properties with the decoder the file's name ending picks, and kMeasuresVersion.
//   A renamed or copied file is found; a file changed in any byte is not.
// - Value: only the measured part of a record (dimensions, measures, decoder warnings), each
//   number in its exact bits, with a checksum. Path, name, size and time always come from the
//   file itself. Failed files are not stored: a failure may depend on the memory or the limits
//   of the run rather than on the file, and a damaged file fails again quickly.
// - Several threads share one ResultsCache (a mutex around its connection); several processes
//   share one file (write-ahead log, busy timeout). Each record is committed when stored, so an
//   interrupted run keeps what it finished.
// - A file that is not such a database is reported by open() and never used; a row that does
//   not read back as a valid record is a miss, and the file is analysed.
#pragma once

#include "analysis/file_property.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace analysis {

/// The version of the measures' numbers. Raise it whenever any measure (or a decoder) may give
/// other values for the same file, so that no value of the older code is reused.
inline constexpr uint32_t kMeasuresVersion = 1;

/// XXH3-128 of a file's bytes.
struct ContentHash {
    uint64_t high = 0;
    uint64_t low = 0;
    bool operator==(const ContentHash&) const = default;
};

/// The hash of `bytes`, the whole content of a file.
ContentHash contentHash(std::span<const uint8_t> bytes);

/// Which decoder a file goes to. The file's name ending chooses it and the values can differ
/// between them (a PNG keeps its alpha channel; the JPEG route refuses other content), so the
/// route is part of the key.
enum class DecodeRoute : uint8_t { Content, Jpeg, Png, Metafile };

/// Everything the stored values depend on besides the measures' version.
struct CacheKey {
    ContentHash hash;
    PropertySelection selection;
    DecodeRoute route = DecodeRoute::Content;
};

/// How opening a cache file went.
enum class CacheState {
    Ready,      ///< usable; created when it was missing or empty
    Unusable,   ///< cannot be opened or created (no folder, no permission, locked for too long)
    Damaged,    ///< the file is not an SQLite database or cannot be read as one
    Foreign,    ///< a database of another program, or of another cache layout
    NoLocation, ///< neither XDG_CACHE_HOME nor HOME says where the default cache goes
};

struct CacheOpenResult {
    CacheState state = CacheState::Ready;
    std::string detail; ///< the library's or the system's words (English), possibly empty
};

/// Where the default cache lives: $XDG_CACHE_HOME/velkor/results.sqlite, or
/// ~/.cache/velkor/results.sqlite when XDG_CACHE_HOME is unset, empty or not absolute.
/// Empty when there is no home either.
std::string defaultCachePath();

/// The measured part of `record` as stored: fixed-width little-endian fields, the warnings,
/// and a checksum of all that.
std::vector<uint8_t> encodeMeasured(const sFileProperty& record);

/// Copies the values of the selected properties and the warnings from a stored record into
/// `record`, and marks it read. Returns false, touching nothing, when the bytes are not a valid
/// stored record: wrong length, wrong checksum, or a value no measure gives.
bool decodeMeasured(std::span<const uint8_t> stored, const PropertySelection& selection,
                    sFileProperty& record);

/// One cache file. Thread-safe: lookups and stores of several workers take turns.
class ResultsCache {
public:
    ResultsCache() = default;
    ~ResultsCache();
    ResultsCache(const ResultsCache&) = delete;
    ResultsCache& operator=(const ResultsCache&) = delete;

    /// Opens `path`, creating the database when the file is missing or empty. Anything but
    /// Ready leaves the cache closed: every lookup misses and nothing is stored.
    CacheOpenResult open(const std::string& path);
    /// Opens defaultCachePath(), creating its folders.
    CacheOpenResult openDefault();

    bool isOpen() const { return m_db != nullptr; }

    /// Fills the measured fields of `record` from the stored values for `key`; false when
    /// there are none or they do not read back as valid (the file is then analysed).
    bool lookup(const CacheKey& key, sFileProperty& record);
    /// Stores the measured part of a record that was read. A failure to write (the file
    /// locked for too long, a full disk) is ignored: the cache only saves work.
    void store(const CacheKey& key, const sFileProperty& record);

private:
    CacheOpenResult prepare();
    void close();

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

} // namespace analysis
