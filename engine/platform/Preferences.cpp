#include "engine/platform/Preferences.h"

#include "engine/core/Log.h"
#include "engine/platform/Paths.h"

#include <sqlite3.h>

#include <bit>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>
#include <limits>
#include <map>
#include <variant>

namespace engine {

namespace {

// The on-disk format. Bump and migrate when the table changes.
constexpr int FORMAT_VERSION = 1;

// Stored in the `type` column. Floats are kept as their bit pattern in an INTEGER,
// because SQLite turns a NaN REAL into NULL and may store an integral REAL as an
// integer, which would lose negative zero.
enum StoredType : int { TYPE_INT = 0, TYPE_FLOAT = 1, TYPE_STRING = 2 };

using Value = std::variant<std::int32_t, float, std::string>;

constexpr const char* UPSERT_SQL =
    "INSERT INTO preferences(key, type, value) VALUES(?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value";
constexpr const char* DELETE_SQL = "DELETE FROM preferences WHERE key = ?1";
constexpr const char* DELETE_ALL_SQL = "DELETE FROM preferences";

// Errors after which the file is no longer worth writing to for this run.
bool IsPermanent(int code) {
    switch (code & 0xff) {
        case SQLITE_READONLY:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            return true;
        default:
            return false;
    }
}

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};


// What a failed statement says about the file. Damage is the file's own: it will not
// mend by itself, so the file is moved aside. Anything else (a lock, the disk, the
// folder's rights) is the surroundings', and the file is left as it is.
bool IsDamage(int code) {
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
    }
}

// The files SQLite keeps beside a database: a journal or write-ahead log that belongs
// to the damaged file must go with it, or it would be played into the fresh store.
constexpr const char* COMPANIONS[] = {"-wal", "-journal", "-shm"};
// The two that hold data. SQLite deletes one it finds invalid while it reads the file,
// so they are kept under a second name (a hard link) while the file is inspected.
constexpr const char* DATA_COMPANIONS[] = {"-wal", "-journal"};

bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// Second names for the journal and the log of file while it is inspected; removed
// when this goes unless Take moved them.
class KeptCompanions {
public:
    explicit KeptCompanions(const std::filesystem::path& file) {
        for (const char* companion : DATA_COMPANIONS) {
            const std::filesystem::path from = file.string() + companion;
            const std::filesystem::path kept = file.string() + companion + ".kept";
            std::error_code ec;
            if (!Exists(from)) continue;
            std::filesystem::remove(kept, ec);
            std::filesystem::create_hard_link(from, kept, ec);
            if (!ec) links.emplace_back(companion, kept);
        }
    }
    ~KeptCompanions() {
        std::error_code ec;
        for (const auto& link : links) std::filesystem::remove(link.second, ec);
    }
    KeptCompanions(const KeptCompanions&) = delete;
    KeptCompanions& operator=(const KeptCompanions&) = delete;

    // The kept copy of a companion SQLite removed, or empty.
    [[nodiscard]] std::filesystem::path Kept(std::string_view companion) const {
        for (const auto& link : links)
            if (link.first == companion && Exists(link.second)) return link.second;
        return {};
    }

private:
    std::vector<std::pair<std::string, std::filesystem::path>> links;
};

// A name beside file that no other file has: "<name>.damaged-<UTC time>", with
// "-2", "-3"... added when that is taken (companion files included).
std::filesystem::path AsideName(const std::filesystem::path& file) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string base = file.string() + ".damaged-" + stamp;
    for (int n = 1;; ++n) {
        std::filesystem::path candidate = n == 1 ? base : base + "-" + std::to_string(n);
        std::error_code ec;
        bool taken = Exists(candidate);
        for (const char* companion : COMPANIONS) taken = taken || Exists(candidate.string() + companion);
        if (!taken) return candidate;
    }
}

}  // namespace

struct Preferences::Impl {
    std::filesystem::path file;
    std::filesystem::path movedAside;
    std::map<std::string, Value, std::less<>> values;
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* removeAll = nullptr;
    bool failing = false;   // a write failed and nothing has succeeded since
    bool diskFull = false;  // the file could not be set up or written: its disk is full

    // Why a file could not be used.
    struct Problem {
        enum Kind { None, Damaged, Newer, Surroundings } kind = None;
        std::string why;
        int code = SQLITE_OK;
    };

    ~Impl() { Close(); }

    void Close() {
        sqlite3_finalize(upsert);
        sqlite3_finalize(remove);
        sqlite3_finalize(removeAll);
        upsert = remove = removeAll = nullptr;
        if (db) sqlite3_close(db);
        db = nullptr;
    }

    std::string Describe(int code) const {
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        return text;
    }

    // A failure of the disk that is really a full disk (SQLite reports a full disk
    // while it maps its shared memory as an I/O error).
    bool IsFullDisk(int code) const {
        const int primary = code & 0xff;
        return (primary == SQLITE_FULL || primary == SQLITE_IOERR) && Paths::IsDiskFull(file);
    }

    void FallBack(const std::string& why, int code = SQLITE_OK) {
        if (IsFullDisk(code)) {
            diskFull = true;
            // The caller says it once for the whole program (DiskFull()).
            LogInfo("preferences: " + why + "; settings are kept in memory for this run");
        } else {
            LogError("preferences: " + why + "; " + file.string() +
                       " is left untouched and settings are kept in memory for this run");
        }
        Close();
    }

    bool Exec(const char* sql, std::string* error, int* code = nullptr) {
        char* message = nullptr;
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        if (code) *code = result;
        if (result == SQLITE_OK) return true;
        *error = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return false;
    }

    // Runs a query; its rows' columns as text (NULL as ""). SQLITE_OK or the error.
    int QueryRows(const char* sql, std::vector<std::vector<std::string>>* rows, std::string* error) {
        Statement statement;
        int code = sqlite3_prepare_v2(db, sql, -1, &statement.handle, nullptr);
        if (code != SQLITE_OK) {
            *error = sqlite3_errmsg(db);
            return sqlite3_extended_errcode(db);
        }
        while ((code = sqlite3_step(statement.handle)) == SQLITE_ROW) {
            std::vector<std::string>& row = rows->emplace_back();
            for (int i = 0; i < sqlite3_column_count(statement.handle); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.handle, i));
                row.emplace_back(text ? text : "");
            }
        }
        if (code == SQLITE_DONE) return SQLITE_OK;
        *error = sqlite3_errmsg(db);
        return sqlite3_extended_errcode(db);
    }

    // Reads and checks the open file without writing a byte: its pages, its format,
    // its table, its rows.
    Problem Inspect() {
        std::string error;
        std::vector<std::vector<std::string>> rows;
        // The first statement that reads the header is where a file that is not a
        // database shows itself; the check then reads every page.
        if (int code = QueryRows("PRAGMA quick_check", &rows, &error); code != SQLITE_OK) {
            return {IsDamage(code) ? Problem::Damaged : Problem::Surroundings, error, code};
        }
        if (rows.size() != 1 || rows[0].empty() || rows[0][0] != "ok") {
            return {Problem::Damaged, rows.empty() || rows[0].empty() ? "its pages do not check" : rows[0][0], SQLITE_CORRUPT};
        }
        rows.clear();
        if (int code = QueryRows("PRAGMA user_version", &rows, &error); code != SQLITE_OK || rows.empty()) {
            return {IsDamage(code) ? Problem::Damaged : Problem::Surroundings, error, code};
        }
        const int version = std::atoi(rows[0][0].c_str());
        if (version > FORMAT_VERSION) {
            return {Problem::Newer,
                    "it has format " + std::to_string(version) + ", newer than this build reads (" +
                        std::to_string(FORMAT_VERSION) + ")"};
        }
        rows.clear();
        if (int code = QueryRows("SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                                 &rows, &error);
            code != SQLITE_OK) {
            return {IsDamage(code) ? Problem::Damaged : Problem::Surroundings, error, code};
        }
        bool ownTable = false;
        for (const auto& row : rows) ownTable = ownTable || (row[0] == "table" && row[1] == "preferences");
        if (!ownTable) {
            if (rows.empty()) return {};  // a new or empty database: set up below
            return {Problem::Damaged, "it is another program's database, not a preferences store", SQLITE_NOTADB};
        }
        // The table must be the one this build writes: the key is its primary key.
        rows.clear();
        if (int code = QueryRows("SELECT name, pk FROM pragma_table_info('preferences') ORDER BY cid", &rows, &error);
            code != SQLITE_OK) {
            return {IsDamage(code) ? Problem::Damaged : Problem::Surroundings, error, code};
        }
        const std::vector<std::vector<std::string>> expected = {{"key", "1"}, {"type", "0"}, {"value", "0"}};
        if (rows != expected) {
            return {Problem::Damaged, "its table \"preferences\" is not a preferences store's", SQLITE_NOTADB};
        }
        if (int code = Load(&error); code != SQLITE_OK) {
            return {IsDamage(code) ? Problem::Damaged : Problem::Surroundings, error, code};
        }
        return {};
    }

    // Moves the damaged file, and the journal or log beside it, to a name of its own.
    bool MoveAside(const std::string& why, const KeptCompanions& kept) {
        const std::filesystem::path aside = AsideName(file);
        std::error_code ec;
        std::filesystem::rename(file, aside, ec);
        if (ec) {
            LogError("preferences: " + file.string() + " is damaged (" + why + ") and cannot be moved aside to " +
                       aside.string() + " (" + ec.message() + "); it is left untouched and settings are kept in "
                       "memory for this run");
            return false;
        }
        for (const char* companion : COMPANIONS) {
            std::filesystem::path from = file.string() + companion;
            if (!Exists(from)) from = kept.Kept(companion);
            if (from.empty()) continue;
            std::filesystem::rename(from, aside.string() + companion, ec);
            if (ec) LogError("preferences: cannot move " + from.string() + " aside (" + ec.message() + ")");
        }
        movedAside = aside;
        LogError("preferences: " + file.string() + " is damaged (" + why + "); it was moved to " + aside.string() +
                   " and a fresh store was created, so the settings are back to their defaults");
        return true;
    }

    void Open() {
        const KeptCompanions kept(file);
        if (!OpenConnection()) return;
        const Problem problem = Inspect();
        switch (problem.kind) {
            case Problem::None:
                break;
            case Problem::Newer:
                FallBack(file.string() + " is left as it is: " + problem.why);
                return;
            case Problem::Surroundings:
                FallBack(file.string() + " cannot be read (" + problem.why + ")", problem.code);
                // A full disk leaves SQLite no room for its shared memory, but the
                // values are in the file: read them as they are, for this run.
                if (diskFull) ReadUnchanged();
                return;
            case Problem::Damaged:
                Close();
                values.clear();
                if (!MoveAside(problem.why, kept)) return;
                if (!OpenConnection()) return;
                break;
        }
        if (sqlite3_db_readonly(db, "main") == 1) {
            FallBack(file.string() + " is read-only; its values were read");
            return;
        }
        SetUp();
    }

    // Reads the rows of a store without locking it or touching anything beside it.
    void ReadUnchanged() {
        std::string uri = "file:";
        for (const unsigned char c : file.string()) {
            if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
                uri += static_cast<char>(c);
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                uri += escaped;
            }
        }
        uri += "?immutable=1";
        if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            if (Inspect().kind == Problem::None) {
                LogInfo("preferences: the values in " + file.string() + " were read; changes last for this run");
            } else {
                values.clear();
            }
        }
        Close();
    }

    bool OpenConnection() {
        int code = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (code != SQLITE_OK) {
            FallBack("cannot open " + file.string() + ": " + Describe(code), code);
            return false;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 2000);
        return true;
    }

    // The first writes: everything was read and checked before, so that a file this
    // build cannot use is never changed.
    void SetUp() {
        std::string error;
        int code = SQLITE_OK;
        // WAL needs shared memory; where it cannot be had the rollback journal stays,
        // and synchronous=FULL makes either durable at commit.
        Exec("PRAGMA journal_mode=WAL", &error);
        if (!Exec("PRAGMA synchronous=FULL", &error, &code)) {
            FallBack("cannot set up " + file.string() + " (" + error + ")", code);
            return;
        }
        const std::string create =
            "BEGIN IMMEDIATE;"
            "CREATE TABLE IF NOT EXISTS preferences("
            "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value NOT NULL) WITHOUT ROWID;"
            "PRAGMA user_version=" + std::to_string(FORMAT_VERSION) + ";"
            "COMMIT;";
        if (!Exec(create.c_str(), &error, &code)) {
            std::string ignored;
            Exec("ROLLBACK", &ignored);
            FallBack("cannot set up " + file.string() + " (" + error + ")", code);
            return;
        }
        if (sqlite3_prepare_v3(db, UPSERT_SQL, -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v3(db, DELETE_SQL, -1, SQLITE_PREPARE_PERSISTENT, &remove, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v3(db, DELETE_ALL_SQL, -1, SQLITE_PREPARE_PERSISTENT, &removeAll, nullptr) !=
                SQLITE_OK) {
            FallBack("cannot prepare " + file.string() + " (" + std::string(sqlite3_errmsg(db)) + ")");
        }
    }

    // Reads every row into memory. Rows of an unknown type or an out-of-range value
    // are skipped (and reported), not removed: a later build may understand them.
    int Load(std::string* error) {
        Statement statement;
        if (sqlite3_prepare_v2(db, "SELECT key, type, value FROM preferences", -1, &statement.handle, nullptr) !=
            SQLITE_OK) {
            *error = sqlite3_errmsg(db);
            return sqlite3_extended_errcode(db);
        }
        int skipped = 0;
        int code;
        while ((code = sqlite3_step(statement.handle)) == SQLITE_ROW) {
            sqlite3_stmt* row = statement.handle;
            if (sqlite3_column_type(row, 0) != SQLITE_TEXT) {
                ++skipped;
                continue;
            }
            std::string key(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)),
                            static_cast<std::size_t>(sqlite3_column_bytes(row, 0)));
            const int type = sqlite3_column_int(row, 1);
            const int storage = sqlite3_column_type(row, 2);
            const sqlite3_int64 number = sqlite3_column_int64(row, 2);
            if (type == TYPE_INT && storage == SQLITE_INTEGER && number >= std::numeric_limits<std::int32_t>::min() &&
                number <= std::numeric_limits<std::int32_t>::max()) {
                values.insert_or_assign(std::move(key), static_cast<std::int32_t>(number));
            } else if (type == TYPE_FLOAT && storage == SQLITE_INTEGER && number >= 0 &&
                       number <= std::numeric_limits<std::uint32_t>::max()) {
                values.insert_or_assign(std::move(key), std::bit_cast<float>(static_cast<std::uint32_t>(number)));
            } else if (type == TYPE_STRING && storage == SQLITE_TEXT) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 2));
                values.insert_or_assign(std::move(key),
                                        std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, 2))));
            } else {
                ++skipped;
            }
        }
        if (code != SQLITE_DONE) {
            *error = sqlite3_errmsg(db);
            values.clear();
            return sqlite3_extended_errcode(db);
        }
        if (skipped > 0) {
            LogError("preferences: " + std::to_string(skipped) + " unreadable entr" + (skipped == 1 ? "y" : "ies") +
                       " in " + file.string() + " ignored");
        }
        return SQLITE_OK;
    }

    // Runs a prepared write. On failure the value stays in memory; a failure of the
    // file itself (read-only, corrupt) stops further writes for the run.
    bool Run(sqlite3_stmt* statement, std::string_view what) {
        if (!db) return false;
        const int code = sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (code == SQLITE_DONE) {
            failing = false;
            return true;
        }
        const std::string reason = sqlite3_errmsg(db);
        if (IsFullDisk(code)) diskFull = true;
        if (IsPermanent(code)) {
            FallBack("writing " + std::string(what) + " failed (" + reason + ")");
        } else if (!failing) {
            LogError("preferences: writing " + std::string(what) + " to " + file.string() + " failed (" + reason +
                       "); the value is kept in memory and later writes try the file again");
        }
        failing = true;
        return false;
    }

    bool Write(std::string_view key, Value value) {
        auto found = values.find(key);
        if (found == values.end()) {
            found = values.emplace(std::string(key), Value{}).first;
        }
        found->second = std::move(value);
        if (!db) return false;
        sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        const Value& stored = found->second;
        if (const auto* i = std::get_if<std::int32_t>(&stored)) {
            sqlite3_bind_int(upsert, 2, TYPE_INT);
            sqlite3_bind_int64(upsert, 3, *i);
        } else if (const auto* f = std::get_if<float>(&stored)) {
            sqlite3_bind_int(upsert, 2, TYPE_FLOAT);
            sqlite3_bind_int64(upsert, 3, std::bit_cast<std::uint32_t>(*f));
        } else {
            const auto& s = std::get<std::string>(stored);
            sqlite3_bind_int(upsert, 2, TYPE_STRING);
            sqlite3_bind_text(upsert, 3, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
        }
        return Run(upsert, "\"" + std::string(key) + "\"");
    }

    template <typename T>
    const T* Find(std::string_view key) const {
        const auto found = values.find(key);
        return found == values.end() ? nullptr : std::get_if<T>(&found->second);
    }
};

Preferences::Preferences() : impl(std::make_unique<Impl>()) {}

Preferences::Preferences(const std::filesystem::path& file) : impl(std::make_unique<Impl>()) {
    impl->file = file;
    impl->Open();
}

Preferences::~Preferences() = default;
Preferences::Preferences(Preferences&&) noexcept = default;
Preferences& Preferences::operator=(Preferences&&) noexcept = default;

std::int32_t Preferences::GetInt(std::string_view key, std::int32_t defaultValue) const {
    const auto* value = impl->Find<std::int32_t>(key);
    return value ? *value : defaultValue;
}

float Preferences::GetFloat(std::string_view key, float defaultValue) const {
    const auto* value = impl->Find<float>(key);
    return value ? *value : defaultValue;
}

std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) const {
    const auto* value = impl->Find<std::string>(key);
    return value ? *value : std::string(defaultValue);
}

bool Preferences::HasKey(std::string_view key) const { return impl->values.find(key) != impl->values.end(); }

bool Preferences::SetInt(std::string_view key, std::int32_t value) { return impl->Write(key, value); }

bool Preferences::SetFloat(std::string_view key, float value) { return impl->Write(key, value); }

bool Preferences::SetString(std::string_view key, std::string_view value) {
    return impl->Write(key, std::string(value));
}

bool Preferences::DeleteKey(std::string_view key) {
    const auto found = impl->values.find(key);
    if (found != impl->values.end()) impl->values.erase(found);
    if (!impl->db) return false;
    sqlite3_bind_text(impl->remove, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    return impl->Run(impl->remove, "the removal of \"" + std::string(key) + "\"");
}

bool Preferences::DeleteAll() {
    impl->values.clear();
    return impl->Run(impl->removeAll, "the removal of all keys");
}

std::map<std::string, std::string> Preferences::Snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : impl->values) {
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
            out[key] = "i:" + std::to_string(*i);
        } else if (const auto* f = std::get_if<float>(&value)) {
            const auto bits = std::bit_cast<std::uint32_t>(*f);
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08x", bits);
            out[key] = std::string("f:") + hex;
        } else {
            out[key] = "s:" + std::get<std::string>(value);
        }
    }
    return out;
}

bool Preferences::Restore(const std::map<std::string, std::string>& snapshot) {
    bool ok = true;
    for (const auto& [key, text] : snapshot) {
        const std::string_view body = text.size() >= 2 ? std::string_view(text).substr(2) : std::string_view();
        const std::string_view form = std::string_view(text).substr(0, 2);
        bool parsed = true;
        if (form == "s:") {
            ok = SetString(key, body) && ok;
        } else if (form == "i:") {
            std::int32_t i = 0;
            const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), i);
            parsed = error == std::errc() && end == body.data() + body.size() && !body.empty();
            if (parsed) ok = SetInt(key, i) && ok;
        } else if (form == "f:") {
            std::uint32_t bits = 0;
            const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), bits, 16);
            parsed = error == std::errc() && end == body.data() + body.size() && body.size() == 8;
            if (parsed) {
                ok = SetFloat(key, std::bit_cast<float>(bits)) && ok;
            }
        } else {
            parsed = false;
        }
        if (!parsed) {
            LogError("preferences: the value of \"" + key + "\" in the snapshot is not one a snapshot holds: " + text);
            ok = false;
        }
    }
    return ok;
}

bool Preferences::IsPersistent() const { return impl->db != nullptr; }

const std::filesystem::path& Preferences::File() const { return impl->file; }
const std::filesystem::path& Preferences::MovedAside() const { return impl->movedAside; }

bool Preferences::DiskFull() const { return impl->diskFull; }

bool Preferences::Flush() {
    if (!impl->db) return false;
    int logFrames = 0, moved = 0;
    const int code = sqlite3_wal_checkpoint_v2(impl->db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &moved);
    // Not in WAL mode (the rollback journal): nothing waits outside the file.
    if (code == SQLITE_OK) return true;
    LogInfo("preferences: the write-ahead log of " + impl->file.string() + " could not be moved into it (" +
              sqlite3_errmsg(impl->db) + "); its values are safe in the log");
    return false;
}

}  // namespace engine
