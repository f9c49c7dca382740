#pragma once
// One prepared SQLite statement. Values are always bound as parameters, never
// spliced into SQL text. Owned by its SqliteConnection, which caches it; use it
// through a SqliteStatement::Use so it is reset and its bindings cleared afterwards.
// One thread at a time (the thread holding its connection).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace slingcell::server {

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    SqliteStatement& Bind(int index, int64_t value);
    SqliteStatement& Bind(int index, std::string_view value);
    SqliteStatement& BindNull(int index);
    SqliteStatement& BindOptional(int index, const std::optional<std::string>& value);  // none = NULL

    // Runs to the next row: true when a row is ready, false when done. Throws
    // SqliteError on failure.
    bool Step();
    // Step() for statements that return no rows.
    void Run();

    [[nodiscard]] int64_t Int(int column) const;
    [[nodiscard]] std::string Text(int column) const;
    [[nodiscard]] bool IsNull(int column) const;

    void Reset();

    // Resets the statement when the scope ends, so a cached statement never keeps a
    // read transaction open or carries old bindings into its next use.
    class Use {
    public:
        explicit Use(SqliteStatement& s) : statement(s) {}
        ~Use() { statement.Reset(); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        SqliteStatement* operator->() { return &statement; }
        SqliteStatement& operator*() { return statement; }

    private:
        SqliteStatement& statement;
    };

private:
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
};

}  // namespace slingcell::server
