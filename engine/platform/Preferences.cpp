#include "engine/platform/Preferences.h"

#include "engine/platform/Log.h"

#include <sqlite3.h>

#include <bit>
#include <charconv>
#include <cstdio>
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

}  // namespace

struct Preferences::Impl {
    std::filesystem::path file;
    std::map<std::string, Value, std::less<>> values;
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* removeAll = nullptr;
    bool failing = false;  // a write failed and nothing has succeeded since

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

    void FallBack(const std::string& why) {
        Log::Error("preferences: " + why + "; " + file.string() +
                   " is left untouched and settings are kept in memory for this run");
        Close();
    }

    bool Exec(const char* sql, std::string* error) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
        *error = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return false;
    }

    bool QueryInt(const char* sql, int* result, std::string* error) {
        Statement statement;
        if (sqlite3_prepare_v2(db, sql, -1, &statement.handle, nullptr) != SQLITE_OK ||
            sqlite3_step(statement.handle) != SQLITE_ROW) {
            *error = sqlite3_errmsg(db);
            return false;
        }
        *result = sqlite3_column_int(statement.handle, 0);
        return true;
    }

    void Open() {
        int code = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (code != SQLITE_OK) {
            FallBack("cannot open " + file.string() + ": " + Describe(code));
            return;
        }
        sqlite3_busy_timeout(db, 2000);

        std::string error;
        int version = 0;
        // The first statement that reads the header is where a file that is not a
        // database shows itself.
        if (!QueryInt("PRAGMA user_version", &version, &error)) {
            FallBack(file.string() + " is not a readable preferences database (" + error + ")");
            return;
        }
        if (version > FORMAT_VERSION) {
            FallBack(file.string() + " has format " + std::to_string(version) + ", newer than this build reads (" +
                     std::to_string(FORMAT_VERSION) + ")");
            return;
        }
        int ownTable = 0;
        int otherTables = 0;
        if (!QueryInt("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'preferences'", &ownTable,
                      &error) ||
            !QueryInt("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name <> 'preferences'",
                      &otherTables, &error)) {
            FallBack(file.string() + " is not a readable preferences database (" + error + ")");
            return;
        }
        if (ownTable == 0 && otherTables > 0) {
            FallBack(file.string() + " is another program's database, not a preferences store");
            return;
        }
        // Everything is read and checked before the first write, so that a file we
        // cannot use is never changed.
        if (ownTable == 1 && !Load(&error)) {
            FallBack(file.string() + " is not a readable preferences database (" + error + ")");
            return;
        }
        if (sqlite3_db_readonly(db, "main") == 1) {
            FallBack(file.string() + " is read-only; its values were read");
            return;
        }
        // WAL needs shared memory; where it cannot be had the rollback journal stays,
        // and synchronous=FULL makes either durable at commit.
        Exec("PRAGMA journal_mode=WAL", &error);
        if (!Exec("PRAGMA synchronous=FULL", &error)) {
            FallBack("cannot set up " + file.string() + " (" + error + ")");
            return;
        }
        const std::string create =
            "BEGIN IMMEDIATE;"
            "CREATE TABLE IF NOT EXISTS preferences("
            "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value NOT NULL) WITHOUT ROWID;"
            "PRAGMA user_version=" + std::to_string(FORMAT_VERSION) + ";"
            "COMMIT;";
        if (ownTable == 0 && !Exec(create.c_str(), &error)) {
            Exec("ROLLBACK", &error);
            FallBack("cannot set up " + file.string() + " (" + error + ")");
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
    bool Load(std::string* error) {
        Statement statement;
        if (sqlite3_prepare_v2(db, "SELECT key, type, value FROM preferences", -1, &statement.handle, nullptr) !=
            SQLITE_OK) {
            *error = sqlite3_errmsg(db);
            return false;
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
            return false;
        }
        if (skipped > 0) {
            Log::Error("preferences: " + std::to_string(skipped) + " unreadable entr" + (skipped == 1 ? "y" : "ies") +
                       " in " + file.string() + " ignored");
        }
        return true;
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
        if (IsPermanent(code)) {
            FallBack("writing " + std::string(what) + " failed (" + reason + ")");
        } else if (!failing) {
            Log::Error("preferences: writing " + std::string(what) + " to " + file.string() + " failed (" + reason +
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
            Log::Error("preferences: the value of \"" + key + "\" in the snapshot is not one a snapshot holds: " + text);
            ok = false;
        }
    }
    return ok;
}

bool Preferences::IsPersistent() const { return impl->db != nullptr; }

const std::filesystem::path& Preferences::File() const { return impl->file; }

}  // namespace engine
