/*
 * Wraps one prepared statement: values are bound, rows are stepped through, columns are read from
 * the current row, and Reset readies it for reuse. A failed prepare, bind or step becomes a
 * SqliteError through Fail.
 */
#include "server/SqliteStatement.h"

#include "server/SqliteConnection.h"

#include <sqlite3.h>

namespace slingcell::server {

namespace {
// Masking keeps the primary code: an extended 1555 becomes 19 (SQLITE_CONSTRAINT). The message is
// the connection's latest, so no other call on db may come first.
[[noreturn]] void Fail(sqlite3* db, int code, std::string_view what) {
    throw SqliteError(code & 0xFF, std::string(what) + ": " + sqlite3_errmsg(db));
}
}  // namespace

SqliteStatement::SqliteStatement(sqlite3* d, std::string_view sql) : db(d) {
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) Fail(db, rc, "preparing a statement failed");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt); }

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
    if (int rc = sqlite3_bind_int64(stmt, index, value); rc != SQLITE_OK) Fail(db, rc, "binding failed");
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so value need not outlive this call.
    if (int rc = sqlite3_bind_text64(stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        Fail(db, rc, "binding failed");
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    if (int rc = sqlite3_bind_null(stmt, index); rc != SQLITE_OK) Fail(db, rc, "binding failed");
    return *this;
}

SqliteStatement& SqliteStatement::BindOptional(int index, const std::optional<std::string>& value) {
    return value ? Bind(index, std::string_view(*value)) : BindNull(index);
}

bool SqliteStatement::Step() {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db, rc, "a database statement failed");
}

void SqliteStatement::Run() {
    while (Step()) {
    }
}

int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(stmt, column); }

std::string SqliteStatement::Text(int column) const {
    // The text is fetched before its byte count, because fetching may convert the value and change
    // its length. NULL reads as an empty string; only IsNull tells them apart.
    const auto* text = sqlite3_column_text(stmt, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }

void SqliteStatement::Reset() {
    // The result is ignored because it only repeats a failure Step has already thrown. Resetting
    // alone would keep the bindings.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

}  // namespace slingcell::server
