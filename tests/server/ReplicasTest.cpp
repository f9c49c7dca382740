// Several slingcell-server replicas on one PostgreSQL database serve the same
// players: any replica accepts any ticket, display names stay unique and statistic
// aggregation stays exact when the replicas take concurrent requests.

#include "tests/server/BoardModel.h"
#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using slingcell::test::json;
using slingcell::test::Reply;
using slingcell::test::ServerHarness;

// Skips every test of this program when the suite has no PostgreSQL cluster.
class PostgresEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The URL is empty when SLINGCELL_TEST_PGDIR is unset or no URL can be read from the file
        // in that directory.
        if (slingcell::test::PostgresAdminUrl().empty())
            GTEST_SKIP() << "PostgreSQL is not installed here (scripts/setup installs it): "
                            "the PostgreSQL store's tests are skipped";
    }
};
// Registration happens during static initialization, before the tests are run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may free it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);

// Two servers in the test process share one database: a creates it, and b is handed its location.
// The declaration order matters. Members are built top down and destroyed bottom up, so b stops
// before a, whose destructor drops the database.
class Replicas : public ::testing::Test {
protected:
    static slingcell::server::ServerConfig Config() {
        slingcell::server::ServerConfig config;
        // The tests rely on these three rules: reports to "count" add up, "best" keeps the highest
        // value, and "last" takes the newest report even when it is lower.
        config.Aggregation["count"] = slingcell::server::StatisticAggregation::Sum;
        config.Aggregation["best"] = slingcell::server::StatisticAggregation::Max;
        config.Aggregation["last"] = slingcell::server::StatisticAggregation::Last;
        return config;
    }
    ServerHarness a{Config()};
    ServerHarness b{Config(), a.DatabasePath()};
    // Even indexes go to a and odd ones to b, so a loop over i alternates between the replicas.
    ServerHarness& Replica(int i) { return i % 2 ? b : a; }
};

// The ticket is issued by a, used for a write through b, and used again to read that write back
// through a. This needs both the session and the player data to be visible across replicas.
TEST_F(Replicas, AnyReplicaAcceptsATicketFromAnother) {
    const auto player = a.Login("roamer");
    ASSERT_TRUE(b.Call("UpdateUserData", {{"Data", {{"level", "17"}}}}, player.Ticket).Ok());
    const Reply data = a.Call("GetUserData", json::object(), player.Ticket);
    ASSERT_TRUE(data.Ok()) << data.Raw;
    EXPECT_EQ(data.Data().at("Data").at("level").at("Value"), "17");
    // The same custom id must lead b to the account that a created, not to a second one: the
    // PlayFabId matches and NewlyCreated is false.
    const Reply again = b.Call("LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", "roamer"}});
    EXPECT_EQ(again.Data().at("PlayFabId"), player.PlayFabId);
    EXPECT_FALSE(again.Data().at("NewlyCreated").get<bool>());
}

TEST_F(Replicas, ADisplayNameGoesToOnePlayerWhenManyAskAtOnce) {
    constexpr int PLAYERS = 8;
    std::vector<slingcell::test::TestPlayer> players;
    // All logins finish before the first thread starts, so the threads compete for nothing but the
    // name.
    for (int i = 0; i < PLAYERS; ++i) players.push_back(Replica(i).Login("claimant" + std::to_string(i)));
    std::atomic<int> granted{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < PLAYERS; ++i) {
        threads.emplace_back([&, i] {
            const Reply r = Replica(i).Call("UpdateUserTitleDisplayName", {{"DisplayName", "유일한이름"}}, players[i].Ticket);
            // Only error 1058 counts as a refusal. Any other failure lands in neither counter, and
            // the total of 7 refusals expected below would then come out short.
            if (r.Ok()) ++granted;
            else if (r.ErrorCode() == 1058) ++refused;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(granted.load(), 1);
    EXPECT_EQ(refused.load(), PLAYERS - 1);
}

TEST_F(Replicas, AggregationIsExactUnderConcurrentReportsFromBothReplicas) {
    const auto player = a.Login("counter");
    constexpr int THREADS = 6, REPORTS = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // Every thread reports for the same player, so all 150 requests (6 threads times 25)
        // update the same two statistics.
        threads.emplace_back([&, t] {
            for (int n = 0; n < REPORTS; ++n) {
                const json body = {{"Statistics",
                                    {{{"StatisticName", "count"}, {"Value", 1}},
                                     {{"StatisticName", "best"}, {"Value", t * 1000 + n}}}}};
                // Using t + n makes each thread switch replicas on every report: thread 0 starts
                // on a, thread 1 on b. Failures are counted here and checked after the join,
                // because a lost request would also make the sum wrong.
                if (!Replica(t + n).Call("UpdatePlayerStatistics", body, player.Ticket).Ok()) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::map<std::string, int> values;
    for (const char* name : {"count", "best"}) {
        // With one result requested, the single row returned is the player's own, so row 0 holds
        // the stored value.
        const Reply own = b.Call("GetLeaderboardAroundPlayer", {{"StatisticName", name}, {"MaxResultsCount", 1}},
                                 player.Ticket);
        ASSERT_TRUE(own.Ok()) << own.Raw;
        values[name] = own.Data().at("Leaderboard")[0].at("StatValue");
    }
    // Each report adds 1, so the sum must be 150. The highest "best" value comes from the last
    // report of thread 5: 5 * 1000 + 24 = 5024.
    EXPECT_EQ(values["count"], THREADS * REPORTS) << "a concurrent sum lost an update";
    EXPECT_EQ(values["best"], (THREADS - 1) * 1000 + REPORTS - 1);
}

TEST_F(Replicas, BothReplicasListTheSameBoardWithTiesInOrder) {
    std::vector<slingcell::test::TestPlayer> players;
    const int values[] = {50, 70, 50, 90, 70, 50};
    for (int i = 0; i < 6; ++i) {
        players.push_back(Replica(i).NamedPlayer("ranked" + std::to_string(i), "순위" + std::to_string(i)));
        // The player logs in through one replica and reports through the other. The reports run
        // one after another, which fixes the order in which equal values are reached.
        ASSERT_TRUE(Replica(i + 1)
                        .Call("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "best"}, {"Value", values[i]}}}}},
                              players[i].Ticket)
                        .Ok());
    }
    const json page = {{"StatisticName", "best"}, {"StartPosition", 0}, {"MaxResultsCount", 10}};
    const Reply fromA = a.Call("GetLeaderboard", page, players[0].Ticket);
    const Reply fromB = b.Call("GetLeaderboard", page, players[0].Ticket);
    ASSERT_TRUE(fromA.Ok() && fromB.Ok()) << fromA.Raw << fromB.Raw;
    EXPECT_EQ(fromA.Data(), fromB.Data());
    // From the values above, 90 belongs to player 3, 70 to players 1 and 4, and 50 to players 0, 2
    // and 5. That gives the order 3, 1, 4, 0, 2, 5.
    std::vector<std::string> order;
    for (const auto& row : fromA.Data().at("Leaderboard")) order.push_back(row.at("DisplayName"));
    // Value descending; equal values in the order they were reached.
    EXPECT_EQ(order, (std::vector<std::string>{"순위3", "순위1", "순위4", "순위0", "순위2", "순위5"}));
    const Reply around = b.Call("GetLeaderboardAroundPlayer", {{"StatisticName", "best"}, {"MaxResultsCount", 1}},
                                players[2].Ticket);
    ASSERT_TRUE(around.Ok()) << around.Raw;
    // Positions count from zero. Players 3, 1, 4 and 0 stand ahead of player 2, which puts it at
    // 4.
    EXPECT_EQ(around.Data().at("Leaderboard")[0].at("Position"), 4);
}

// Reports moving players up, down and into ties, through both replicas at once: the
// leaderboard's counts stay exact, so every page and every own position agrees with
// the board read from the top.
TEST_F(Replicas, ConcurrentReportsThroughBothReplicasKeepEveryPositionExact) {
    std::vector<slingcell::test::TestPlayer> players;
    for (int i = 0; i < 24; ++i) players.push_back(Replica(i).Login("mover" + std::to_string(i)));
    constexpr int THREADS = 6, REPORTS = 30;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            // Fixed seeds, 100 to 105, give each thread the same players and values on every run;
            // only the interleaving between threads varies.
            std::mt19937 random(static_cast<unsigned>(100 + t));
            for (int n = 0; n < REPORTS; ++n) {
                const auto& p = players[random() % players.size()];
                // Values close enough to share the counts' coarser ranges and far
                // enough apart to differ in the finer ones, and ties.
                const int values[] = {-70000, -2000, -1000, 0, 700, 66000};
                const json body = {{"Statistics", {{{"StatisticName", "last"}, {"Value", values[random() % 6]}}}}};
                if (!Replica(t + n).Call("UpdatePlayerStatistics", body, p.Ticket).Ok()) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    // A failed report ends the test here, before the boards are compared.
    ASSERT_EQ(failures.load(), 0);
    // The threads are joined, so the board no longer changes while it is read. The copy read
    // through a is the reference for both replicas, a included.
    const auto whole = slingcell::test::ReadWholeBoard(a, "last", players[0].Ticket);
    ASSERT_FALSE(whole.empty());
    for (ServerHarness* replica : {&a, &b}) slingcell::test::ExpectBoard(*replica, "last", players[0].Ticket, whole, 5);
}

// The backup recipe: pg_dump of a live database, pg_restore into an empty one.
TEST_F(Replicas, ADumpRestoresIntoAWorkingDatabase) {
    const auto player = a.NamedPlayer("kept", "보관된이름");
    ASSERT_TRUE(b.Call("UpdateUserData", {{"Data", {{"level", "33"}}}}, player.Ticket).Ok());
    ASSERT_TRUE(a.Call("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "best"}, {"Value", 7}}}}},
                       player.Ticket).Ok());
    // Finds the PostgreSQL tools by version order, so 15 sorts after 9.6 and the highest wins.
    // This matters because pg_dump refuses a server newer than itself. The trailing newline is cut
    // since it would split the shell command. If nothing is found the path stays empty and the
    // dump assertion below fails.
    const std::string bin = [] {
        FILE* p = popen("ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1", "r");
        char line[256] = "";
        if (p && fgets(line, sizeof line, p)) line[strcspn(line, "\n")] = 0;
        if (p) pclose(p);
        return std::string(line);
    }();
    slingcell::test::TempDir dir;
    const std::string dump = (dir / "players.dump").string();
    std::string restoredName;
    // The call returns the URL for connecting and stores the bare name in restoredName, which the
    // drop at the end needs.
    const std::string restoredUrl = slingcell::test::CreatePostgresDatabase(restoredName);
    const std::string source = a.DatabasePath().string();
    // The custom format is one pg_restore can read; it does not take a plain SQL dump. The quotes
    // keep the shell from interpreting characters such as ? and & in the URLs.
    ASSERT_EQ(std::system((bin + "/pg_dump --format=custom --file='" + dump + "' '" + source + "'").c_str()), 0);
    ASSERT_EQ(std::system((bin + "/pg_restore --no-owner --dbname='" + restoredUrl + "' '" + dump + "'").c_str()), 0);
    {
        // The harness receives an existing database, so it neither creates nor drops one. The
        // inner scope stops this server before the database is dropped below.
        ServerHarness restored(Config(), restoredUrl);
        const Reply login = restored.Call("LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", "kept"}});
        ASSERT_TRUE(login.Ok()) << login.Raw;
        EXPECT_EQ(login.Data().at("PlayFabId"), player.PlayFabId);
        const std::string ticket = login.Data().at("SessionTicket");
        EXPECT_EQ(restored.Call("GetUserData", json::object(), ticket).Data().at("Data").at("level").at("Value"), "33");
        const Reply board = restored.Call("GetLeaderboard", {{"StatisticName", "best"}, {"StartPosition", 0}}, ticket);
        ASSERT_EQ(board.Data().at("Leaderboard").size(), 1u);
        EXPECT_EQ(board.Data().at("Leaderboard")[0].at("DisplayName"), "보관된이름");
        // New players after the restore get fresh rows and ranks.
        const auto later = restored.Login("after-restore");
        EXPECT_TRUE(restored.Call("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "best"}, {"Value", 7}}}}},
                                  later.Ticket).Ok());
        const Reply tie = restored.Call("GetLeaderboardAroundPlayer", {{"StatisticName", "best"}, {"MaxResultsCount", 1}},
                                        later.Ticket);
        // The restored player already holds 7 at position 0. The new player reaches the same 7
        // later and must therefore come out at position 1.
        EXPECT_EQ(tie.Data().at("Leaderboard")[0].at("Position"), 1) << "a restored sequence ranks a later tie behind";
    }
    slingcell::test::DropPostgresDatabase(restoredName);
}

}  // namespace
