#pragma once
// The players in one SQLite file (WAL, synchronous=FULL): the default store, used by
// the game's embedded server and by a single slingcell-server.
//
// Writes go through one writer connection on a thread of its own and are committed
// in groups: the writes that arrive while a commit is on its way to the disk wait
// for it and then share the next commit (each in a savepoint of its own, so a
// refused write changes nothing and leaves the others in place). Every write still
// returns only after its commit. The log is copied into the database file by a
// checkpoint thread beside the writer, never inside a commit. Reads use a pool of
// connections and run beside the writer. Throws SqliteError when the database fails
// (disk full, I/O error); a failed write changes nothing.

#include "server/PlayerStore.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace slingcell::server {

class SqliteConnection;

// Copies the SQLite database at from into a new file to, consistently, while servers
// keep using it (SQLite's online backup, page by page). Throws SqliteError, or
// std::runtime_error when to exists already or from is not a server database.
void BackupSqliteDatabase(const std::filesystem::path& from, const std::filesystem::path& to);

class SqliteStore final : public PlayerStore {
public:
    // Opens or creates the database. Throws SqliteError when the file cannot be used,
    // std::runtime_error when it belongs to another program or a newer server.
    SqliteStore(const std::filesystem::path& file, ServerConfig config);
    ~SqliteStore() override;

    // PlayerStore
    std::optional<LoginOutcome> Login(Credential kind, const std::string& credential, bool create) override;
    std::optional<Session> Authenticate(const std::string& ticket) override;
    std::optional<PlayerRecord> FindPlayer(const std::string& playFabId) override;
    std::optional<PlayerRecord> FindPlayer(int64_t row) override;
    std::optional<PlayerRecord> FindByDisplayName(const std::string& displayName) override;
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
    void Check() override;

private:
    class ReadLease;
    template <class F>
    auto Write(F&& work);
    template <class F>
    auto Read(F&& work);

    const std::filesystem::path file;

    struct WriteJob;
    void Commit(WriteJob& job);
    void RunBatch(const std::vector<WriteJob*>& batch);
    void WriterLoop();
    void CopyLogTail();
    void CheckpointLoop();

    std::mutex writeMutex;
    std::condition_variable writeQueued;
    std::condition_variable writeDone;
    std::vector<WriteJob*> pendingWrites;
    bool stopping = false;  // under writeMutex and checkpointMutex
    std::unique_ptr<SqliteConnection> writer;
    std::thread writerThread;
    int logPages = 0;  // the log's length after the last commit (writer thread only)

    std::mutex checkpointMutex;
    std::condition_variable checkpointWanted;
    bool checkpointDue = false;
    std::atomic<int> copiedPages{0};  // log pages in the database file after the last checkpoint
    std::thread checkpointThread;

    std::mutex readersMutex;
    std::condition_variable readerReturned;
    std::vector<std::unique_ptr<SqliteConnection>> idleReaders;
    int readerCount = 0;
};

}  // namespace slingcell::server
