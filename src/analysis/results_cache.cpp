// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/results_cache.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sqlite3.h>
#include <sys/stat.h>
#include <xxhash.h>

namespace analysis {

namespace {

/// "Vlkr" in PRAGMA application_id: tells our cache from any other SQLite file.
constexpr int32_t kApplicationId = 0x566c6b72;
/// The layout of the table below, in PRAGMA user_version.
constexpr int32_t kLayoutVersion = 1;
constexpr const char* kTableSql =
    "CREATE TABLE results (hash BLOB NOT NULL, selection INTEGER NOT NULL, "
    "version INTEGER NOT NULL, record BLOB NOT NULL, "
    "PRIMARY KEY (hash, selection, version)) WITHOUT ROWID";
/// How long a writer waits for another process's transaction before it gives up on one store.
constexpr int kBusyTimeoutMs = 10000;

// Bounds of a stored record's warnings: decoders note a word or two, never more.
constexpr uint32_t kMaxWarnings = 64;
constexpr uint32_t kMaxWarningBytes = 1024;

/// 11 32-bit and 2 16-bit integers, 10 doubles.
constexpr size_t kFixedBytes = 11 * 4 + 2 * 2 + 10 * 8;
constexpr size_t kChecksumBytes = 8;

class Writer {
public:
    void u16(uint16_t v) { bytes(v, 2); }
    void u32(uint32_t v) { bytes(v, 4); }
    void u64(uint64_t v) { bytes(v, 8); }
    void i16(int16_t v) { u16(uint16_t(v)); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
    void put(int16_t v) { i16(v); }
    void put(int32_t v) { i32(v); }
    void put(double v) { f64(v); }
    void text(const std::string& s) { m_out.insert(m_out.end(), s.begin(), s.end()); }
    std::vector<uint8_t>& out() { return m_out; }

private:
    void bytes(uint64_t v, int count)
    {
        for (int i = 0; i < count; ++i)
            m_out.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t> m_out;
};

/// Bounds-checked: reading past the end yields 0 and sets failed().
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : m_data(data) { }
    uint16_t u16() { return uint16_t(bytes(2)); }
    uint32_t u32() { return uint32_t(bytes(4)); }
    uint64_t u64() { return bytes(8); }
    int16_t i16() { return int16_t(u16()); }
    int32_t i32() { return int32_t(u32()); }
    double f64() { return std::bit_cast<double>(u64()); }
    void get(int16_t& v) { v = i16(); }
    void get(int32_t& v) { v = i32(); }
    void get(double& v) { v = f64(); }
    std::string text(size_t count)
    {
        if (count > m_data.size() - m_pos) {
            m_failed = true;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(m_data.data() + m_pos), count);
        m_pos += count;
        return s;
    }
    bool failed() const { return m_failed; }
    size_t position() const { return m_pos; }

private:
    uint64_t bytes(size_t count)
    {
        if (count > m_data.size() - m_pos) {
            m_failed = true;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < count; ++i)
            v |= uint64_t(m_data[m_pos + i]) << (8 * i);
        m_pos += count;
        return v;
    }
    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    bool m_failed = false;
};

/// Calls f(property, &sFileProperty::field) for every measured field in stored order, with the
/// property that writes it: the one list that the stored layout, reading and copying share.
template <typename F> void forEachMeasured(F&& f)
{
    using P = Property;
    using R = sFileProperty;
    f(P::PixelCount, &R::width);
    f(P::PixelCount, &R::height);
    f(P::PixelCount, &R::pixelCount);
    f(P::ContentResolution, &R::contentResolution);
    f(P::Dpi, &R::dpiX);
    f(P::Dpi, &R::dpiY);
    f(P::Frame, &R::frameLeft);
    f(P::Frame, &R::frameTop);
    f(P::Frame, &R::frameRight);
    f(P::Frame, &R::frameBottom);
    f(P::Compression, &R::compression);
    f(P::Coarseness, &R::coarseness);
    f(P::Sharpness, &R::sharpness);
    f(P::Noise, &R::noise);
    f(P::Contrast, &R::contrast);
    f(P::Contrast, &R::minLuminance);
    f(P::Contrast, &R::maxLuminance);
    f(P::Brightness, &R::brightness);
    f(P::Exposure, &R::shadows);
    f(P::Exposure, &R::highlights);
    f(P::ColourBalance, &R::colourBalance);
    f(P::Saturation, &R::saturation);
    f(P::ColourCount, &R::colourCount);
}

uint64_t checksum(std::span<const uint8_t> body)
{
    return XXH3_64bits(body.data(), body.size());
}

/// The selection and the decoder route as one integer column.
int64_t selectionColumn(const CacheKey& key)
{
    int64_t bits = 0;
    for (size_t p = 0; p < kPropertyCount; ++p)
        if (key.selection.flags[p])
            bits |= int64_t(1) << p;
    return bits | int64_t(key.route) << 16;
}

std::array<uint8_t, 16> hashColumn(const ContentHash& hash)
{
    std::array<uint8_t, 16> out {};
    for (int i = 0; i < 8; ++i) {
        out[size_t(i)] = uint8_t(hash.high >> (56 - 8 * i));
        out[size_t(8 + i)] = uint8_t(hash.low >> (56 - 8 * i));
    }
    return out;
}

bool isDamagedCode(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

/// Creates `path` and its parents as folders (mode 0700, as the cache is per user).
bool makeFolders(const std::string& path, std::string& error)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

} // namespace

ContentHash contentHash(std::span<const uint8_t> bytes)
{
    const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
    return {h.high64, h.low64};
}

std::string defaultCachePath()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // The XDG rules ignore a relative setting.
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/velkor/results.sqlite";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/velkor/results.sqlite";
    return {};
}

std::vector<uint8_t> encodeMeasured(const sFileProperty& r)
{
    Writer w;
    forEachMeasured([&](Property, auto field) { w.put(r.*field); });
    w.u32(uint32_t(r.warnings.size()));
    for (const std::string& warning : r.warnings) {
        w.u32(uint32_t(warning.size()));
        w.text(warning);
    }
    w.u64(checksum(w.out()));
    return std::move(w.out());
}

bool decodeMeasured(std::span<const uint8_t> stored, const PropertySelection& selection,
                    sFileProperty& record)
{
    if (stored.size() < kFixedBytes + 4 + kChecksumBytes)
        return false;
    const std::span<const uint8_t> body = stored.first(stored.size() - kChecksumBytes);
    if (Reader(stored.last(kChecksumBytes)).u64() != checksum(body))
        return false;
    Reader in(body);
    sFileProperty v;
    forEachMeasured([&](Property, auto field) { in.get(v.*field); });
    const uint32_t warningCount = in.u32();
    if (warningCount > kMaxWarnings)
        return false;
    for (uint32_t i = 0; i < warningCount; ++i) {
        const uint32_t length = in.u32();
        if (length > kMaxWarningBytes)
            return false;
        v.warnings.push_back(in.text(length));
    }
    if (in.failed() || in.position() != body.size())
        return false;

    // Values no measure of a read file gives.
    const auto inRange = [](int32_t value, int32_t low, int32_t high) {
        return value >= low && value <= high;
    };
    if (selection.has(Property::PixelCount)
        && (v.width <= 0 || v.height <= 0
            || v.pixelCount != int32_t(uint32_t(v.width) * uint32_t(v.height))))
        return false;
    if (selection.has(Property::ContentResolution) && !inRange(v.contentResolution, 0, 100))
        return false;
    if (selection.has(Property::Frame)
        && (v.frameLeft < 0 || v.frameTop < 0 || v.frameRight < 0 || v.frameBottom < 0))
        return false;
    if (selection.has(Property::Contrast)
        && (!inRange(v.minLuminance, 0, 255) || !inRange(v.maxLuminance, 0, 255)))
        return false;
    if (selection.has(Property::ColourCount) && v.colourCount < 0)
        return false;

    // Only what the selection measures: the other fields keep what they held, as after a
    // fresh analysis.
    forEachMeasured([&](Property property, auto field) {
        if (selection.has(property))
            record.*field = v.*field;
    });
    record.failed = 0;
    record.failure = {};
    record.warnings = std::move(v.warnings);
    return true;
}

ResultsCache::~ResultsCache()
{
    close();
}

void ResultsCache::close()
{
    sqlite3_finalize(m_select);
    sqlite3_finalize(m_insert);
    sqlite3_close(m_db);
    m_select = nullptr;
    m_insert = nullptr;
    m_db = nullptr;
}

CacheOpenResult ResultsCache::openDefault()
{
    const std::string path = defaultCachePath();
    if (path.empty())
        return {CacheState::NoLocation, {}};
    std::string error;
    if (!makeFolders(path.substr(0, path.rfind('/')), error))
        return {CacheState::Unusable, error};
    return open(path);
}

CacheOpenResult ResultsCache::open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    close();
    // Our own mutex guards the connection, so SQLite's is not needed.
    const int rc =
        sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        CacheOpenResult result {CacheState::Unusable,
                                m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)};
        close();
        return result;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    CacheOpenResult result = prepare();
    if (result.state != CacheState::Ready)
        close();
    return result;
}

CacheOpenResult ResultsCache::prepare()
{
    int rc = SQLITE_OK;
    const auto failure = [&] {
        return CacheOpenResult {isDamagedCode(rc) ? CacheState::Damaged : CacheState::Unusable,
                                sqlite3_errmsg(m_db)};
    };
    const auto exec = [&](const char* sql) {
        rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        return rc == SQLITE_OK;
    };
    // The first integer of a one-row query; rc tells whether it worked.
    const auto integer = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        int64_t value = 0;
        rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW) {
                value = sqlite3_column_int64(statement, 0);
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(statement);
        return value;
    };
    const auto isEmpty = [&] {
        const int64_t id = integer("PRAGMA application_id");
        if (rc != SQLITE_OK)
            return false;
        const int64_t objects = integer("SELECT count(*) FROM sqlite_master");
        return rc == SQLITE_OK && id == 0 && objects == 0;
    };

    bool empty = isEmpty();
    if (rc != SQLITE_OK)
        return failure();
    if (empty) {
        // Two processes may both find the file empty: the write lock makes one create the
        // table and the other see it.
        if (!exec("PRAGMA journal_mode=WAL") || !exec("BEGIN IMMEDIATE"))
            return failure();
        empty = isEmpty();
        const bool created =
            rc == SQLITE_OK
            && (!empty
                || (exec(kTableSql)
                    && exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str())
                    && exec(("PRAGMA user_version=" + std::to_string(kLayoutVersion)).c_str())));
        if (!created || !exec("COMMIT")) {
            const CacheOpenResult result = failure();
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return result;
        }
    }

    const int64_t id = integer("PRAGMA application_id");
    if (rc != SQLITE_OK)
        return failure();
    if (id != kApplicationId)
        return {CacheState::Foreign, "application id " + std::to_string(id)};
    const int64_t layout = integer("PRAGMA user_version");
    if (rc != SQLITE_OK)
        return failure();
    if (layout != kLayoutVersion)
        return {CacheState::Foreign, "layout version " + std::to_string(layout)};
    sqlite3_stmt* schema = nullptr;
    rc = sqlite3_prepare_v2(m_db, "SELECT sql FROM sqlite_master WHERE name = 'results'", -1,
                            &schema, nullptr);
    bool sameTable = false;
    if (rc == SQLITE_OK && (rc = sqlite3_step(schema)) == SQLITE_ROW) {
        const unsigned char* sql = sqlite3_column_text(schema, 0);
        sameTable = sql && std::strcmp(reinterpret_cast<const char*>(sql), kTableSql) == 0;
        rc = SQLITE_OK;
    }
    sqlite3_finalize(schema);
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        return failure();
    if (!sameTable)
        return {CacheState::Foreign, "unexpected table layout"};

    // NORMAL is durable enough in WAL mode: a crash may lose the last records, never the file.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL"))
        return failure();
    rc = sqlite3_prepare_v2(
        m_db, "SELECT record FROM results WHERE hash = ?1 AND selection = ?2 AND version = ?3", -1,
        &m_select, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(m_db,
                                "INSERT OR REPLACE INTO results (hash, selection, version, "
                                "record) VALUES (?1, ?2, ?3, ?4)",
                                -1, &m_insert, nullptr);
    if (rc != SQLITE_OK)
        return failure();
    return {CacheState::Ready, {}};
}

bool ResultsCache::lookup(const CacheKey& key, sFileProperty& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return false;
    const std::array<uint8_t, 16> hash = hashColumn(key.hash);
    sqlite3_bind_blob(m_select, 1, hash.data(), int(hash.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_select, 2, selectionColumn(key));
    sqlite3_bind_int64(m_select, 3, kMeasuresVersion);
    bool found = false;
    if (sqlite3_step(m_select) == SQLITE_ROW && sqlite3_column_type(m_select, 0) == SQLITE_BLOB) {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_select, 0));
        const int size = sqlite3_column_bytes(m_select, 0);
        try {
            if (data && size > 0)
                found = decodeMeasured({data, size_t(size)}, key.selection, record);
        } catch (const std::bad_alloc&) {
            // Short of memory for the warnings: the file is analysed, and fails on its own.
        }
    }
    sqlite3_reset(m_select);
    sqlite3_clear_bindings(m_select);
    return found;
}

void ResultsCache::store(const CacheKey& key, const sFileProperty& record)
{
    if (record.failed)
        return;
    std::vector<uint8_t> stored;
    try {
        stored = encodeMeasured(record);
    } catch (const std::bad_alloc&) {
        return; // the record is complete; only the saving is lost
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return;
    const std::array<uint8_t, 16> hash = hashColumn(key.hash);
    sqlite3_bind_blob(m_insert, 1, hash.data(), int(hash.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_insert, 2, selectionColumn(key));
    sqlite3_bind_int64(m_insert, 3, kMeasuresVersion);
    sqlite3_bind_blob(m_insert, 4, stored.data(), int(stored.size()), SQLITE_STATIC);
    sqlite3_step(m_insert);
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
}

} // namespace analysis
