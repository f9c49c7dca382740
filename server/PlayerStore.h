#pragma once
// The server's data: players, their sessions, per-player data and statistics, kept
// in one SQLite file (WAL, synchronous=FULL). Every method that changes data returns
// only after its transaction has committed, so an answer built from its result
// describes data that is on disk.
//
// Thread-safe: writes are serialised by one writer connection; reads use a pool of
// connections and run beside the writer. Throws SqliteError when the database fails
// (disk full, I/O error); a failed write changes nothing.

#include "server/ServerConfig.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace slingcell::server {

class SqliteConnection;

struct PlayerRecord {
    int64_t Row = 0;            // database key, never sent
    std::string PlayFabId;      // 16 uppercase hex characters
    std::string EntityId;       // title player account id
    std::string DisplayName;    // empty until set
    std::string CustomId;       // empty for a Google account
    std::string Origination;    // "CustomId" or "Google"
    int64_t CreatedMs = 0;      // Unix time in milliseconds
    int64_t FirstLoginMs = 0;   // 0 = never
    int64_t LastLoginMs = 0;    // 0 = never
};

// A valid session ticket's owner.
struct Session {
    int64_t PlayerRow = 0;
    std::string PlayFabId;
};

struct LoginOutcome {
    PlayerRecord Player;
    bool NewlyCreated = false;
    std::string SessionTicket;   // the only copy in the clear; the store keeps its hash
    int64_t PreviousLoginMs = 0; // 0 = first login
    int64_t ExpiresMs = 0;
};

// What identifies an account at login.
enum class Credential {
    CustomId,        // the CustomId text
    GoogleCodeHash,  // SHA-256 hex of a Google/Play Games server auth code
};

struct UserDataRecord {
    std::string Value;
    int64_t UpdatedMs = 0;
    bool Public = false;
};

struct UserDataSet {
    std::map<std::string, UserDataRecord> Records;
    int64_t Version = 0;
};

struct StatisticUpdate {
    std::string Name;
    int32_t Value = 0;
};

struct LeaderboardRow {
    std::string PlayFabId;
    std::string DisplayName;
    int32_t Value = 0;
    int32_t Position = 0;  // 0-based over the whole board
};

// Outcomes that are the caller's fault or a rule of the title, not a failure.
enum class StoreStatus {
    Ok,
    AccountNotFound,
    NameNotAvailable,
    TotalDataSizeExceeded,
    StatisticCountLimitExceeded,
    StatisticNameConflict,
    AggregationOverflow,
    CustomIdTaken,
    PlayFabIdTaken,
};

class PlayerStore {
public:
    // Opens or creates the database. Throws SqliteError when the file cannot be used,
    // std::runtime_error when it belongs to another program or a newer server.
    PlayerStore(const std::filesystem::path& file, ServerConfig config);
    ~PlayerStore();
    PlayerStore(const PlayerStore&) = delete;
    PlayerStore& operator=(const PlayerStore&) = delete;

    // Finds the account for credential, creating it when absent and create is set,
    // and opens a session. None when the account is absent and create is false.
    std::optional<LoginOutcome> Login(Credential kind, const std::string& credential, bool create);

    // The owner of a ticket that is known and not expired.
    std::optional<Session> Authenticate(const std::string& ticket);

    std::optional<PlayerRecord> FindPlayer(const std::string& playFabId);
    std::optional<PlayerRecord> FindPlayer(int64_t row);
    std::optional<PlayerRecord> FindByDisplayName(const std::string& displayName);

    // NameNotAvailable when another player has the name.
    StoreStatus SetDisplayName(int64_t row, const std::string& displayName);

    // The player's data; with includePrivate false only the Public keys. keys, when
    // not empty, limits the reply to those keys.
    UserDataSet GetUserData(int64_t row, bool includePrivate, const std::vector<std::string>& keys);

    // Sets (value) or removes (none) each key; written keys take the given permission.
    // The data version grows by one. TotalDataSizeExceeded leaves everything as it was.
    StoreStatus UpdateUserData(int64_t row, const std::map<std::string, std::optional<std::string>>& changes,
                               bool makePublic, int64_t& newVersion);

    // Applies all updates or none: StatisticNameConflict, StatisticCountLimitExceeded
    // or AggregationOverflow refuse the whole request.
    StoreStatus UpdateStatistics(int64_t row, const std::vector<StatisticUpdate>& updates);

    // count rows from position start, best first (value descending, earlier change first).
    std::vector<LeaderboardRow> Leaderboard(const std::string& statistic, int start, int count);

    // count rows around the player; empty when the player has no value for the statistic.
    std::vector<LeaderboardRow> LeaderboardAroundPlayer(const std::string& statistic, int64_t row, int count);

    // Provisions an account with a custom ID (for slingcell-server add-player): an
    // optional fixed PlayFab ID, display name and statistic values set as given.
    StoreStatus AddPlayer(const std::string& customId, const std::optional<std::string>& playFabId,
                          const std::optional<std::string>& displayName,
                          const std::vector<StatisticUpdate>& statistics, PlayerRecord& created);

    // Runs a trivial query; throws when the database cannot answer (for the health check).
    void Check();

    [[nodiscard]] const ServerConfig& Config() const { return config; }

private:
    class ReadLease;
    template <class F>
    auto Write(F&& work);
    template <class F>
    auto Read(F&& work);

    const ServerConfig config;
    const std::filesystem::path file;

    std::mutex writeMutex;
    std::unique_ptr<SqliteConnection> writer;

    std::mutex readersMutex;
    std::condition_variable readerReturned;
    std::vector<std::unique_ptr<SqliteConnection>> idleReaders;
    int readerCount = 0;
};

}  // namespace slingcell::server
