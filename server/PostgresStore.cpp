#include "server/PostgresStore.h"

#include "server/Crypto.h"
#include "server/RankBuckets.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <random>
#include <thread>
#include <unordered_map>

namespace slingcell::server {

namespace {

// The whole schema; the same tables and keys as the SQLite store. The rank index
// carries player_id, and the counts' key the counts, so a page of the board and the
// walk down the counts to it are read from the indexes alone (where the tables are
// vacuumed; see SCHEMA_UPGRADES for how often).
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS slingcell_meta(
  key TEXT PRIMARY KEY,
  value BIGINT NOT NULL);
CREATE SEQUENCE IF NOT EXISTS statistic_seq;
CREATE TABLE IF NOT EXISTS players(
  id BIGSERIAL PRIMARY KEY,
  playfab_id TEXT NOT NULL UNIQUE,
  entity_id TEXT NOT NULL UNIQUE,
  custom_id TEXT UNIQUE,
  google_code_hash TEXT UNIQUE,
  display_name TEXT UNIQUE,
  origination TEXT NOT NULL,
  created_ms BIGINT NOT NULL,
  first_login_ms BIGINT,
  last_login_ms BIGINT,
  data_version BIGINT NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sessions(
  ticket_hash TEXT PRIMARY KEY,
  player_id BIGINT NOT NULL REFERENCES players(id),
  expires_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_expiry ON sessions(expires_ms);
CREATE TABLE IF NOT EXISTS user_data(
  player_id BIGINT NOT NULL REFERENCES players(id),
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  public BOOLEAN NOT NULL,
  updated_ms BIGINT NOT NULL,
  PRIMARY KEY(player_id, key));
CREATE TABLE IF NOT EXISTS statistic_names(
  name TEXT PRIMARY KEY,
  folded TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS statistics(
  player_id BIGINT NOT NULL REFERENCES players(id),
  name TEXT NOT NULL,
  value INTEGER NOT NULL,
  seq BIGINT NOT NULL,
  PRIMARY KEY(player_id, name));
CREATE INDEX IF NOT EXISTS statistics_rank ON statistics(name, value DESC, seq ASC) INCLUDE (player_id);
CREATE TABLE IF NOT EXISTS statistic_counts(
  name TEXT NOT NULL,
  level INTEGER NOT NULL,
  bucket BIGINT NOT NULL,
  players BIGINT NOT NULL,
  PRIMARY KEY(name, level, bucket) INCLUDE (players));
)sql";

// The leaderboard's reads, each one statement (one round trip, one snapshot)
// instead of one per level of counts, prepared once per connection. They follow
// server/RankBuckets.h: four levels of 256 buckets over the key value + 2^31. They
// are statements of their own rather than functions in the database: PostgreSQL
// plans the body of a SQL function again at every call (and does not fold this one
// into the caller), which at a million players cost it more than the page itself.
// (Databases from earlier versions keep their unused functions slingcell_page and
// slingcell_players_above, so replicas of both versions can run side by side.)

// The SQL for the players with a value above v (an expression) on statistic stat:
// at each level the count rows after v's bucket inside v's parent (every bucket
// after it at the top level), each level its own range on the counts' key, read
// from the index alone.
std::string PlayersAboveSql(const std::string& stat, const std::string& v) {
    using namespace rank;
    const std::string key = "((" + v + ")::BIGINT + " + std::to_string(KEY_OFFSET) + ")";
    std::string sql = "(";
    for (int level = 0; level < LEVELS; ++level) {
        const std::string bucket = "(" + key + " >> " + std::to_string(BITS * level) + ")";
        sql += level == 0 ? "" : " + ";
        sql += "(SELECT COALESCE(SUM(c.players), 0) FROM statistic_counts c WHERE c.name = " + stat +
               " AND c.level = " + std::to_string(level) + " AND c.bucket > " + bucket;
        if (level < LEVELS - 1)
            sql += " AND c.bucket <= ((" + bucket + " >> " + std::to_string(BITS) + ") << " + std::to_string(BITS) +
                   ") + " + std::to_string(FANOUT - 1);
        sql += ")";
    }
    return sql + ")::BIGINT";
}

// A page of wanted rows from position start (expressions; start may read the CTEs
// in before, "name AS (...), ") as rows (playfab_id, display_name, value, start).
// From the top level down it finds the bucket holding position start: at each level
// the first bucket (best first) whose running sum of players passes the position
// left, read in key order so the scan stops there. After level 0, first >> 8 is the
// value's key and remaining the players with that value who come first; the page
// is then read from the rank index: the rest of that value's players, then the
// values below it, and each row's player looked up by key. The plan is made once
// for any parameters, so every part of it is one PostgreSQL cannot mistake for a
// large read: an equality, a constant limit of a page's most rows, lookups by key.
// (Left with a limit it could not see, it read the whole table and sorted it: 0.4 s
// a page at a million players; a join to players hashed every player.)
std::string PageSql(const std::string& stat, const std::string& start, const std::string& wanted,
                    const std::string& before = "") {
    const std::string rows = std::to_string(MAX_LEADERBOARD_ROWS);
    return "WITH RECURSIVE " + before + "page_start AS (SELECT (" + start + ")::BIGINT AS at), "
           "walk(lvl, first, remaining) AS ("
           "  SELECT 3, 0::BIGINT, at FROM page_start WHERE at >= 0 AND " + wanted + " > 0"
           "  UNION ALL"
           "  SELECT w.lvl - 1, f.bucket << 8, w.remaining - f.before"
           "  FROM walk w CROSS JOIN LATERAL ("
           "    SELECT t.bucket, t.upto - t.players AS before FROM ("
           "      SELECT c.bucket, c.players,"
           "             (SUM(c.players) OVER (ORDER BY c.bucket DESC ROWS UNBOUNDED PRECEDING))::BIGINT AS upto"
           "      FROM statistic_counts c"
           "      WHERE c.name = " + stat + " AND c.level = w.lvl AND c.bucket BETWEEN w.first AND w.first + 255"
           "        AND c.players > 0"
           "      ORDER BY c.bucket DESC) AS t"
           "    WHERE t.upto > w.remaining LIMIT 1) AS f"
           "  WHERE w.lvl >= 0), "
           "located AS (SELECT (first >> 8) - 2147483648 AS v, remaining FROM walk WHERE lvl = -1) "
           "SELECT p.playfab_id, COALESCE(p.display_name, ''), x.value, (SELECT at FROM page_start) FROM ("
           "  (SELECT s.player_id, s.value, s.seq FROM statistics s"
           "   WHERE s.name = " + stat + " AND s.value = (SELECT v FROM located)"
           "   ORDER BY s.seq ASC OFFSET (SELECT remaining FROM located) LIMIT " + rows + ")"
           "  UNION ALL"
           "  (SELECT s.player_id, s.value, s.seq FROM statistics s"
           "   WHERE s.name = " + stat + " AND s.value < (SELECT v FROM located)"
           "   ORDER BY s.value DESC, s.seq ASC LIMIT " + rows + ")"
           "  ORDER BY value DESC, seq ASC LIMIT GREATEST(" + wanted + ", 0)) AS x "
           "CROSS JOIN LATERAL (SELECT playfab_id, display_name FROM players WHERE id = x.player_id LIMIT 1) AS p "
           "ORDER BY x.value DESC, x.seq ASC";
}

// $1 statistic, $2 start, $3 count.
const std::string PAGE_SQL = PageSql("$1", "$2::BIGINT", "$3::INTEGER");

// $1 player row, $2 statistic, $3 count: the player's position (the players above
// from the counts, then the equal values reached earlier), the window's start, and
// its rows. The player sits in the middle of the window (first for a window of one),
// which slides to stay inside the board.
const std::string AROUND_SQL = PageSql(
    "$2", "(SELECT start FROM window_start)", "$3::INTEGER",
    "own AS (SELECT value, seq FROM statistics WHERE player_id = $1 AND name = $2), "
    "ranked AS (SELECT " + PlayersAboveSql("$2", "own.value") + " + "
    "  (SELECT COUNT(*) FROM statistics s WHERE s.name = $2 AND s.value = own.value AND s.seq < own.seq) AS rank, "
    "  (SELECT COALESCE(SUM(players), 0) FROM statistic_counts WHERE name = $2 AND level = 3) AS total FROM own), "
    "window_start AS (SELECT GREATEST(0, LEAST(LEAST(rank - $3::INTEGER / 2, total - $3::INTEGER), rank))::BIGINT "
    "  AS start FROM ranked), ");


// Reads from the indexes alone need the pages they point at marked all-visible,
// which a vacuum does: the leaderboard's tables are vacuumed after 2 % of their
// rows changed rather than PostgreSQL's default of 20 % (set when the tables have
// no settings of their own).
constexpr const char* VACUUM_SETTINGS =
    "ALTER TABLE statistics SET (autovacuum_vacuum_scale_factor = 0.02, autovacuum_vacuum_insert_scale_factor = 0.02); "
    "ALTER TABLE statistic_counts SET (autovacuum_vacuum_scale_factor = 0.02, "
    "autovacuum_vacuum_insert_scale_factor = 0.02)";

// 1: the first; 2: statistic_counts, filled from statistics by the first server of
// the new version to start.
constexpr int SCHEMA_VERSION = 2;
// Advisory lock keys: schema creation, and adding a statistic name (its count limit).
constexpr int64_t SCHEMA_LOCK = 0x534C434701;
constexpr int64_t STATISTIC_NAMES_LOCK = 0x534C434702;

constexpr const char* PLAYER_COLUMNS =
    "id, playfab_id, entity_id, COALESCE(display_name, ''), COALESCE(custom_id, ''), origination, "
    "created_ms, COALESCE(first_login_ms, 0), COALESCE(last_login_ms, 0)";

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string Fold(const std::string& name) {
    std::string out = name;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

struct Abort {
    StoreStatus status;
};

// A parameter in text form; none is SQL NULL.
using Param = std::optional<std::string>;
Param P(const std::string& text) { return text; }
Param P(int64_t number) { return std::to_string(number); }
Param P(int number) { return std::to_string(number); }
Param P(bool flag) { return std::string(flag ? "true" : "false"); }
Param P(const std::optional<std::string>& text) { return text; }

class Result {
public:
    explicit Result(PGresult* r) : result(r) {}
    ~Result() { PQclear(result); }
    Result(Result&& other) noexcept : result(other.result) { other.result = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    [[nodiscard]] int Rows() const { return PQntuples(result); }
    [[nodiscard]] std::string Text(int row, int column) const { return PQgetvalue(result, row, column); }
    [[nodiscard]] int64_t Int(int row, int column) const {
        return PQgetisnull(result, row, column) ? 0 : std::stoll(PQgetvalue(result, row, column));
    }

private:
    PGresult* result;
};

}  // namespace

class PgConnection {
public:
    explicit PgConnection(const std::string& url) : conn(PQconnectdb(url.c_str())) {
        if (PQstatus(conn) != CONNECTION_OK) {
            std::string message = conn ? PQerrorMessage(conn) : "out of memory";
            while (!message.empty() && message.back() == '\n') message.pop_back();
            PQfinish(conn);
            conn = nullptr;
            throw PostgresError("", "cannot connect to PostgreSQL: " + message);
        }
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        // Every statement is prepared once and looks rows up by their keys, which one
        // plan serves for any parameters. Left to choose, PostgreSQL planned the
        // window around a player again at every call (a millisecond, more than the
        // query itself).
        try {
            Exec("SET plan_cache_mode = force_generic_plan");
        } catch (...) {
            PQfinish(conn);
            throw;
        }
    }
    ~PgConnection() { PQfinish(conn); }
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    [[nodiscard]] bool Healthy() const { return PQstatus(conn) == CONNECTION_OK; }

    // Runs sql with $1.. parameters; throws PostgresError on failure.
    // Each statement is prepared once per connection (parsed and planned once).
    template <class... Args>
    Result Query(const char* sql, const Args&... args) {
        const Param params[] = {P(args)..., Param{}};
        const char* values[sizeof...(Args) + 1] = {};
        for (size_t i = 0; i < sizeof...(Args); ++i) values[i] = params[i] ? params[i]->c_str() : nullptr;
        auto found = prepared.find(sql);
        if (found == prepared.end()) {
            const std::string name = "s" + std::to_string(prepared.size());
            PGresult* p = PQprepare(conn, name.c_str(), sql, static_cast<int>(sizeof...(Args)), nullptr);
            Check(p);
            PQclear(p);
            found = prepared.emplace(sql, name).first;
        }
        PGresult* r = PQexecPrepared(conn, found->second.c_str(), static_cast<int>(sizeof...(Args)), values, nullptr,
                                     nullptr, 0);
        Check(r);
        return Result(r);
    }

    void Exec(const char* sql) {
        PGresult* r = PQexec(conn, sql);
        Check(r);
        PQclear(r);
    }

    void RollbackQuietly() {
        if (PQtransactionStatus(conn) == PQTRANS_IDLE) return;
        PQclear(PQexec(conn, "ROLLBACK"));
    }

private:
    void Check(PGresult* r) {
        const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        // Copied before the result is freed: the state lives in it.
        const char* field = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        std::string state = field ? field : "";
        std::string message = PQerrorMessage(conn);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        PQclear(r);
        throw PostgresError(std::move(state), "PostgreSQL: " + message);
    }

    PGconn* conn = nullptr;
    std::unordered_map<std::string, std::string> prepared;  // SQL text -> statement name
};

namespace {

PlayerRecord ReadPlayer(const Result& r, int row) {
    PlayerRecord p;
    p.Row = r.Int(row, 0);
    p.PlayFabId = r.Text(row, 1);
    p.EntityId = r.Text(row, 2);
    p.DisplayName = r.Text(row, 3);
    p.CustomId = r.Text(row, 4);
    p.Origination = r.Text(row, 5);
    p.CreatedMs = r.Int(row, 6);
    p.FirstLoginMs = r.Int(row, 7);
    p.LastLoginMs = r.Int(row, 8);
    return p;
}

template <class... Args>
std::optional<PlayerRecord> QueryPlayer(PgConnection& db, const std::string& where, const Args&... args) {
    const std::string sql = std::string("SELECT ") + PLAYER_COLUMNS + " FROM players WHERE " + where;
    Result r = db.Query(sql.c_str(), args...);
    if (r.Rows() == 0) return std::nullopt;
    return ReadPlayer(r, 0);
}

std::string NewUniqueId(PgConnection& db, const char* column) {
    for (;;) {
        std::string id = RandomUpperHex(8);
        const std::string sql = std::string("SELECT 1 FROM players WHERE ") + column + " = $1";
        if (db.Query(sql.c_str(), id).Rows() == 0) return id;
    }
}

PlayerRecord InsertPlayer(PgConnection& db, const std::optional<std::string>& customId,
                          const std::optional<std::string>& googleHash, const std::string& playFabId) {
    PlayerRecord p;
    p.PlayFabId = playFabId;
    p.EntityId = NewUniqueId(db, "entity_id");
    p.CustomId = customId.value_or("");
    p.Origination = customId ? "CustomId" : "Google";
    p.CreatedMs = NowMs();
    Result r = db.Query(
        "INSERT INTO players(playfab_id, entity_id, custom_id, google_code_hash, origination, created_ms) "
        "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
        p.PlayFabId, p.EntityId, customId, googleHash, p.Origination, p.CreatedMs);
    p.Row = r.Int(0, 0);
    return p;
}

// Keeps the leaderboard's player counts in step with a value that changes from
// before to after, in the caller's transaction. Each count row is changed in place
// (its row lock held to the commit), never read and written back, so updates from
// any number of servers add up exactly.
void CountChange(PgConnection& db, const std::string& name, std::optional<int64_t> before,
                 std::optional<int64_t> after) {
    for (const auto& change : rank::ChangesFor(before, after)) {
        Result left = db.Query(
            "INSERT INTO statistic_counts(name, level, bucket, players) VALUES ($1, $2, $3, $4) "
            "ON CONFLICT (name, level, bucket) DO UPDATE SET players = statistic_counts.players + excluded.players "
            "RETURNING players",
            name, change.Level, change.Bucket, change.Delta);
        if (left.Int(0, 0) == 0)
            db.Query("DELETE FROM statistic_counts WHERE name = $1 AND level = $2 AND bucket = $3 AND players = 0", name,
                     change.Level, change.Bucket);
    }
}

StoreStatus ApplyStatistic(PgConnection& db, int64_t row, const StatisticUpdate& update,
                           StatisticAggregation aggregation, int maxStatistics) {
    {
        Result named = db.Query("SELECT name FROM statistic_names WHERE folded = $1", Fold(update.Name));
        if (named.Rows() > 0) {
            if (named.Text(0, 0) != update.Name) return StoreStatus::StatisticNameConflict;
        } else {
            // New names are added one at a time across all servers, so the count
            // limit holds exactly.
            db.Query("SELECT pg_advisory_xact_lock($1)", STATISTIC_NAMES_LOCK);
            Result again = db.Query("SELECT name FROM statistic_names WHERE folded = $1", Fold(update.Name));
            if (again.Rows() > 0) {
                if (again.Text(0, 0) != update.Name) return StoreStatus::StatisticNameConflict;
            } else {
                if (db.Query("SELECT COUNT(*) FROM statistic_names").Int(0, 0) >= maxStatistics)
                    return StoreStatus::StatisticCountLimitExceeded;
                db.Query("INSERT INTO statistic_names(name, folded) VALUES ($1, $2)", update.Name, Fold(update.Name));
            }
        }
    }
    // The stored value is locked until the transaction ends: a concurrent report for
    // the same player and statistic, on any server, waits and then sees this one.
    Result stored = db.Query("SELECT value FROM statistics WHERE player_id = $1 AND name = $2 FOR UPDATE", row,
                             update.Name);
    int64_t value = update.Value;
    std::optional<int64_t> before;
    if (stored.Rows() > 0) {
        const int64_t old = stored.Int(0, 0);
        before = old;
        switch (aggregation) {
        case StatisticAggregation::Last: break;
        case StatisticAggregation::Max: value = std::max(old, value); break;
        case StatisticAggregation::Min: value = std::min(old, value); break;
        case StatisticAggregation::Sum:
            value = old + value;
            if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
                return StoreStatus::AggregationOverflow;
            break;
        }
        if (value == old) return StoreStatus::Ok;  // keeps its place among equal values
        db.Query("UPDATE statistics SET value = $3, seq = nextval('statistic_seq') WHERE player_id = $1 AND name = $2",
                 row, update.Name, value);
    } else {
        // Two first reports at once: one insert wins, the other transaction fails on
        // the key and runs again, now seeing the stored value.
        db.Query("INSERT INTO statistics(player_id, name, value, seq) VALUES ($1, $2, $3, nextval('statistic_seq'))",
                 row, update.Name, value);
    }
    CountChange(db, update.Name, before, value);
    return StoreStatus::Ok;
}

std::vector<LeaderboardRow> ReadRows(const Result& r, int64_t start) {
    std::vector<LeaderboardRow> rows;
    for (int i = 0; i < r.Rows(); ++i)
        rows.push_back({r.Text(i, 0), r.Text(i, 1), static_cast<int32_t>(r.Int(i, 2)), static_cast<int32_t>(start + i)});
    return rows;
}

bool Retryable(const PostgresError& e) {
    return e.SqlState == "40001" || e.SqlState == "40P01" || e.SqlState == "23505";
}

}  // namespace

class PostgresStore::Lease {
public:
    explicit Lease(PostgresStore& s) : store(s) {
        std::unique_lock lock(store.poolMutex);
        for (;;) {
            if (!store.idle.empty()) {
                connection = std::move(store.idle.back());
                store.idle.pop_back();
                return;
            }
            if (store.open < store.maxOpen) {
                ++store.open;
                lock.unlock();
                try {
                    connection = std::make_unique<PgConnection>(store.url);
                } catch (...) {
                    std::lock_guard relock(store.poolMutex);
                    --store.open;
                    store.returned.notify_one();
                    throw;
                }
                return;
            }
            store.returned.wait(lock);
        }
    }
    ~Lease() {
        std::lock_guard lock(store.poolMutex);
        // A broken connection (the database restarted) is dropped; the next lease
        // opens a fresh one.
        if (connection && connection->Healthy()) store.idle.push_back(std::move(connection));
        else --store.open;
        store.returned.notify_one();
    }
    PgConnection& operator*() { return *connection; }

private:
    PostgresStore& store;
    std::unique_ptr<PgConnection> connection;
};

template <class F>
auto PostgresStore::Transact(bool readOnly, F&& work) {
    std::minstd_rand jitter(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
        Lease lease(*this);
        PgConnection& db = *lease;
        try {
            // Reads see one snapshot; writes rely on the row locks they take.
            db.Exec(readOnly ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
            auto result = work(db);
            db.Exec("COMMIT");
            return result;
        } catch (const PostgresError& e) {
            db.RollbackQuietly();
            if (!Retryable(e) || attempt >= 10) throw;
        } catch (...) {
            db.RollbackQuietly();
            throw;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 * attempt + jitter() % 1000));
    }
}

// One statement outside a transaction block: PostgreSQL runs it on one snapshot.
template <class F>
auto PostgresStore::Once(F&& work) {
    Lease lease(*this);
    return work(*lease);
}

PostgresStore::PostgresStore(const std::string& u, ServerConfig c)
    : PlayerStore(std::move(c)), url(u), maxOpen(std::max(1, config.DatabaseConnections) + 1) {
    Transact(false, [&](PgConnection& db) {
        // Replicas starting together create the schema one at a time.
        db.Query("SELECT pg_advisory_xact_lock($1)", SCHEMA_LOCK);
        db.Exec(SCHEMA);
        Result version = db.Query("SELECT value FROM slingcell_meta WHERE key = 'schema_version'");
        const int64_t found = version.Rows() > 0 ? version.Int(0, 0) : 0;
        if (found > SCHEMA_VERSION)
            throw std::runtime_error("the database was written by a newer slingcell-server (schema " +
                                     version.Text(0, 0) + ")");
        if (found < 2) {
            // A database from before the leaderboard's counts: they are made from the
            // stored values, in the same transaction as the new version number.
            db.Exec("LOCK TABLE statistics IN SHARE MODE");
            db.Exec("DELETE FROM statistic_counts");
            db.Exec(rank::FILL_COUNTS_SQL);
        }
        // The counts' key of a database made before it carried the counts is built
        // again with them. The key's columns are the same, so servers that do not know
        // the new key go on using it (this is no new schema version).
        if (db.Query("SELECT 1 FROM pg_index WHERE indexrelid = 'statistic_counts_pkey'::regclass "
                     "AND indnatts = indnkeyatts")
                .Rows() > 0)
            db.Exec("ALTER TABLE statistic_counts DROP CONSTRAINT statistic_counts_pkey, "
                    "ADD PRIMARY KEY (name, level, bucket) INCLUDE (players)");
        // Set once; settings an operator gave the tables are kept.
        if (db.Query("SELECT 1 FROM pg_class WHERE oid = 'statistic_counts'::regclass AND reloptions IS NULL").Rows() > 0)
            db.Exec(VACUUM_SETTINGS);
        db.Query("INSERT INTO slingcell_meta(key, value) VALUES ('schema_version', $1) "
                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                 SCHEMA_VERSION);
        return 0;
    });
}

PostgresStore::~PostgresStore() = default;

std::optional<LoginOutcome> PostgresStore::Login(Credential kind, const std::string& credential, bool create) {
    const std::string column = kind == Credential::CustomId ? "custom_id" : "google_code_hash";
    return Transact(false, [&](PgConnection& db) -> std::optional<LoginOutcome> {
        LoginOutcome out;
        auto found = QueryPlayer(db, column + " = $1 FOR UPDATE", credential);
        if (found) {
            out.Player = *found;
        } else {
            if (!create) return std::nullopt;
            std::optional<std::string> customId, googleHash;
            (kind == Credential::CustomId ? customId : googleHash) = credential;
            out.Player = InsertPlayer(db, customId, googleHash, NewUniqueId(db, "playfab_id"));
            out.NewlyCreated = true;
        }
        const int64_t now = NowMs();
        out.PreviousLoginMs = out.Player.LastLoginMs;
        out.Player.LastLoginMs = now;
        if (out.Player.FirstLoginMs == 0) out.Player.FirstLoginMs = now;
        db.Query("UPDATE players SET last_login_ms = $2, first_login_ms = COALESCE(first_login_ms, $2) WHERE id = $1",
                 out.Player.Row, now);
        db.Query("DELETE FROM sessions WHERE player_id = $1 AND expires_ms <= $2", out.Player.Row, now);
        out.SessionTicket = out.Player.PlayFabId + "-" + RandomHex(32);
        out.ExpiresMs = now + std::chrono::duration_cast<std::chrono::milliseconds>(config.SessionLifetime).count();
        db.Query("INSERT INTO sessions(ticket_hash, player_id, expires_ms) VALUES ($1, $2, $3)",
                 Sha256Hex(out.SessionTicket), out.Player.Row, out.ExpiresMs);
        return out;
    });
}

std::optional<Session> PostgresStore::Authenticate(const std::string& ticket) {
    if (ticket.empty()) return std::nullopt;
    const std::string hash = Sha256Hex(ticket);
    return Once([&](PgConnection& db) -> std::optional<Session> {
        Result r = db.Query(
            "SELECT p.id, p.playfab_id FROM sessions t JOIN players p ON p.id = t.player_id "
            "WHERE t.ticket_hash = $1 AND t.expires_ms > $2",
            hash, NowMs());
        if (r.Rows() == 0) return std::nullopt;
        return Session{r.Int(0, 0), r.Text(0, 1)};
    });
}

std::optional<PlayerRecord> PostgresStore::FindPlayer(const std::string& playFabId) {
    return Once([&](PgConnection& db) { return QueryPlayer(db, "playfab_id = $1", playFabId); });
}

std::optional<PlayerRecord> PostgresStore::FindPlayer(int64_t row) {
    return Once([&](PgConnection& db) { return QueryPlayer(db, "id = $1", row); });
}

std::optional<PlayerRecord> PostgresStore::FindByDisplayName(const std::string& displayName) {
    return Once([&](PgConnection& db) { return QueryPlayer(db, "display_name = $1", displayName); });
}

void PostgresStore::Check() {
    Once([&](PgConnection& db) { return db.Query("SELECT 1").Rows(); });
}

StoreStatus PostgresStore::SetDisplayName(int64_t row, const std::string& displayName) {
    // The unique key decides between two servers giving the name at once: the loser
    // runs again and finds the name taken.
    return Transact(false, [&](PgConnection& db) {
        Result taken = db.Query("SELECT id FROM players WHERE display_name = $1", displayName);
        if (taken.Rows() > 0) return taken.Int(0, 0) == row ? StoreStatus::Ok : StoreStatus::NameNotAvailable;
        Result r = db.Query("UPDATE players SET display_name = $2 WHERE id = $1 RETURNING id", row, displayName);
        return r.Rows() == 1 ? StoreStatus::Ok : StoreStatus::AccountNotFound;
    });
}

UserDataSet PostgresStore::GetUserData(int64_t row, bool includePrivate, const std::vector<std::string>& keys) {
    return Transact(true, [&](PgConnection& db) {
        UserDataSet out;
        Result version = db.Query("SELECT data_version FROM players WHERE id = $1", row);
        if (version.Rows() > 0) out.Version = version.Int(0, 0);
        Result r = db.Query(
            "SELECT key, value, updated_ms, public FROM user_data WHERE player_id = $1 AND ($2 OR public)", row,
            includePrivate);
        for (int i = 0; i < r.Rows(); ++i) {
            std::string key = r.Text(i, 0);
            if (!keys.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
            out.Records[std::move(key)] = UserDataRecord{r.Text(i, 1), r.Int(i, 2), r.Text(i, 3) == "t"};
        }
        return out;
    });
}

StoreStatus PostgresStore::UpdateUserData(int64_t row, const std::map<std::string, std::optional<std::string>>& changes,
                                          bool makePublic, int64_t& newVersion) {
    try {
        newVersion = Transact(false, [&](PgConnection& db) {
            // The player's row is locked first: saves of one player, from any server,
            // run one after another, so the size limit and the version are exact.
            if (db.Query("SELECT 1 FROM players WHERE id = $1 FOR UPDATE", row).Rows() == 0)
                throw Abort{StoreStatus::AccountNotFound};
            const int64_t now = NowMs();
            for (const auto& [key, value] : changes) {
                if (value) {
                    db.Query("INSERT INTO user_data(player_id, key, value, public, updated_ms) VALUES ($1, $2, $3, $4, $5) "
                             "ON CONFLICT (player_id, key) DO UPDATE SET value = excluded.value, "
                             "public = excluded.public, updated_ms = excluded.updated_ms",
                             row, key, *value, makePublic, now);
                } else {
                    db.Query("DELETE FROM user_data WHERE player_id = $1 AND key = $2", row, key);
                }
            }
            Result size = db.Query(
                "SELECT COALESCE(SUM(octet_length(key) + octet_length(value)), 0) FROM user_data WHERE player_id = $1",
                row);
            if (static_cast<uint64_t>(size.Int(0, 0)) > config.MaxUserDataBytesPerPlayer)
                throw Abort{StoreStatus::TotalDataSizeExceeded};
            Result version =
                db.Query("UPDATE players SET data_version = data_version + 1 WHERE id = $1 RETURNING data_version", row);
            return version.Int(0, 0);
        });
    } catch (const Abort& abort) {
        return abort.status;
    }
    return StoreStatus::Ok;
}

StoreStatus PostgresStore::UpdateStatistics(int64_t row, const std::vector<StatisticUpdate>& updates) {
    // Locks are taken in name order, so two requests naming the same statistics
    // never wait on each other in a circle.
    std::vector<StatisticUpdate> ordered = updates;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const StatisticUpdate& a, const StatisticUpdate& b) { return a.Name < b.Name; });
    try {
        return Transact(false, [&](PgConnection& db) {
            for (const auto& update : ordered) {
                const StoreStatus status =
                    ApplyStatistic(db, row, update, config.AggregationOf(update.Name), config.MaxStatistics);
                if (status != StoreStatus::Ok) throw Abort{status};
            }
            return StoreStatus::Ok;
        });
    } catch (const Abort& abort) {
        return abort.status;
    }
}

std::vector<LeaderboardRow> PostgresStore::Leaderboard(const std::string& statistic, int start, int count) {
    count = std::min(count, MAX_LEADERBOARD_ROWS);
    return Once([&](PgConnection& db) { return ReadRows(db.Query(PAGE_SQL.c_str(), statistic, start, count), start); });
}

std::vector<LeaderboardRow> PostgresStore::LeaderboardAroundPlayer(const std::string& statistic, int64_t row,
                                                                   int count) {
    count = std::min(count, MAX_LEADERBOARD_ROWS);
    return Once([&](PgConnection& db) -> std::vector<LeaderboardRow> {
        Result r = db.Query(AROUND_SQL.c_str(), row, statistic, count);
        return ReadRows(r, r.Rows() > 0 ? r.Int(0, 3) : 0);
    });
}

StoreStatus PostgresStore::AddPlayer(const std::string& customId, const std::optional<std::string>& playFabId,
                                     const std::optional<std::string>& displayName,
                                     const std::vector<StatisticUpdate>& statistics, PlayerRecord& created) {
    try {
        created = Transact(false, [&](PgConnection& db) {
            if (QueryPlayer(db, "custom_id = $1", customId)) throw Abort{StoreStatus::CustomIdTaken};
            if (playFabId && QueryPlayer(db, "playfab_id = $1", *playFabId)) throw Abort{StoreStatus::PlayFabIdTaken};
            if (displayName && QueryPlayer(db, "display_name = $1", *displayName))
                throw Abort{StoreStatus::NameNotAvailable};
            PlayerRecord p = InsertPlayer(db, customId, std::nullopt, playFabId ? *playFabId : NewUniqueId(db, "playfab_id"));
            if (displayName) {
                db.Query("UPDATE players SET display_name = $2 WHERE id = $1", p.Row, *displayName);
                p.DisplayName = *displayName;
            }
            for (const auto& update : statistics) {
                const StoreStatus status =
                    ApplyStatistic(db, p.Row, update, StatisticAggregation::Last, config.MaxStatistics);
                if (status != StoreStatus::Ok) throw Abort{status};
            }
            return p;
        });
    } catch (const Abort& abort) {
        return abort.status;
    }
    return StoreStatus::Ok;
}

}  // namespace slingcell::server
