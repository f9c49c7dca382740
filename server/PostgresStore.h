#pragma once
// The players in a PostgreSQL database (libpq), shared by any number of
// slingcell-server processes: no state lives in a process, so any replica accepts
// any ticket. Every change is one transaction on row locks taken in the database
// (a statistic is read FOR UPDATE and written in the same transaction), so
// aggregation stays exact and display names unique under concurrent requests from
// many replicas; a transaction that loses a race (deadlock, serialization failure,
// a unique key taken meanwhile) is run again from the start.
//
// Connections are pooled, at most one per worker thread. Throws PostgresError when
// the database fails or cannot be reached; a failed write changes nothing.

#include "server/PlayerStore.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace slingcell::server {

class PostgresError : public std::runtime_error {
public:
    PostgresError(std::string sqlState, const std::string& message)
        : std::runtime_error(message), SqlState(std::move(sqlState)) {}
    std::string SqlState;  // five characters, "" when the connection failed
};

class PgConnection;

class PostgresStore final : public PlayerStore {
public:
    // Connects to url (postgresql://user@host:port/db?host=/socket/dir ...) and
    // creates the tables when missing. Throws PostgresError or std::runtime_error.
    PostgresStore(const std::string& url, ServerConfig config);
    ~PostgresStore() override;

    // PlayerStore
    std::optional<LoginOutcome> Login(Credential kind, const std::string& credential, bool create) override;
    std::optional<Session> Authenticate(const std::string& ticket) override;
    std::optional<PlayerRecord> FindPlayer(const std::string& playFabId) override;
    std::optional<PlayerRecord> FindPlayer(int64_t row) override;
    std::optional<PlayerRecord> FindByDisplayName(const std::string& displayName) override;
    void Check() override;
    StoreStatus SetDisplayName(int64_t row, const std::string& displayName) override;
    UserDataSet GetUserData(int64_t row, bool includePrivate, const std::vector<std::string>& keys) override;
    StoreStatus UpdateUserData(int64_t row, const std::map<std::string, std::optional<std::string>>& changes,
                               bool makePublic, int64_t& newVersion) override;
    StoreStatus UpdateStatistics(int64_t row, const std::vector<StatisticUpdate>& updates) override;
    std::vector<LeaderboardRow> Leaderboard(const std::string& statistic, int start, int count) override;
    std::vector<LeaderboardRow> LeaderboardAroundPlayer(const std::string& statistic, int64_t row, int count) override;
    StoreStatus AddPlayer(const std::string& customId, const std::optional<std::string>& playFabId,
                          const std::optional<std::string>& displayName,
                          const std::vector<StatisticUpdate>& statistics, PlayerRecord& created) override;

private:
    class Lease;
    template <class F>
    auto Transact(bool readOnly, F&& work);
    template <class F>
    auto Once(F&& work);

    const std::string url;
    std::mutex poolMutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<PgConnection>> idle;
    int open = 0;
    int maxOpen = 1;
};

}  // namespace slingcell::server
