#pragma once
// The server's data: players, their sessions, per-player data and statistics, behind
// one interface with two stores: SqliteStore (one file, the default, embedded and
// standalone) and PostgresStore (a PostgreSQL database that any number of server
// processes share). Every method that changes data returns only after its
// transaction has committed, so an answer built from its result describes data that
// is durable.
//
// Thread-safe. Throws (SqliteError, PostgresError) when the database fails (disk
// full, I/O error, connection lost); a failed write changes nothing.

#include "server/ServerConfig.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace slingcell::server {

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

// The most rows a leaderboard page or window holds (MaxResultsCount's limit).
inline constexpr int MAX_LEADERBOARD_ROWS = 100;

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
    // Opens or creates the store at location: a postgresql:// (or postgres://) URL,
    // or else the path of a SQLite file. Throws when it cannot be used.
    static std::unique_ptr<PlayerStore> Open(const std::string& location, ServerConfig config);
    // Whether location names a PostgreSQL database rather than a file.
    static bool IsPostgresUrl(const std::string& location);

    virtual ~PlayerStore() = default;
    PlayerStore(const PlayerStore&) = delete;
    PlayerStore& operator=(const PlayerStore&) = delete;

    // Finds the account for credential, creating it when absent and create is set,
    // and opens a session. None when the account is absent and create is false.
    virtual std::optional<LoginOutcome> Login(Credential kind, const std::string& credential, bool create) = 0;

    // The owner of a ticket that is known and not expired.
    virtual std::optional<Session> Authenticate(const std::string& ticket) = 0;

    virtual std::optional<PlayerRecord> FindPlayer(const std::string& playFabId) = 0;
    virtual std::optional<PlayerRecord> FindPlayer(int64_t row) = 0;
    virtual std::optional<PlayerRecord> FindByDisplayName(const std::string& displayName) = 0;

    // Runs a trivial query; throws when the database cannot answer (the health check).
    virtual void Check() = 0;

    // NameNotAvailable when another player has the name.
    virtual StoreStatus SetDisplayName(int64_t row, const std::string& displayName) = 0;

    // The player's data; with includePrivate false only the Public keys. keys, when
    // not empty, limits the reply to those keys.
    virtual UserDataSet GetUserData(int64_t row, bool includePrivate, const std::vector<std::string>& keys) = 0;

    // Sets (value) or removes (none) each key; written keys take the given permission.
    // The data version grows by one. TotalDataSizeExceeded leaves everything as it was.
    virtual StoreStatus UpdateUserData(int64_t row, const std::map<std::string, std::optional<std::string>>& changes,
                                       bool makePublic, int64_t& newVersion) = 0;

    // Applies all updates or none: StatisticNameConflict, StatisticCountLimitExceeded
    // or AggregationOverflow refuse the whole request.
    virtual StoreStatus UpdateStatistics(int64_t row, const std::vector<StatisticUpdate>& updates) = 0;

    // count rows (at most MAX_LEADERBOARD_ROWS) from position start, best first (value
    // descending, earlier change first).
    virtual std::vector<LeaderboardRow> Leaderboard(const std::string& statistic, int start, int count) = 0;

    // count rows (at most MAX_LEADERBOARD_ROWS) around the player; empty when the player
    // has no value for the statistic.
    virtual std::vector<LeaderboardRow> LeaderboardAroundPlayer(const std::string& statistic, int64_t row,
                                                                int count) = 0;

    // Provisions an account with a custom ID (for slingcell-server add-player): an
    // optional fixed PlayFab ID, display name and statistic values set as given.
    virtual StoreStatus AddPlayer(const std::string& customId, const std::optional<std::string>& playFabId,
                                  const std::optional<std::string>& displayName,
                                  const std::vector<StatisticUpdate>& statistics, PlayerRecord& created) = 0;

    [[nodiscard]] const ServerConfig& Config() const { return config; }

protected:
    explicit PlayerStore(ServerConfig c) : config(std::move(c)) {}
    const ServerConfig config;
};

}  // namespace slingcell::server
