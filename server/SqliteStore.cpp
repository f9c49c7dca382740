#include "server/SqliteStore.h"

#include "server/Crypto.h"
#include "server/RankBuckets.h"
#include "server/SqliteConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace slingcell::server {

namespace {

// 1: the first; 2: statistic_counts, filled from statistics when a version-1 file
// is opened.
constexpr int SCHEMA_VERSION = 2;
constexpr int64_t APPLICATION_ID = 0x534C4347;  // "SLCG": marks the file as ours
// Log pages after which a commit asks for a checkpoint (SQLite's own default).
constexpr int CHECKPOINT_PAGES = 1000;
// Pages of the log left uncopied by the checkpoint thread that the writer copies
// between two batches, so that the log can start again.
constexpr int TAIL_PAGES = 100;

// The whole schema. Credentials are unique so one CustomId or one Google code can
// never reach two accounts; a display name is unique across the title.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS meta(
  key TEXT PRIMARY KEY,
  value INTEGER NOT NULL) WITHOUT ROWID;
INSERT OR IGNORE INTO meta(key, value) VALUES ('statistic_seq', 0);
CREATE TABLE IF NOT EXISTS players(
  id INTEGER PRIMARY KEY,
  playfab_id TEXT NOT NULL UNIQUE,
  entity_id TEXT NOT NULL UNIQUE,
  custom_id TEXT UNIQUE,
  google_code_hash TEXT UNIQUE,
  display_name TEXT UNIQUE,
  origination TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  first_login_ms INTEGER,
  last_login_ms INTEGER,
  data_version INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sessions(
  ticket_hash TEXT PRIMARY KEY,
  player_id INTEGER NOT NULL REFERENCES players(id),
  expires_ms INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS sessions_expiry ON sessions(expires_ms);
CREATE TABLE IF NOT EXISTS user_data(
  player_id INTEGER NOT NULL REFERENCES players(id),
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  public INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL,
  PRIMARY KEY(player_id, key)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS statistic_names(
  name TEXT PRIMARY KEY,
  folded TEXT NOT NULL UNIQUE) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS statistics(
  player_id INTEGER NOT NULL REFERENCES players(id),
  name TEXT NOT NULL,
  value INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY(player_id, name)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS statistics_rank ON statistics(name, value DESC, seq ASC);
CREATE TABLE IF NOT EXISTS statistic_counts(
  name TEXT NOT NULL,
  level INTEGER NOT NULL,
  bucket INTEGER NOT NULL,
  players INTEGER NOT NULL,
  PRIMARY KEY(name, level, bucket)) WITHOUT ROWID;
)sql";

constexpr const char* PLAYER_COLUMNS =
    "id, playfab_id, entity_id, COALESCE(display_name, ''), COALESCE(custom_id, ''), origination, "
    "created_ms, COALESCE(first_login_ms, 0), COALESCE(last_login_ms, 0)";

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

PlayerRecord ReadPlayer(SqliteStatement& s) {
    PlayerRecord p;
    p.Row = s.Int(0);
    p.PlayFabId = s.Text(1);
    p.EntityId = s.Text(2);
    p.DisplayName = s.Text(3);
    p.CustomId = s.Text(4);
    p.Origination = s.Text(5);
    p.CreatedMs = s.Int(6);
    p.FirstLoginMs = s.Int(7);
    p.LastLoginMs = s.Int(8);
    return p;
}

std::optional<PlayerRecord> QueryPlayer(SqliteConnection& db, const std::string& where, auto bind) {
    SqliteStatement::Use s(db.Prepare(std::string("SELECT ") + PLAYER_COLUMNS + " FROM players WHERE " + where));
    bind(*s);
    if (!s->Step()) return std::nullopt;
    return ReadPlayer(*s);
}

// ASCII case folding: "Record" and "record" would be two leaderboards that players
// cannot tell apart, so they conflict.
std::string Fold(const std::string& name) {
    std::string out = name;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// Thrown inside a write to roll it back with a status for the caller.
struct Abort {
    StoreStatus status;
};

int64_t NextStatisticSeq(SqliteConnection& db) {
    SqliteStatement::Use s(db.Prepare("UPDATE meta SET value = value + 1 WHERE key = 'statistic_seq' RETURNING value"));
    s->Step();
    return s->Int(0);
}

std::string NewUniqueId(SqliteConnection& db, const char* column) {
    for (;;) {
        std::string id = RandomUpperHex(8);
        SqliteStatement::Use s(db.Prepare(std::string("SELECT 1 FROM players WHERE ") + column + " = ?1"));
        s->Bind(1, id);
        if (!s->Step()) return id;
    }
}

PlayerRecord InsertPlayer(SqliteConnection& db, const std::optional<std::string>& customId,
                          const std::optional<std::string>& googleHash, const std::string& playFabId) {
    PlayerRecord p;
    p.PlayFabId = playFabId;
    p.EntityId = NewUniqueId(db, "entity_id");
    p.CustomId = customId.value_or("");
    p.Origination = customId ? "CustomId" : "Google";
    p.CreatedMs = NowMs();
    SqliteStatement::Use s(db.Prepare(
        "INSERT INTO players(playfab_id, entity_id, custom_id, google_code_hash, origination, created_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id"));
    s->Bind(1, p.PlayFabId).Bind(2, p.EntityId).BindOptional(3, customId).BindOptional(4, googleHash);
    s->Bind(5, p.Origination).Bind(6, p.CreatedMs);
    s->Step();
    p.Row = s->Int(0);
    return p;
}

// Keeps the leaderboard's player counts in step with a value that changes from
// before to after, in the caller's transaction.
void CountChange(SqliteConnection& db, const std::string& name, std::optional<int64_t> before,
                 std::optional<int64_t> after) {
    for (const auto& change : rank::ChangesFor(before, after)) {
        SqliteStatement::Use s(db.Prepare(
            "INSERT INTO statistic_counts(name, level, bucket, players) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT(name, level, bucket) DO UPDATE SET players = players + excluded.players RETURNING players"));
        s->Bind(1, name).Bind(2, change.Level).Bind(3, change.Bucket).Bind(4, change.Delta);
        s->Step();
        const int64_t left = s->Int(0);
        s->Reset();
        if (left == 0) {
            SqliteStatement::Use gone(db.Prepare("DELETE FROM statistic_counts WHERE name = ?1 AND level = ?2 AND bucket = ?3"));
            gone->Bind(1, name).Bind(2, change.Level).Bind(3, change.Bucket).Run();
        }
    }
}

StoreStatus ApplyStatistic(SqliteConnection& db, int64_t row, const StatisticUpdate& update,
                           StatisticAggregation aggregation, int maxStatistics) {
    {
        SqliteStatement::Use s(db.Prepare("SELECT name FROM statistic_names WHERE folded = ?1"));
        s->Bind(1, Fold(update.Name));
        if (s->Step()) {
            if (s->Text(0) != update.Name) return StoreStatus::StatisticNameConflict;
        } else {
            SqliteStatement::Use count(db.Prepare("SELECT COUNT(*) FROM statistic_names"));
            count->Step();
            if (count->Int(0) >= maxStatistics) return StoreStatus::StatisticCountLimitExceeded;
            SqliteStatement::Use add(db.Prepare("INSERT INTO statistic_names(name, folded) VALUES (?1, ?2)"));
            add->Bind(1, update.Name).Bind(2, Fold(update.Name)).Run();
        }
    }
    std::optional<int64_t> stored;
    {
        SqliteStatement::Use s(db.Prepare("SELECT value FROM statistics WHERE player_id = ?1 AND name = ?2"));
        s->Bind(1, row).Bind(2, update.Name);
        if (s->Step()) stored = s->Int(0);
    }
    int64_t value = update.Value;
    if (stored) {
        switch (aggregation) {
        case StatisticAggregation::Last: break;
        case StatisticAggregation::Max: value = std::max(*stored, value); break;
        case StatisticAggregation::Min: value = std::min(*stored, value); break;
        case StatisticAggregation::Sum:
            value = *stored + value;
            if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
                return StoreStatus::AggregationOverflow;
            break;
        }
        // An unchanged value keeps its place among equal values: ties go to whoever
        // reached the value first.
        if (value == *stored) return StoreStatus::Ok;
        SqliteStatement::Use s(db.Prepare("UPDATE statistics SET value = ?3, seq = ?4 WHERE player_id = ?1 AND name = ?2"));
        s->Bind(1, row).Bind(2, update.Name).Bind(3, value).Bind(4, NextStatisticSeq(db)).Run();
    } else {
        SqliteStatement::Use s(db.Prepare("INSERT INTO statistics(player_id, name, value, seq) VALUES (?1, ?2, ?3, ?4)"));
        s->Bind(1, row).Bind(2, update.Name).Bind(3, value).Bind(4, NextStatisticSeq(db)).Run();
    }
    CountChange(db, update.Name, stored, value);
    return StoreStatus::Ok;
}

// Players with a value above value, from the count rows alone.
int64_t CountAbove(SqliteConnection& db, const std::string& statistic, int64_t value) {
    SqliteStatement::Use s(db.Prepare(
        "SELECT COALESCE(SUM(players), 0) FROM statistic_counts "
        "WHERE name = ?1 AND level = ?2 AND bucket > ?3 AND bucket <= ?4"));
    int64_t above = 0;
    for (const auto& range : rank::RangesAbove(value)) {
        s->Bind(1, statistic).Bind(2, range.Level).Bind(3, range.After).Bind(4, range.Last);
        s->Step();
        above += s->Int(0);
        s->Reset();
    }
    return above;
}

int64_t CountAll(SqliteConnection& db, const std::string& statistic) {
    SqliteStatement::Use s(db.Prepare(
        "SELECT COALESCE(SUM(players), 0) FROM statistic_counts WHERE name = ?1 AND level = ?2"));
    s->Bind(1, statistic).Bind(2, rank::LEVELS - 1);
    s->Step();
    return s->Int(0);
}

std::vector<LeaderboardRow> ReadBoard(SqliteConnection& db, const std::string& statistic, int64_t start, int count) {
    std::vector<LeaderboardRow> rows;
    if (count <= 0) return rows;
    // The counts say which value holds position start and how many equal values come
    // before it there; the page is then read on the rank index from that row on.
    SqliteStatement::Use buckets(db.Prepare(
        "SELECT bucket, players FROM statistic_counts WHERE name = ?1 AND level = ?2 AND bucket BETWEEN ?3 AND ?4 "
        "AND players > 0 ORDER BY bucket DESC"));
    const auto at = rank::Locate(start, [&](int level, int64_t first, int64_t last) {
        std::vector<std::pair<int64_t, int64_t>> out;
        buckets->Bind(1, statistic).Bind(2, level).Bind(3, first).Bind(4, last);
        while (buckets->Step()) out.emplace_back(buckets->Int(0), buckets->Int(1));
        buckets->Reset();
        return out;
    });
    if (!at) return rows;
    int64_t position = start;
    auto read = [&](SqliteStatement& s) {
        while (s.Step()) rows.push_back({s.Text(0), s.Text(1), static_cast<int32_t>(s.Int(2)), static_cast<int32_t>(position++)});
    };
    {
        SqliteStatement::Use s(db.Prepare(
            "SELECT p.playfab_id, COALESCE(p.display_name, ''), page.value FROM "
            "(SELECT player_id, value, seq FROM statistics WHERE name = ?1 AND value = ?2 "
            " ORDER BY seq ASC LIMIT ?3 OFFSET ?4) AS page "
            "JOIN players p ON p.id = page.player_id ORDER BY page.seq ASC"));
        s->Bind(1, statistic).Bind(2, at->Value).Bind(3, count).Bind(4, at->TiesBefore);
        read(*s);
    }
    if (rows.size() < static_cast<size_t>(count)) {
        SqliteStatement::Use s(db.Prepare(
            "SELECT p.playfab_id, COALESCE(p.display_name, ''), page.value FROM "
            "(SELECT player_id, value, seq FROM statistics WHERE name = ?1 AND value < ?2 "
            " ORDER BY value DESC, seq ASC LIMIT ?3) AS page "
            "JOIN players p ON p.id = page.player_id ORDER BY page.value DESC, page.seq ASC"));
        s->Bind(1, statistic).Bind(2, at->Value).Bind(3, count - static_cast<int>(rows.size()));
        read(*s);
    }
    return rows;
}

}  // namespace

// A pooled read connection, returned to the pool when the lease ends.
class SqliteStore::ReadLease {
public:
    explicit ReadLease(SqliteStore& s) : store(s) {
        std::unique_lock lock(store.readersMutex);
        for (;;) {
            if (!store.idleReaders.empty()) {
                connection = std::move(store.idleReaders.back());
                store.idleReaders.pop_back();
                return;
            }
            if (store.readerCount < std::max(1, store.config.DatabaseConnections)) {
                ++store.readerCount;
                lock.unlock();
                try {
                    connection = std::make_unique<SqliteConnection>(store.file);
                } catch (...) {
                    std::lock_guard relock(store.readersMutex);
                    --store.readerCount;
                    throw;
                }
                return;
            }
            store.readerReturned.wait(lock);
        }
    }
    ~ReadLease() {
        std::lock_guard lock(store.readersMutex);
        store.idleReaders.push_back(std::move(connection));
        store.readerReturned.notify_one();
    }
    SqliteConnection& operator*() { return *connection; }

private:
    SqliteStore& store;
    std::unique_ptr<SqliteConnection> connection;
};

namespace {

// Runs work(db) inside a transaction opened with `begin`: committed when it returns,
// rolled back when it throws.
template <class F>
auto InTransaction(SqliteConnection& db, const char* begin, F&& work) {
    db.Exec(begin);
    try {
        auto result = work(db);
        db.Exec("COMMIT");
        return result;
    } catch (...) {
        try {
            db.Exec("ROLLBACK");
        } catch (const SqliteError&) {
            // SQLite may already have rolled back (disk full, I/O error).
        }
        throw;
    }
}

}  // namespace

struct SqliteStore::WriteJob {
    std::function<void(SqliteConnection&)> run;
    std::exception_ptr error;
    bool done = false;
};

template <class F>
auto SqliteStore::Write(F&& work) {
    using Result = decltype(work(*writer));
    std::optional<Result> result;
    WriteJob job;
    job.run = [&](SqliteConnection& db) { result.emplace(work(db)); };
    Commit(job);
    return std::move(*result);
}

void SqliteStore::Commit(WriteJob& job) {
    std::unique_lock lock(writeMutex);
    // A write that arrives while the store closes would wait for a writer that is
    // gone: it fails instead, having changed nothing.
    if (stopping) throw SqliteError(SQLITE_MISUSE, "the database is closing");
    pendingWrites.push_back(&job);
    writeQueued.notify_one();
    writeDone.wait(lock, [&] { return job.done; });
    if (job.error) std::rethrow_exception(job.error);
}

// The writer thread commits every write that is waiting as one batch, and goes
// straight on to those that arrived meanwhile: no caller has to wake up to take
// its turn, so a write waits for at most the commit in progress and its own.
void SqliteStore::WriterLoop() {
    std::unique_lock lock(writeMutex);
    for (;;) {
        writeQueued.wait(lock, [&] { return stopping || !pendingWrites.empty(); });
        if (pendingWrites.empty()) return;  // stopping, and nothing left to write
        std::vector<WriteJob*> batch;
        batch.swap(pendingWrites);
        lock.unlock();
        RunBatch(batch);
        lock.lock();
        for (WriteJob* j : batch) j->done = true;
        writeDone.notify_all();
        lock.unlock();
        CopyLogTail();
        lock.lock();
    }
}

// Between two batches, once the checkpoint thread has copied all but a short tail
// of a long log, the writer copies the tail itself: with no commit running beside
// it, it copies everything, and the next write starts the log again from its
// beginning. (Passes beside a busy writer are always a few commits behind, and the
// log would only grow.)
void SqliteStore::CopyLogTail() {
    if (logPages < CHECKPOINT_PAGES || logPages - copiedPages.load() > TAIL_PAGES) return;
    try {
        if (const auto done = writer->Checkpoint()) {
            copiedPages.store(done->CopiedPages);
            logPages = done->LogPages;
        }
    } catch (const SqliteError&) {
        // Left for the checkpoint thread; the log stays readable and durable.
    }
}

// Copies the log into the database file beside the writer (SQLite's passive
// checkpoint takes no lock that writers or readers wait for), so no commit pays
// for a checkpoint. Asked for by the writer's commit hook once CHECKPOINT_PAGES
// pages of the log are not yet copied.
//
// The log starts again from its beginning (instead of growing) only when a write
// begins after a checkpoint has copied all of it; commits made during a pass leave
// a short tail, so a pass is followed by a few more on that tail at once.
void SqliteStore::CheckpointLoop() {
    std::unique_ptr<SqliteConnection> db;
    std::unique_lock lock(checkpointMutex);
    for (;;) {
        checkpointWanted.wait(lock, [&] { return stopping || checkpointDue; });
        if (stopping) return;
        checkpointDue = false;
        lock.unlock();
        try {
            if (!db) db = std::make_unique<SqliteConnection>(file);
            for (int pass = 0; pass < 4; ++pass) {
                const auto done = db->Checkpoint();
                if (!done) break;  // the writer is copying the tail
                copiedPages.store(done->CopiedPages);
                if (done->CopiedPages >= done->LogPages) break;
            }
        } catch (const SqliteError&) {
            // A failing checkpoint leaves the log as it was; a later commit asks
            // again, and the log stays readable and durable meanwhile.
            db.reset();
        }
        lock.lock();
    }
}

void SqliteStore::RunBatch(const std::vector<WriteJob*>& batch) {
    SqliteConnection& db = *writer;
    auto failAll = [&](std::exception_ptr error) {
        for (WriteJob* j : batch)
            if (!j->error) j->error = error;
    };
    try {
        db.Exec("BEGIN IMMEDIATE");
    } catch (...) {
        failAll(std::current_exception());
        return;
    }
    for (WriteJob* j : batch) {
        try {
            db.Exec("SAVEPOINT one_write");
            j->run(db);
            db.Exec("RELEASE one_write");
        } catch (...) {
            j->error = std::current_exception();
            bool kept = db.InTransaction();
            if (kept) {
                try {
                    db.Exec("ROLLBACK TO one_write");
                    db.Exec("RELEASE one_write");
                } catch (const SqliteError&) {
                    kept = false;
                }
            }
            if (!kept) {
                // SQLite gave up the whole transaction (I/O error, disk full): the
                // writes before this one are gone too, and none after it is tried.
                try {
                    if (db.InTransaction()) db.Exec("ROLLBACK");
                } catch (const SqliteError&) {
                }
                failAll(j->error);
                return;
            }
        }
    }
    try {
        db.Exec("COMMIT");
    } catch (...) {
        const auto error = std::current_exception();
        try {
            if (db.InTransaction()) db.Exec("ROLLBACK");
        } catch (const SqliteError&) {
        }
        failAll(error);
    }
}

template <class F>
auto SqliteStore::Read(F&& work) {
    ReadLease lease(*this);
    // One snapshot for all the statements of the read.
    return InTransaction(*lease, "BEGIN", std::forward<F>(work));
}

SqliteStore::SqliteStore(const std::filesystem::path& f, ServerConfig c) : PlayerStore(std::move(c)), file(f) {
    writer = std::make_unique<SqliteConnection>(file);
    SqliteConnection& db = *writer;
    int64_t version = 0;
    int64_t application = 0;
    {
        SqliteStatement::Use s(db.Prepare("PRAGMA user_version"));
        s->Step();
        version = s->Int(0);
    }
    {
        SqliteStatement::Use s(db.Prepare("PRAGMA application_id"));
        s->Step();
        application = s->Int(0);
    }
    if (application != 0 && application != APPLICATION_ID)
        throw std::runtime_error(file.string() + " is the database of another program");
    if (version > SCHEMA_VERSION)
        throw std::runtime_error(file.string() + " was written by a newer slingcell-server (schema " +
                                 std::to_string(version) + ")");
    db.Exec("BEGIN IMMEDIATE");
    try {
        db.Exec(SCHEMA);
        if (version < 2) {
            // A file from before the leaderboard's counts: they are made from the
            // stored values, in the same transaction as the new version number.
            db.Exec("DELETE FROM statistic_counts");
            db.Exec(rank::FILL_COUNTS_SQL);
        }
        db.Exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
        db.Exec("PRAGMA application_id = " + std::to_string(APPLICATION_ID));
        db.Exec("COMMIT");
    } catch (...) {
        try {
            db.Exec("ROLLBACK");
        } catch (const SqliteError&) {
        }
        throw;
    }
    db.OnCommit([this](int pages) {
        logPages = pages;
        int copied = copiedPages.load();
        if (pages < copied) copiedPages.store(copied = 0);  // the log started again
        if (pages - copied < CHECKPOINT_PAGES) return;
        {
            std::lock_guard lock(checkpointMutex);
            checkpointDue = true;
        }
        checkpointWanted.notify_one();
    });
    writerThread = std::thread([this] { WriterLoop(); });
    checkpointThread = std::thread([this] { CheckpointLoop(); });
}

SqliteStore::~SqliteStore() {
    {
        std::scoped_lock lock(writeMutex, checkpointMutex);
        stopping = true;
    }
    writeQueued.notify_all();
    checkpointWanted.notify_all();
    if (writerThread.joinable()) writerThread.join();
    if (checkpointThread.joinable()) checkpointThread.join();
}

std::optional<LoginOutcome> SqliteStore::Login(Credential kind, const std::string& credential, bool create) {
    const std::string column = kind == Credential::CustomId ? "custom_id" : "google_code_hash";
    return Write([&](SqliteConnection& db) -> std::optional<LoginOutcome> {
        LoginOutcome out;
        auto found = QueryPlayer(db, column + " = ?1", [&](SqliteStatement& s) { s.Bind(1, credential); });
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
        {
            SqliteStatement::Use s(db.Prepare(
                "UPDATE players SET last_login_ms = ?2, first_login_ms = COALESCE(first_login_ms, ?2) WHERE id = ?1"));
            s->Bind(1, out.Player.Row).Bind(2, now).Run();
        }
        {
            SqliteStatement::Use s(db.Prepare("DELETE FROM sessions WHERE expires_ms <= ?1"));
            s->Bind(1, now).Run();
        }
        // 32 random bytes: a ticket cannot be guessed; only its hash is stored, so a
        // copy of the database opens no session.
        out.SessionTicket = out.Player.PlayFabId + "-" + RandomHex(32);
        out.ExpiresMs = now + std::chrono::duration_cast<std::chrono::milliseconds>(config.SessionLifetime).count();
        SqliteStatement::Use s(db.Prepare("INSERT INTO sessions(ticket_hash, player_id, expires_ms) VALUES (?1, ?2, ?3)"));
        s->Bind(1, Sha256Hex(out.SessionTicket)).Bind(2, out.Player.Row).Bind(3, out.ExpiresMs).Run();
        return out;
    });
}

std::optional<Session> SqliteStore::Authenticate(const std::string& ticket) {
    if (ticket.empty()) return std::nullopt;
    const std::string hash = Sha256Hex(ticket);
    return Read([&](SqliteConnection& db) -> std::optional<Session> {
        SqliteStatement::Use s(db.Prepare(
            "SELECT p.id, p.playfab_id FROM sessions t JOIN players p ON p.id = t.player_id "
            "WHERE t.ticket_hash = ?1 AND t.expires_ms > ?2"));
        s->Bind(1, hash).Bind(2, NowMs());
        if (!s->Step()) return std::nullopt;
        return Session{s->Int(0), s->Text(1)};
    });
}

std::optional<PlayerRecord> SqliteStore::FindPlayer(const std::string& playFabId) {
    return Read([&](SqliteConnection& db) {
        return QueryPlayer(db, "playfab_id = ?1", [&](SqliteStatement& s) { s.Bind(1, playFabId); });
    });
}

std::optional<PlayerRecord> SqliteStore::FindPlayer(int64_t row) {
    return Read([&](SqliteConnection& db) {
        return QueryPlayer(db, "id = ?1", [&](SqliteStatement& s) { s.Bind(1, row); });
    });
}

void SqliteStore::Check() {
    Read([&](SqliteConnection& db) {
        SqliteStatement::Use s(db.Prepare("SELECT COUNT(*) FROM meta"));
        s->Step();
        return s->Int(0);
    });
}

std::optional<PlayerRecord> SqliteStore::FindByDisplayName(const std::string& displayName) {
    return Read([&](SqliteConnection& db) {
        return QueryPlayer(db, "display_name = ?1", [&](SqliteStatement& s) { s.Bind(1, displayName); });
    });
}

StoreStatus SqliteStore::SetDisplayName(int64_t row, const std::string& displayName) {
    return Write([&](SqliteConnection& db) {
        {
            SqliteStatement::Use s(db.Prepare("SELECT id FROM players WHERE display_name = ?1"));
            s->Bind(1, displayName);
            if (s->Step()) return s->Int(0) == row ? StoreStatus::Ok : StoreStatus::NameNotAvailable;
        }
        SqliteStatement::Use s(db.Prepare("UPDATE players SET display_name = ?2 WHERE id = ?1"));
        s->Bind(1, row).Bind(2, displayName).Run();
        return db.Changes() == 1 ? StoreStatus::Ok : StoreStatus::AccountNotFound;
    });
}

UserDataSet SqliteStore::GetUserData(int64_t row, bool includePrivate, const std::vector<std::string>& keys) {
    return Read([&](SqliteConnection& db) {
        UserDataSet out;
        {
            SqliteStatement::Use s(db.Prepare("SELECT data_version FROM players WHERE id = ?1"));
            s->Bind(1, row);
            if (s->Step()) out.Version = s->Int(0);
        }
        SqliteStatement::Use s(db.Prepare(
            "SELECT key, value, updated_ms, public FROM user_data WHERE player_id = ?1 AND (?2 OR public)"));
        s->Bind(1, row).Bind(2, includePrivate ? 1 : 0);
        while (s->Step()) {
            std::string key = s->Text(0);
            if (!keys.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
            out.Records[std::move(key)] = UserDataRecord{s->Text(1), s->Int(2), s->Int(3) != 0};
        }
        return out;
    });
}

StoreStatus SqliteStore::UpdateUserData(int64_t row, const std::map<std::string, std::optional<std::string>>& changes,
                                        bool makePublic, int64_t& newVersion) {
    try {
        newVersion = Write([&](SqliteConnection& db) {
            const int64_t now = NowMs();
            for (const auto& [key, value] : changes) {
                if (value) {
                    SqliteStatement::Use s(db.Prepare(
                        "INSERT INTO user_data(player_id, key, value, public, updated_ms) VALUES (?1, ?2, ?3, ?4, ?5) "
                        "ON CONFLICT(player_id, key) DO UPDATE SET value = excluded.value, "
                        "public = excluded.public, updated_ms = excluded.updated_ms"));
                    s->Bind(1, row).Bind(2, key).Bind(3, *value).Bind(4, makePublic ? 1 : 0).Bind(5, now).Run();
                } else {
                    SqliteStatement::Use s(db.Prepare("DELETE FROM user_data WHERE player_id = ?1 AND key = ?2"));
                    s->Bind(1, row).Bind(2, key).Run();
                }
            }
            {
                SqliteStatement::Use s(db.Prepare(
                    "SELECT COALESCE(SUM(length(CAST(key AS BLOB)) + length(CAST(value AS BLOB))), 0) "
                    "FROM user_data WHERE player_id = ?1"));
                s->Bind(1, row);
                s->Step();
                if (static_cast<uint64_t>(s->Int(0)) > config.MaxUserDataBytesPerPlayer)
                    throw Abort{StoreStatus::TotalDataSizeExceeded};
            }
            SqliteStatement::Use s(db.Prepare(
                "UPDATE players SET data_version = data_version + 1 WHERE id = ?1 RETURNING data_version"));
            s->Bind(1, row);
            if (!s->Step()) throw Abort{StoreStatus::AccountNotFound};
            return s->Int(0);
        });
    } catch (const Abort& abort) {
        return abort.status;
    }
    return StoreStatus::Ok;
}

StoreStatus SqliteStore::UpdateStatistics(int64_t row, const std::vector<StatisticUpdate>& updates) {
    try {
        return Write([&](SqliteConnection& db) {
            for (const auto& update : updates) {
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

std::vector<LeaderboardRow> SqliteStore::Leaderboard(const std::string& statistic, int start, int count) {
    count = std::min(count, MAX_LEADERBOARD_ROWS);
    return Read([&](SqliteConnection& db) { return ReadBoard(db, statistic, start, count); });
}

std::vector<LeaderboardRow> SqliteStore::LeaderboardAroundPlayer(const std::string& statistic, int64_t row, int count) {
    count = std::min(count, MAX_LEADERBOARD_ROWS);
    return Read([&](SqliteConnection& db) -> std::vector<LeaderboardRow> {
        int64_t value = 0, seq = 0;
        {
            SqliteStatement::Use s(db.Prepare("SELECT value, seq FROM statistics WHERE player_id = ?1 AND name = ?2"));
            s->Bind(1, row).Bind(2, statistic);
            if (!s->Step()) return {};
            value = s->Int(0);
            seq = s->Int(1);
        }
        int64_t rank = CountAbove(db, statistic, value);
        {
            SqliteStatement::Use tied(db.Prepare(
                "SELECT COUNT(*) FROM statistics WHERE name = ?1 AND value = ?2 AND seq < ?3"));
            tied->Bind(1, statistic).Bind(2, value).Bind(3, seq);
            tied->Step();
            rank += tied->Int(0);
        }
        const int64_t total = CountAll(db, statistic);
        // The player sits in the middle of the window (first for a window of one),
        // which slides to stay inside the board.
        int64_t start = std::min<int64_t>(rank - count / 2, total - count);
        start = std::max<int64_t>(0, std::min(start, rank));
        return ReadBoard(db, statistic, start, count);
    });
}

StoreStatus SqliteStore::AddPlayer(const std::string& customId, const std::optional<std::string>& playFabId,
                                   const std::optional<std::string>& displayName,
                                   const std::vector<StatisticUpdate>& statistics, PlayerRecord& created) {
    try {
        created = Write([&](SqliteConnection& db) {
            if (QueryPlayer(db, "custom_id = ?1", [&](SqliteStatement& s) { s.Bind(1, customId); }))
                throw Abort{StoreStatus::CustomIdTaken};
            if (playFabId && QueryPlayer(db, "playfab_id = ?1", [&](SqliteStatement& s) { s.Bind(1, *playFabId); }))
                throw Abort{StoreStatus::PlayFabIdTaken};
            if (displayName && QueryPlayer(db, "display_name = ?1", [&](SqliteStatement& s) { s.Bind(1, *displayName); }))
                throw Abort{StoreStatus::NameNotAvailable};
            PlayerRecord p = InsertPlayer(db, customId, std::nullopt, playFabId ? *playFabId : NewUniqueId(db, "playfab_id"));
            if (displayName) {
                SqliteStatement::Use s(db.Prepare("UPDATE players SET display_name = ?2 WHERE id = ?1"));
                s->Bind(1, p.Row).Bind(2, *displayName).Run();
                p.DisplayName = *displayName;
            }
            for (const auto& update : statistics) {
                // Provisioning sets the value as given, whatever the aggregation.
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

void BackupSqliteDatabase(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!std::filesystem::exists(from)) throw std::runtime_error(from.string() + " does not exist");
    if (std::filesystem::exists(to)) throw std::runtime_error(to.string() + " exists already; choose a new file");
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    auto fail = [&](sqlite3* db, const std::string& what) {
        const std::string message = what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        const int code = db ? sqlite3_errcode(db) : SQLITE_NOMEM;
        sqlite3_close(source);
        sqlite3_close(target);
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
        throw SqliteError(code, message);
    };
    if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) fail(source, from.string());
    sqlite3_busy_timeout(source, 5000);
    {
        sqlite3_stmt* s = nullptr;
        int64_t application = 0;
        if (sqlite3_prepare_v2(source, "PRAGMA application_id", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            application = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        if (application != APPLICATION_ID) {
            sqlite3_close(source);
            throw std::runtime_error(from.string() + " is not a slingcell-server database");
        }
    }
    if (sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        fail(target, to.string());
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) fail(target, to.string());
    int rc = SQLITE_OK;
    // A few pages at a time, so writers are held up only briefly; a write in between
    // restarts the copy, which still ends with one consistent snapshot.
    while ((rc = sqlite3_backup_step(backup, 256)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        sqlite3_sleep(5);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) fail(target, "backup to " + to.string());
    sqlite3_close(source);
    if (sqlite3_close(target) != SQLITE_OK) fail(nullptr, to.string());
}

bool PlayerStore::IsPostgresUrl(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

}  // namespace slingcell::server
