#include "server/SqliteConnection.h"

#include <sqlite3.h>

namespace slingcell::server {

SqliteConnection::SqliteConnection(const std::filesystem::path& file) {
    const int rc = sqlite3_open_v2(file.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        db = nullptr;
        throw SqliteError(rc & 0xFF, "cannot open the database " + file.string() + ": " + message);
    }
    sqlite3_extended_result_codes(db, 0);
    // Another process (slingcell-server add-player) may hold the write lock briefly.
    sqlite3_busy_timeout(db, 5000);
    try {
        // WAL lets readers run beside the one writer. synchronous=FULL makes COMMIT
        // fsync the log, so a reply that follows a commit is on disk: it survives a
        // killed process and a power cut alike (NORMAL would survive only the former).
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        statements.clear();
        sqlite3_close(db);
        db = nullptr;
        throw;
    }
}

SqliteConnection::~SqliteConnection() {
    statements.clear();  // statements must be finalized before the close
    sqlite3_close(db);
}

void SqliteConnection::Exec(std::string_view sql) {
    char* error = nullptr;
    const std::string text(sql);
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw SqliteError(rc & 0xFF, message);
    }
}

SqliteStatement& SqliteConnection::Prepare(const std::string& sql) {
    auto& slot = statements[sql];
    if (!slot) slot = std::make_unique<SqliteStatement>(db, sql);
    return *slot;
}

int64_t SqliteConnection::Changes() const { return sqlite3_changes64(db); }

bool SqliteConnection::InTransaction() const { return sqlite3_get_autocommit(db) == 0; }

void SqliteConnection::OnCommit(std::function<void(int)> callback) {
    committed = std::move(callback);
    sqlite3_wal_hook(
        db,
        [](void* self, sqlite3*, const char*, int logPages) {
            auto* c = static_cast<SqliteConnection*>(self);
            if (c->committed) c->committed(logPages);
            return SQLITE_OK;
        },
        this);
}

std::optional<SqliteConnection::CheckpointResult> SqliteConnection::Checkpoint() {
    CheckpointResult out;
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &out.LogPages, &out.CopiedPages);
    if (rc == SQLITE_BUSY) return std::nullopt;
    if (rc != SQLITE_OK) throw SqliteError(rc & 0xFF, sqlite3_errmsg(db));
    return out;
}

}  // namespace slingcell::server
