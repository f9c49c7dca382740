#pragma once
// One SQLite connection with a cache of prepared statements. Opening sets the
// journal to WAL and the durability level the server relies on (see Open). A
// connection is used by one thread at a time; PlayerStore hands them out.

#include "server/SqliteStatement.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

namespace slingcell::server {

// A failure reported by SQLite (disk full, file not a database, I/O error, ...).
// Code is SQLite's primary result code.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
    int Code;
};

class SqliteConnection {
public:
    // Opens (creating if missing) the database file. Throws SqliteError when the file
    // cannot be opened or is not a database.
    explicit SqliteConnection(const std::filesystem::path& file);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs SQL without parameters (schema, pragmas, BEGIN/COMMIT).
    void Exec(std::string_view sql);

    // The cached statement for sql, prepared on first use.
    SqliteStatement& Prepare(const std::string& sql);

    [[nodiscard]] int64_t Changes() const;
    // Whether a transaction is open (SQLite ends one by itself after some failures).
    [[nodiscard]] bool InTransaction() const;

    // Replaces this connection's own checkpoints: after each of its commits,
    // committed(log) runs with the length of the log in pages (on the committing
    // thread, inside the commit: it must only take note or signal). The connection
    // no longer checkpoints by itself.
    void OnCommit(std::function<void(int logPages)> committed);

    struct CheckpointResult {
        int LogPages = 0;     // pages in the log
        int CopiedPages = 0;  // of those, pages now in the database file
    };
    // Copies as much of the log into the database file as no reader still needs,
    // without waiting for readers or writers (a passive checkpoint). None when
    // another connection is checkpointing. Throws SqliteError when it fails.
    std::optional<CheckpointResult> Checkpoint();

private:
    sqlite3* db = nullptr;
    std::function<void(int)> committed;
    std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> statements;
};

}  // namespace slingcell::server
