#pragma once
// Settings of the local PlayFab-compatible server. Every field has the default the
// game relies on; slingcell-server's command line changes some of them.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/ServerTitle.h"

namespace slingcell::server {

// How a reported statistic value combines with the stored one.
enum class StatisticAggregation {
    Last,  // the new value replaces the stored one
    Max,   // the higher of the two stays
    Min,   // the lower of the two stays
    Sum,   // the new value is added (int32 overflow is refused)
};

// "last", "max", "min" or "sum" (any case); none for anything else.
std::optional<StatisticAggregation> ParseAggregation(std::string_view text);

// The title the server answers for when none is configured (the client knows it too).
inline constexpr const char* DEFAULT_TITLE_ID = playfab::SERVER_DEFAULT_TITLE_ID;

// The account that ends the leaderboard (the lowest possible time, the row the game
// leaves out of its list), as the game and add-player's documented example name it.
inline constexpr const char* DEFAULT_ANCHOR_PLAYFAB_ID = "00000000000000FF";

struct ServerConfig {
    // Logins must carry this TitleId (InvalidTitleId otherwise).
    std::string TitleId = DEFAULT_TITLE_ID;
    // How long a session ticket stays valid after its login.
    std::chrono::seconds SessionLifetime{24 * 3600};
    // Larger request bodies are refused with BodyTooLarge (HTTP 413).
    size_t MaxBodyBytes = 64 * 1024;
    // Aggregation of a statistic not named in Aggregation. Max keeps a player's best:
    // the game reports minus its finishing time, so the highest value is the fastest.
    StatisticAggregation DefaultAggregation = StatisticAggregation::Max;
    // Aggregation by statistic name (exact name).
    std::map<std::string, StatisticAggregation> Aggregation;
    // false answers UpdatePlayerStatistics with APINotEnabledForGameClientAccess, as
    // a PlayFab title that does not let clients post statistics.
    bool AllowClientStatistics = true;
    // Distinct statistic names the title may hold (StatisticCountLimitExceeded).
    int MaxStatistics = 1000;
    // Per-player data limits: key length in characters, value length in bytes, keys
    // written by one request, and all keys plus values of one player in bytes.
    size_t MaxUserDataKeyLength = 64;
    size_t MaxUserDataValueBytes = 10 * 1024;
    size_t MaxUserDataKeysPerRequest = 10;
    size_t MaxUserDataBytesPerPlayer = 128 * 1024;
    // The PlayFab ID of the leaderboard's anchor account, which nobody may sign in as:
    // its custom ID is refused at login and its tickets are refused, so only
    // add-player and the server itself create or change it. "" = no such account.
    std::string AnchorPlayerId = DEFAULT_ANCHOR_PLAYFAB_ID;
    // Worker threads that run requests. A request waiting for the database or for
    // its write to reach the disk holds its worker, so there are many more workers
    // than database connections: writes waiting on one commit do not hold up reads.
    // At 1,000 players about 4,000 saves a second each wait one or two commits of
    // 10-40 ms: 64 workers were all held by saves, and every read queued behind
    // them (p50 7-35 ms; with 256, 1.5-3 ms).
    int ThreadCount = 256;
    // Database connections a store opens at most: SQLite readers beside its one
    // writer, or PostgreSQL connections (a PostgreSQL server's max_connections must
    // cover this plus one for every replica).
    int DatabaseConnections = 16;

    // The network face. A refused connection is closed; a refused request gets a
    // PlayFab error where one fits (BodyTooLarge) and its connection is closed.
    // All request headers together (names, values, the request line), in bytes (431).
    size_t MaxHeaderBytes = 8 * 1024;
    // A request must arrive whole (headers and body) within this time of its first line.
    std::chrono::milliseconds RequestTimeout{10'000};
    // A connection that starts no request for this long (after it opens or after its
    // previous reply) is closed; so is one that stalls while its reply is sent.
    std::chrono::milliseconds IdleTimeout{15'000};
    // Open connections, in total and from one client address (IPv6: from one /64).
    int MaxConnections = 4096;
    int MaxConnectionsPerAddress = 128;
    // Connections the kernel queues before they are accepted.
    int ListenBacklog = 1024;

    [[nodiscard]] StatisticAggregation AggregationOf(const std::string& statistic) const {
        auto it = Aggregation.find(statistic);
        return it == Aggregation.end() ? DefaultAggregation : it->second;
    }
};

}  // namespace slingcell::server
