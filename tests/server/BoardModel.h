#pragma once
// The leaderboard as it must read, kept beside the server by the tests, and a check
// of every page and every player's own position against it.

#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace slingcell::test {

struct BoardEntry {
    std::string PlayFabId;
    int64_t Value = 0;
};

// Values by player and when each was reached: best value first, and among equal
// values whoever reached it first; a value reported again keeps its place.
class BoardModel {
public:
    void Set(const std::string& playFabId, int64_t value) {
        auto found = players.find(playFabId);
        if (found != players.end() && found->second.value == value) return;
        players[playFabId] = {value, ++clock};
    }

    [[nodiscard]] std::vector<BoardEntry> Sorted() const {
        std::vector<std::pair<std::string, Kept>> all(players.begin(), players.end());
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a.second.value != b.second.value ? a.second.value > b.second.value : a.second.when < b.second.when;
        });
        std::vector<BoardEntry> out;
        for (const auto& [id, kept] : all) out.push_back({id, kept.value});
        return out;
    }

private:
    struct Kept {
        int64_t value;
        int64_t when;
    };
    std::map<std::string, Kept> players;
    int64_t clock = 0;
};

// The board read from the top in pages of 100 (each page continues from the last).
inline std::vector<BoardEntry> ReadWholeBoard(ServerHarness& server, const std::string& statistic,
                                              const std::string& ticket) {
    std::vector<BoardEntry> out;
    for (;;) {
        const Reply r = server.Call("GetLeaderboard",
                                    {{"StatisticName", statistic}, {"StartPosition", out.size()}, {"MaxResultsCount", 100}},
                                    ticket);
        EXPECT_TRUE(r.Ok()) << r.Raw;
        if (!r.Ok() || r.Data().at("Leaderboard").empty()) return out;
        for (const auto& row : r.Data().at("Leaderboard"))
            out.push_back({row.at("PlayFabId").get<std::string>(), row.at("StatValue").get<int64_t>()});
    }
}

// Checks the page of pageSize rows at every start from 0 to one past the end, and
// every player's own position and the window around it, against expected. Stops at
// the first difference (as a test failure naming it).
inline void ExpectBoard(ServerHarness& server, const std::string& statistic, const std::string& ticket,
                        const std::vector<BoardEntry>& expected, int pageSize = 7) {
    for (size_t start = 0; start <= expected.size(); ++start) {
        const Reply r = server.Call(
            "GetLeaderboard",
            {{"StatisticName", statistic}, {"StartPosition", start}, {"MaxResultsCount", pageSize}}, ticket);
        ASSERT_TRUE(r.Ok()) << r.Raw;
        const auto& rows = r.Data().at("Leaderboard");
        ASSERT_EQ(rows.size(), std::min<size_t>(static_cast<size_t>(pageSize), expected.size() - start))
            << "page at " << start;
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& want = expected[start + i];
            ASSERT_EQ(rows[i].at("PlayFabId"), want.PlayFabId) << "page at " << start << ", row " << i;
            ASSERT_EQ(rows[i].at("StatValue"), want.Value) << "page at " << start << ", row " << i;
            ASSERT_EQ(rows[i].at("Position"), start + i) << "page at " << start << ", row " << i;
        }
    }
    for (size_t at = 0; at < expected.size(); ++at) {
        const Reply r = server.Call("GetLeaderboardAroundPlayer",
                                    {{"StatisticName", statistic},
                                     {"PlayFabId", expected[at].PlayFabId},
                                     {"MaxResultsCount", 1}},
                                    ticket);
        ASSERT_TRUE(r.Ok()) << r.Raw;
        ASSERT_EQ(r.Data().at("Leaderboard").size(), 1u) << expected[at].PlayFabId;
        ASSERT_EQ(r.Data().at("Leaderboard")[0].at("PlayFabId"), expected[at].PlayFabId);
        ASSERT_EQ(r.Data().at("Leaderboard")[0].at("Position"), at) << "own position of the player at " << at;
    }
}

}  // namespace slingcell::test
