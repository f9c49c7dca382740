// Per-player data, display names and account lookups: each player reads and writes
// only what the rules allow, and the data outlives the server.

#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using slingcell::test::json;
using slingcell::test::Reply;
using slingcell::test::ServerHarness;

// Reduces each record under Data to its Value, so a test can compare all of a player's data in one
// equality that also fails on an unexpected key. Starting from json::object() makes a player with
// no data compare equal to {} and not to null. The at() calls throw when a key is missing, so a
// refused reply should be caught before it gets here.
json Values(const Reply& r) {
    json out = json::object();
    for (const auto& [key, record] : r.Data().at("Data").items()) out[key] = record.at("Value");
    return out;
}

TEST(ServerUserData, APlayerReadsOnlyAnotherPlayersPublicKeys) {
    ServerHarness server;
    const auto alice = server.Login("alice");
    const auto bob = server.Login("bob");
    // No Permission is sent here, so these two keys take the default, which the read below expects
    // to be Private.
    ASSERT_TRUE(server.Call("UpdateUserData", {{"Data", {{"level", "7"}, {"chest", "False, True"}}}}, alice.Ticket).Ok());
    ASSERT_TRUE(server.Call("UpdateUserData", {{"Data", {{"title", "hero"}}}, {"Permission", "Public"}}, alice.Ticket).Ok());

    const Reply own = server.Call("GetUserData", json::object(), alice.Ticket);
    ASSERT_TRUE(own.Ok()) << own.Raw;
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside json{...} would otherwise split the macro's arguments.
    EXPECT_EQ(Values(own), (json{{"level", "7"}, {"chest", "False, True"}, {"title", "hero"}}));
    EXPECT_EQ(own.Data().at("Data").at("level").at("Permission"), "Private");
    // The version counts writes, not keys: two updates carrying three keys between them give 2.
    EXPECT_EQ(own.Data().at("DataVersion"), 2);

    const Reply other = server.Call("GetUserData", {{"PlayFabId", alice.PlayFabId}}, bob.Ticket);
    ASSERT_TRUE(other.Ok()) << other.Raw;
    // Comparing the whole object shows that the private keys are absent from the reply, not merely
    // marked private.
    EXPECT_EQ(Values(other), (json{{"title", "hero"}}));

    // Bob's writes land in Bob's data only; a PlayFabId in the request changes nothing.
    ASSERT_TRUE(server.Call("UpdateUserData", {{"Data", {{"level", "51"}}}, {"PlayFabId", alice.PlayFabId}}, bob.Ticket).Ok());
    EXPECT_EQ(Values(server.Call("GetUserData", json::object(), alice.Ticket)).at("level"), "7");
    EXPECT_EQ(Values(server.Call("GetUserData", json::object(), bob.Ticket)), (json{{"level", "51"}}));

    EXPECT_EQ(server.Call("GetUserData", {{"PlayFabId", "0000000000000000"}}, bob.Ticket).ErrorCode(), 1001);
}

TEST(ServerUserData, UpdatesAreAdditiveAndNullOrKeysToRemoveDelete) {
    ServerHarness server;
    const auto p = server.Login("p");
    ASSERT_TRUE(server.Call("UpdateUserData", {{"Data", {{"a", "1"}, {"b", "2"}, {"c", "3"}}}}, p.Ticket).Ok());
    // One request covers four cases: a is overwritten, b is deleted by null, " d " is stored under
    // the trimmed key d, and c goes through KeysToRemove. Together they raise the version once,
    // from 1 to 2.
    const Reply r = server.Call("UpdateUserData", {{"Data", {{"a", "10"}, {"b", nullptr}, {" d ", "4"}}}, {"KeysToRemove", {"c"}}}, p.Ticket);
    ASSERT_TRUE(r.Ok()) << r.Raw;
    EXPECT_EQ(r.Data().at("DataVersion"), 2);
    const Reply all = server.Call("GetUserData", json::object(), p.Ticket);
    EXPECT_EQ(Values(all), (json{{"a", "10"}, {"d", "4"}}));
    // A requested key that does not exist is left out of the reply and is no error.
    const Reply some = server.Call("GetUserData", {{"Keys", {"d", "zzz"}}}, p.Ticket);
    EXPECT_EQ(Values(some), (json{{"d", "4"}}));
    // The player's data is at version 2, so a caller who already holds 2 gets an empty Data
    // object, still present in the reply.
    const Reply unchanged = server.Call("GetUserData", {{"IfChangedFromDataVersion", 2}}, p.Ticket);
    EXPECT_TRUE(unchanged.Data().at("Data").empty());
}

TEST(ServerUserData, LimitsRefuseTheWholeWrite) {
    slingcell::server::ServerConfig config;
    config.MaxUserDataBytesPerPlayer = 100;
    ServerHarness server(config);
    const auto p = server.Login("p");
    // The baseline that every refused write must leave alone: one key, at version 1.
    ASSERT_TRUE(server.Call("UpdateUserData", {{"Data", {{"keep", "me"}}}}, p.Ticket).Ok());
    // Eleven short keys with one-letter values come to 34 bytes, well under the 100-byte player
    // limit, so the refusal has to come from the number of keys.
    json elevenKeys = json::object();
    for (int i = 0; i < 11; ++i) elevenKeys["k" + std::to_string(i)] = "v";
    // The codes also fix the order of the checks. A value of 10241 bytes breaks the player's
    // 100-byte total as well, yet 1146 is expected and not 1186, so the limit on a single value
    // has to be tested first.
    const struct {
        const char* what;
        json body;
        int errorCode;
    } cases[] = {
        {"player total over the limit", {{"Data", {{"a", std::string(60, 'x')}, {"b", std::string(60, 'y')}}}}, 1186},
        {"key too long", {{"Data", {{std::string(65, 'k'), "v"}}}}, 1145},
        {"value too long", {{"Data", {{"k", std::string(10 * 1024 + 1, 'v')}}}}, 1146},
        {"too many keys", {{"Data", elevenKeys}}, 1214},
        {"key starting with !", {{"Data", {{"!secret", "v"}}}}, 1000},
        {"empty key", {{"Data", {{"  ", "v"}}}}, 1000},
        {"unknown permission", {{"Data", {{"k", "v"}}}, {"Permission", "Secret"}}, 1000},
    };
    for (const auto& c : cases) {
        const Reply r = server.Call("UpdateUserData", c.body, p.Ticket);
        EXPECT_EQ(r.ErrorCode(), c.errorCode) << c.what << ": " << r.Raw;
        // The cases share one player, so reading back after each one keeps a partly stored write
        // from passing unnoticed or distorting the next case.
        const Reply after = server.Call("GetUserData", json::object(), p.Ticket);
        EXPECT_EQ(Values(after), (json{{"keep", "me"}})) << c.what;
        EXPECT_EQ(after.Data().at("DataVersion"), 1) << c.what;
    }
}

// Saves that arrive together may share one commit: a refused one among them changes
// nothing and takes none of the others with it.
TEST(ServerUserData, ConcurrentSavesKeepTheirOwnOutcome) {
    slingcell::server::ServerConfig config;
    config.MaxUserDataBytesPerPlayer = 100;
    ServerHarness server(config);
    constexpr int PLAYERS = 8, ROUNDS = 15;
    std::vector<slingcell::test::TestPlayer> players;
    // All logins finish before the first thread starts, so the threads only read this vector and
    // need no lock.
    for (int i = 0; i < PLAYERS; ++i) players.push_back(server.Login("saver" + std::to_string(i)));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < PLAYERS; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            for (int n = 1; n <= ROUNDS; ++n) {
                // Odd players alternate a good save with one over their size limit.
                const bool tooLarge = i % 2 == 1 && n % 2 == 0;
                const json body = {{"Data", {{"level", tooLarge ? std::string(120, 'x') : std::to_string(n)}}}};
                const Reply r = server.Call("UpdateUserData", body, players[static_cast<size_t>(i)].Ticket);
                // The first test catches both wrong outcomes, a good save refused and an oversized
                // one accepted; the second insists that the refusal is the size limit and not some
                // other failure.
                if (r.Ok() == tooLarge || (tooLarge && r.ErrorCode() != 1186)) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 0; i < PLAYERS; ++i) {
        const Reply data = server.Call("GetUserData", json::object(), players[static_cast<size_t>(i)].Ticket);
        // Odd players succeed in rounds 1, 3, ... 15, which is (15 + 1) / 2 = 8 saves; even
        // players succeed in all 15. ROUNDS has to stay odd, or an odd player's last save would be
        // a refused one and the level expected below would be wrong.
        const int saves = i % 2 == 1 ? (ROUNDS + 1) / 2 : ROUNDS;
        EXPECT_EQ(Values(data), (json{{"level", std::to_string(ROUNDS)}})) << i;  // the last save is a good one
        EXPECT_EQ(data.Data().at("DataVersion"), saves) << "player " << i << ": a refused save counted, or a good one was lost";
    }
}

// Workers far outnumber database connections: requests wait for a connection
// instead of failing, and no request needs two at once (one connection would then
// never be enough).
TEST(ServerUserData, MorePlayersThanDatabaseConnectionsAreAllServed) {
    slingcell::server::ServerConfig config;
    config.ThreadCount = 16;
    config.DatabaseConnections = 1;
    ServerHarness server(config);
    constexpr int PLAYERS = 32;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < PLAYERS; ++i) {
        threads.emplace_back([&, i] {
            const auto player = server.Login("crowd" + std::to_string(i));
            const std::string level = std::to_string(i + 1);
            const Reply saved = server.Call("UpdateUserData", {{"Data", {{"level", level}}}}, player.Ticket);
            const Reply reported = server.Call(
                "UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "record"}, {"Value", -1000 - i}}}}},
                player.Ticket);
            const Reply read = server.Call("GetUserData", json::object(), player.Ticket);
            const Reply board =
                server.Call("GetLeaderboard", {{"StatisticName", "record"}, {"StartPosition", 0}, {"MaxResultsCount", 10}},
                            player.Ticket);
            // The order matters: Values(read) runs only once read.Ok() has held. On a failed reply
            // its at() could throw, and an exception leaving a std::thread ends the whole test
            // program.
            if (!saved.Ok() || !reported.Ok() || !read.Ok() || !board.Ok() ||
                Values(read) != json{{"level", level}})
                ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << "players whose calls failed or read someone else's data";
}

TEST(ServerDisplayName, LengthCountsCharactersAndNamesAreUnique) {
    ServerHarness server;
    const auto p = server.Login("p");
    // The accepted range is 3 to 25 characters, and the Korean names tell characters from bytes:
    // two syllables take 6 bytes and would pass a minimum counted in bytes, while 25 syllables
    // take 75 and would fail such a maximum.
    const struct {
        std::string name;
        bool accepted;
        const char* why;
    } cases[] = {
        {"ab", false, "2 characters"},
        {"가나", false, "2 characters in 6 bytes"},
        {std::string(26, 'a'), false, "26 characters"},
        {"abc", true, "3 characters"},
        {"셀본셀", true, "3 Korean syllables in 9 bytes"},
        {[] { std::string s; for (int i = 0; i < 25; ++i) s += "셀"; return s; }(), true, "25 characters in 75 bytes"},
        {std::string(25, 'z'), true, "25 characters"},
    };
    // Each accepted name replaces the one before, so p ends up holding the 25 z's of the last
    // case. The clash check below depends on that order.
    for (const auto& c : cases) {
        const Reply r = server.Call("UpdateUserTitleDisplayName", {{"DisplayName", c.name}}, p.Ticket);
        if (c.accepted) {
            ASSERT_TRUE(r.Ok()) << c.why << ": " << r.Raw;
            EXPECT_EQ(r.Data().at("DisplayName"), c.name);
        } else {
            EXPECT_EQ(r.ErrorCode(), 1000) << c.why << ": " << r.Raw;
            EXPECT_TRUE(r.Body.at("errorDetails").contains("DisplayName")) << c.why;
        }
    }
    const auto q = server.Login("q");
    const Reply taken = server.Call("UpdateUserTitleDisplayName", {{"DisplayName", std::string(25, 'z')}}, q.Ticket);
    EXPECT_EQ(taken.ErrorCode(), 1058) << taken.Raw;
    EXPECT_EQ(taken.Body.value("error", ""), "NameNotAvailable");
    // Keeping one's own name is not a clash.
    EXPECT_TRUE(server.Call("UpdateUserTitleDisplayName", {{"DisplayName", std::string(25, 'z')}}, p.Ticket).Ok());
    const Reply profile = server.Call("GetPlayerProfile", {{"PlayFabId", p.PlayFabId}}, q.Ticket);
    EXPECT_EQ(profile.Data().at("PlayerProfile").at("DisplayName"), std::string(25, 'z'));
}

TEST(ServerAccountInfo, FindsTakenNamesAndHidesOtherPlayersCredentials) {
    ServerHarness server;
    const auto owner = server.NamedPlayer("owner-secret-id", "셀본셀");
    const auto asker = server.Login("asker");
    const Reply found = server.Call("GetAccountInfo", {{"TitleDisplayName", "셀본셀"}}, asker.Ticket);
    ASSERT_TRUE(found.Ok()) << found.Raw;
    EXPECT_EQ(found.Data().at("AccountInfo").at("PlayFabId"), owner.PlayFabId);
    EXPECT_EQ(found.Data().at("AccountInfo").at("TitleInfo").at("DisplayName"), "셀본셀");
    // A custom ID signs its account in, so another player never sees it.
    EXPECT_EQ(found.Raw.find("owner-secret-id"), std::string::npos);
    // With no name or ID in the request the caller's own account is returned, and there the custom
    // ID is shown.
    const Reply self = server.Call("GetAccountInfo", json::object(), owner.Ticket);
    EXPECT_EQ(self.Data().at("AccountInfo").at("CustomIdInfo").at("CustomId"), "owner-secret-id");

    // Names are matched literally. Spliced into a query, the quoted text could match every
    // account, and as a LIKE pattern "%" would match the owner's name; both must find nobody.
    for (const char* name : {"nobody", "' OR '1'='1", "%"}) {
        const Reply missing = server.Call("GetAccountInfo", {{"TitleDisplayName", name}}, asker.Ticket);
        EXPECT_EQ(missing.ErrorCode(), 1001) << name << ": " << missing.Raw;
    }
    EXPECT_EQ(server.Call("GetAccountInfo", {{"Username", "owner"}}, asker.Ticket).ErrorCode(), 1001);
}

TEST(ServerProfile, ShowsTheDisplayNameAndRefusesOtherViews) {
    ServerHarness server;
    const auto p = server.Login("p");
    const Reply unnamed = server.Call("GetPlayerProfile", {{"PlayFabId", p.PlayFabId}}, p.Ticket);
    ASSERT_TRUE(unnamed.Ok());
    // A player who has not chosen a name has no DisplayName key at all, rather than an empty one.
    EXPECT_FALSE(unnamed.Data().at("PlayerProfile").contains("DisplayName"));
    EXPECT_EQ(unnamed.Data().at("PlayerProfile").at("PlayerId"), p.PlayFabId);
    EXPECT_TRUE(server.Call("GetPlayerProfile", {{"ProfileConstraints", {{"ShowDisplayName", true}}}}, p.Ticket).Ok());
    // Asking for a view that is not offered refuses the call with 1303; the field is not silently
    // dropped.
    EXPECT_EQ(server.Call("GetPlayerProfile", {{"ProfileConstraints", {{"ShowLocations", true}}}}, p.Ticket).ErrorCode(), 1303);
    EXPECT_EQ(server.Call("GetPlayerProfile", {{"PlayFabId", "FFFFFFFFFFFFFFFF"}}, p.Ticket).ErrorCode(), 1001);
}

TEST(ServerRestart, DataTicketsAndAccountsSurviveARestart) {
    ServerHarness server;
    const auto p = server.NamedPlayer("keeper", "보존자");
    ASSERT_TRUE(server.Call("UpdateUserData", {{"Data", {{"level", "12"}}}}, p.Ticket).Ok());
    ASSERT_TRUE(server.Call("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "record"}, {"Value", -987}}}}}, p.Ticket).Ok());
    server.Stop();
    server.Start();
    // The ticket issued before the restart is used again without a new login, so this read also
    // shows that tickets are kept.
    const Reply data = server.Call("GetUserData", json::object(), p.Ticket);
    ASSERT_TRUE(data.Ok()) << data.Raw;
    EXPECT_EQ(Values(data), (json{{"level", "12"}}));
    // CreateAccount is left out because the account should already exist; comparing PlayFabId then
    // shows that it is the same account and not a new one.
    const Reply again = server.Call("LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", "keeper"}});
    ASSERT_TRUE(again.Ok());
    EXPECT_EQ(again.Data().at("PlayFabId"), p.PlayFabId);
    const Reply board = server.Call("GetLeaderboard", {{"StatisticName", "record"}, {"StartPosition", 0}}, p.Ticket);
    // The size is asserted first because indexing [0] below is not checked on an empty array.
    // Exactly one entry also shows that the restart did not duplicate the score.
    ASSERT_EQ(board.Data().at("Leaderboard").size(), 1u);
    EXPECT_EQ(board.Data().at("Leaderboard")[0].at("StatValue"), -987);
    EXPECT_EQ(board.Data().at("Leaderboard")[0].at("DisplayName"), "보존자");
}

}  // namespace
