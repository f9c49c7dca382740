// Statistic aggregation and the statistic error codes, and the leaderboards built on
// them: order, ties, positions, page limits and the window around a player.

#include "server/PlayerStore.h"
#include "tests/server/BoardModel.h"
#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <random>
#include <thread>

namespace {

using slingcell::server::ServerConfig;
using slingcell::server::StatisticAggregation;
using slingcell::test::BoardModel;
using slingcell::test::ExpectBoard;
using slingcell::test::json;
using slingcell::test::Reply;
using slingcell::test::ServerHarness;
using slingcell::test::TestPlayer;

// Sends the statistics value exactly as given, even when it is not a list, so tests can post
// malformed requests. The reply comes back unchecked and the caller decides whether an error was
// expected.
Reply Report(ServerHarness& server, const TestPlayer& p, const json& statistics) {
    return server.Call("UpdatePlayerStatistics", {{"Statistics", statistics}}, p.Ticket);
}

// The value is an int64_t so that a test can send numbers beyond int32 and see them refused.
// json::array makes the outer level a list with one object in it.
Reply Report(ServerHarness& server, const TestPlayer& p, const std::string& name, int64_t value) {
    return Report(server, p, json::array({{{"StatisticName", name}, {"Value", value}}}));
}

// The player's value as the leaderboard shows it; none when the player has no row.
std::optional<int> ValueOf(ServerHarness& server, const TestPlayer& p, const std::string& name) {
    // No PlayFabId is given, so the window is centred on the ticket's own player. With room for
    // one row, it is either that player's row or nothing.
    const Reply r = server.Call("GetLeaderboardAroundPlayer", {{"StatisticName", name}, {"MaxResultsCount", 1}}, p.Ticket);
    EXPECT_TRUE(r.Ok()) << r.Raw;
    const auto& rows = r.Data().at("Leaderboard");
    if (rows.empty()) return std::nullopt;
    // Guards the helper itself: a neighbour's row would otherwise be taken for this player's
    // value.
    EXPECT_EQ(rows[0].at("PlayFabId"), p.PlayFabId);
    return rows[0].at("StatValue").get<int>();
}

TEST(ServerStatistics, AggregationCombinesReportsAsConfigured) {
    // In the default case the best report stands in the middle, so neither "keep the first" nor
    // "keep the last" could pass. The sum case takes a negative report too: 5 + 9 - 2 = 12.
    const struct {
        const char* what;
        std::optional<StatisticAggregation> method;  // none = the default
        std::vector<int> reports;
        int kept;
    } cases[] = {
        // The game reports minus its time in hundredths: -1500 is 15.00 s, the best.
        {"default keeps the best", std::nullopt, {-2000, -1500, -3000}, -1500},
        {"max", StatisticAggregation::Max, {5, 9, 2}, 9},
        {"last", StatisticAggregation::Last, {5, 9, 2}, 2},
        {"min", StatisticAggregation::Min, {5, 9, 2}, 2},
        {"sum", StatisticAggregation::Sum, {5, 9, -2}, 12},
    };
    for (const auto& c : cases) {
        ServerConfig config;
        // With no method the map gets no entry for the name, which is how the default aggregation
        // is reached.
        if (c.method) config.Aggregation["record"] = *c.method;
        // A new harness for each case means a new database, so no value carries over to the next
        // aggregation.
        ServerHarness server(config);
        const auto p = server.Login("p");
        for (int v : c.reports) ASSERT_TRUE(Report(server, p, "record", v).Ok()) << c.what;
        EXPECT_EQ(ValueOf(server, p, "record"), c.kept) << c.what;
    }
}

TEST(ServerStatistics, ErrorsRefuseTheWholeRequest) {
    ServerConfig config;
    // The two reports below use up both allowed names, so any third name is over the limit while
    // these two can still be updated.
    config.MaxStatistics = 2;
    config.Aggregation["total"] = StatisticAggregation::Sum;
    ServerHarness server(config);
    const auto p = server.Login("p");
    ASSERT_TRUE(Report(server, p, "record", -100).Ok());
    // total now stands at 2147483646. The overflow case adds 2, which would make 2147483648, one
    // more than an int32 can hold.
    ASSERT_TRUE(Report(server, p, "total", std::numeric_limits<int32_t>::max() - 1).Ok());
    const auto stat = [](const char* name, int64_t value) { return json{{"StatisticName", name}, {"Value", value}}; };
    // Several cases put a valid record of -50 ahead of the faulty entry. It beats the stored -100,
    // so a server that applied entries until it met the bad one would be caught by the check on
    // record.
    const struct {
        const char* what;
        json statistics;
        int errorCode;
    } cases[] = {
        {"third statistic name", json::array({stat("record", -50), stat("other", 1)}), 1203},
        {"same name twice", json::array({stat("record", -50), stat("record", -40)}), 1253},
        {"name differing in case", json::array({stat("record", -50), stat("Record", 1)}), 1196},
        {"sum overflow", json::array({stat("record", -50), stat("total", 2)}), 1308},
        {"version that does not exist", json::array({{{"StatisticName", "record"}, {"Value", -50}, {"Version", 3}}}), 1198},
        {"value above int32", json::array({stat("record", int64_t{1} << 31)}), 1000},
        {"value as text", json::array({{{"StatisticName", "record"}, {"Value", "-50"}}}), 1000},
        {"value with a fraction", json::array({{{"StatisticName", "record"}, {"Value", -50.5}}}), 1000},
        {"empty name", json::array({stat("", 1)}), 1000},
        {"name of 129 characters", json::array({stat(std::string(129, 'n').c_str(), 1)}), 1000},
        {"not a list", json{{"StatisticName", "record"}}, 1000},
    };
    // The cases share one server and run in turn. That works because each must leave the stored
    // values untouched, which is checked after every single one.
    for (const auto& c : cases) {
        const Reply r = Report(server, p, c.statistics);
        EXPECT_EQ(r.ErrorCode(), c.errorCode) << c.what << ": " << r.Raw;
        EXPECT_EQ(ValueOf(server, p, "record"), -100) << c.what << " changed a value";
    }
    // The overflow must neither wrap nor clamp the sum: total is still what the first report made
    // it.
    EXPECT_EQ(ValueOf(server, p, "total"), std::numeric_limits<int32_t>::max() - 1);
}

TEST(ServerStatistics, ATitleCanRefuseClientStatistics) {
    ServerConfig config;
    config.AllowClientStatistics = false;
    ServerHarness server(config);
    const auto p = server.Login("p");
    EXPECT_EQ(Report(server, p, "record", -1).ErrorCode(), 1082);
    // No value at all, as opposed to some default: the refused report must not have created a row.
    EXPECT_EQ(ValueOf(server, p, "record"), std::nullopt);
}

// GoogleTest builds a new fixture object for each test, so every test has its own server, an empty
// board and an empty list of players.
class ServerLeaderboard : public ::testing::Test {
protected:
    struct Entry {
        std::string id;
        int value;
        int order;  // when the value was reached
    };

    // Players p0..p(n-1) report values in this order; returns the expected board,
    // sorted independently: value descending, then who reached it first.
    std::vector<Entry> Fill(const std::vector<int>& values) {
        // The reports go out one at a time, so the index i is also the order in which the values
        // were reached.
        std::vector<Entry> expected;
        for (size_t i = 0; i < values.size(); ++i) {
            players.push_back(server.NamedPlayer("p" + std::to_string(i), "player" + std::to_string(i)));
            // EXPECT and not ASSERT, because a function that returns a value cannot contain a
            // fatal assertion.
            EXPECT_TRUE(Report(server, players.back(), "record", values[i]).Ok());
            expected.push_back({players.back().PlayFabId, values[i], static_cast<int>(i)});
        }
        // For the values -500, -300, -500 this gives p1, p0, p2: the higher value first, then the
        // earlier of the two equal ones.
        std::stable_sort(expected.begin(), expected.end(), [](const Entry& a, const Entry& b) {
            return a.value != b.value ? a.value > b.value : a.order < b.order;
        });
        return expected;
    }

    // Without a count the field is left out of the request, so the server's default page size
    // applies. Fill must have run first, since the request uses the first player's ticket.
    Reply Board(int start, std::optional<int> count) {
        json body = {{"StatisticName", "record"}, {"StartPosition", start}};
        if (count) body["MaxResultsCount"] = *count;
        return server.Call("GetLeaderboard", body, players.front().Ticket);
    }

    ServerHarness server;
    std::vector<TestPlayer> players;
};

TEST_F(ServerLeaderboard, OrdersByValueThenEarlierUpdateWithAbsolutePositions) {
    const auto expected = Fill({-500, -300, -500, -900, -300, -100, -500, -700, -200, -300, -800, -400});
    // On a board of 12, these are the whole board, a page from the middle, a page that runs over
    // the end (2 rows) and a start just past the last row (none).
    for (const auto& [start, count] : std::vector<std::pair<int, int>>{{0, 12}, {5, 4}, {10, 10}, {12, 5}}) {
        const Reply r = Board(start, count);
        ASSERT_TRUE(r.Ok()) << r.Raw;
        const auto& rows = r.Data().at("Leaderboard");
        // The inner min keeps the unsigned subtraction from going below zero. For start 10 and
        // count 10 it gives min(10, 12 - 10) = 2, and for start 12 it gives 0.
        const size_t want = std::min<size_t>(count, expected.size() - std::min<size_t>(start, expected.size()));
        ASSERT_EQ(rows.size(), want) << "start " << start;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].at("PlayFabId"), expected[start + i].id) << "start " << start << " row " << i;
            EXPECT_EQ(rows[i].at("StatValue"), expected[start + i].value);
            // Positions count from the top of the board and not from the top of the page: the
            // first row of the page starting at 5 has position 5.
            EXPECT_EQ(rows[i].at("Position"), static_cast<int>(start + i));
            EXPECT_TRUE(rows[i].at("DisplayName").is_string());
        }
        EXPECT_EQ(r.Data().at("Version"), 0);
    }
}

TEST_F(ServerLeaderboard, ARepeatedTieKeepsItsPlaceAndALaterTieGoesBehind) {
    Fill({-500, -600});  // p0 leads
    ASSERT_TRUE(Report(server, players[1], "record", -500).Ok());  // p1 ties later
    ASSERT_TRUE(Report(server, players[0], "record", -500).Ok());  // p0 repeats: no change
    // If the repeated report had renewed p0's time, p1 would now be the earlier of the two and
    // lead the board.
    const Reply r = Board(0, std::nullopt);
    ASSERT_EQ(r.Data().at("Leaderboard").size(), 2u);
    EXPECT_EQ(r.Data().at("Leaderboard")[0].at("PlayFabId"), players[0].PlayFabId);
    EXPECT_EQ(r.Data().at("Leaderboard")[1].at("PlayFabId"), players[1].PlayFabId);
}

TEST_F(ServerLeaderboard, PageSizeDefaultsToTenAndIsAtMostAHundred) {
    // 105 players are more than the largest page, so a result of exactly 100 rows comes from the
    // page limit and not from a short board.
    std::vector<int> values(105);
    for (size_t i = 0; i < values.size(); ++i) values[i] = -static_cast<int>(i);
    Fill(values);
    EXPECT_EQ(Board(0, std::nullopt).Data().at("Leaderboard").size(), 10u);
    EXPECT_EQ(Board(0, 100).Data().at("Leaderboard").size(), 100u);
    // One row too many is refused, not cut down to 100. A count of 0, by contrast, is valid and
    // returns an empty page.
    EXPECT_EQ(Board(0, 101).ErrorCode(), 1000);
    EXPECT_EQ(Board(-1, 10).ErrorCode(), 1000);
    EXPECT_TRUE(Board(0, 0).Data().at("Leaderboard").empty());
    // A statistic nobody has reported is an empty board, not an error.
    EXPECT_TRUE(server.Call("GetLeaderboard", {{"StatisticName", "nothing"}, {"StartPosition", 0}}, players[0].Ticket)
                    .Data().at("Leaderboard").empty());
}

TEST_F(ServerLeaderboard, TheWindowAroundAPlayerCentresOnItAndStaysOnTheBoard) {
    // The values fall steadily, so player i sits at position i and the table below can use the
    // same numbers for both.
    const auto expected = Fill({-10, -20, -30, -40, -50, -60, -70, -80, -90, -100});  // p_i at position i
    // With 5 rows around player 5 the window starts at 5 - 2 = 3. Around player 0 it would start
    // at -2 and slides to 0; around player 9 it would end at 11 and slides back to cover 5 to 9.
    const struct {
        int player;
        int count;
        int firstPosition;
    } cases[] = {
        {4, 1, 4}, {0, 1, 0}, {9, 1, 9},   // a window of one is the player's own row
        {5, 5, 3}, {0, 5, 0}, {9, 5, 5},   // centred, sliding at either end
        {3, 20, 0},                        // larger than the board: the whole board
    };
    for (const auto& c : cases) {
        // The ticket is always player 0's while PlayFabId names the centre, so the window has to
        // follow the named player and not the caller.
        const Reply r = server.Call("GetLeaderboardAroundPlayer",
                                    {{"StatisticName", "record"}, {"PlayFabId", players[c.player].PlayFabId},
                                     {"MaxResultsCount", c.count}},
                                    players[0].Ticket);
        ASSERT_TRUE(r.Ok()) << r.Raw;
        const auto& rows = r.Data().at("Leaderboard");
        ASSERT_EQ(rows.size(), static_cast<size_t>(std::min(c.count, 10))) << "player " << c.player;
        EXPECT_EQ(rows[0].at("Position"), c.firstPosition) << "player " << c.player << " count " << c.count;
        bool containsPlayer = false;
        for (const auto& row : rows) {
            // Each row is compared with the expected player at the position the row itself claims,
            // so a window with the right players under wrong positions fails too.
            EXPECT_EQ(row.at("PlayFabId"), expected[row.at("Position").get<int>()].id);
            containsPlayer |= row.at("PlayFabId") == players[c.player].PlayFabId;
        }
        EXPECT_TRUE(containsPlayer);
    }
    // This account exists but has no value, which gives an empty board. An id that belongs to no
    // account gives error 1001 instead.
    const auto newcomer = server.Login("newcomer");
    const Reply unranked = server.Call("GetLeaderboardAroundPlayer", {{"StatisticName", "record"}, {"MaxResultsCount", 1}},
                                       newcomer.Ticket);
    ASSERT_TRUE(unranked.Ok());
    EXPECT_TRUE(unranked.Data().at("Leaderboard").empty()) << "a player without a value must not get another's row";
    EXPECT_EQ(server.Call("GetLeaderboardAroundPlayer", {{"StatisticName", "record"}, {"PlayFabId", "0123456789ABCDEF"}},
                          newcomer.Ticket).ErrorCode(), 1001);
}

// Values that sit on either side of every edge where the board's counts change
// range (each 256, 65,536 and 16,777,216 values apart), the int32 extremes, runs of
// equal values longer than a page, and random values both spread and crowded.
std::vector<int32_t> AwkwardValues() {
    // Gathered as int64_t while the edges are calculated and brought into the int32 range only
    // when copied out at the end.
    std::vector<int64_t> values = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() - 1,
                                   std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min() + 1,
                                   0, -1, 1, 255, 256, -256, -257};
    // Each edge is added with both of its neighbours. For step 256 the edges are -768, -256, 256
    // and 1280, so the first of them adds -769, -768 and -767.
    for (const int64_t step : {int64_t{256}, int64_t{65536}, int64_t{1} << 24})
        for (const int64_t edge : {int64_t{-3} * step, -step, step, 5 * step})
            for (const int64_t d : {-1, 0, 1}) values.push_back(edge + d);
    for (int i = 0; i < 23; ++i) values.push_back(-4242);  // ties across several pages
    // Together with the one in the list above, ten players share the lowest possible value, so
    // there is a run of ties at the very bottom of the board.
    for (int i = 0; i < 9; ++i) values.push_back(std::numeric_limits<int32_t>::min());
    // A fixed seed makes the generator yield the same numbers on every run, so a failure can be
    // repeated.
    std::mt19937 random(2024);
    // The generator's full 32 bits are reinterpreted as a signed number, so these spread over the
    // whole int32 range, negative and positive.
    for (int i = 0; i < 120; ++i) values.push_back(static_cast<int32_t>(random()));
    // These fall between -4999 and -3000, crowded around the tied -4242, so ranges with many
    // different values are tested as well.
    for (int i = 0; i < 120; ++i) values.push_back(-3000 - static_cast<int32_t>(random() % 2000));
    std::vector<int32_t> out;
    for (const int64_t v : values)
        out.push_back(static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                               std::numeric_limits<int32_t>::max())));
    // Shuffled so that the order in which players arrive says nothing about their rank, and equal
    // values are reached with others in between.
    std::shuffle(out.begin(), out.end(), random);
    return out;
}

// Provisions one player per value, in order (as slingcell-server add-player does).
void Provision(ServerHarness& server, BoardModel& model, const std::vector<int32_t>& values, const std::string& prefix) {
    // Goes straight to the store, without a login or request per player. The prefix and index make
    // each custom id unique, and the harness must be running, since Store() is null while it is
    // stopped.
    for (size_t i = 0; i < values.size(); ++i) {
        slingcell::server::PlayerRecord created;
        ASSERT_EQ(server.Store()->AddPlayer(prefix + std::to_string(i), std::nullopt, std::nullopt,
                                            {{"record", values[i]}}, created),
                  slingcell::server::StoreStatus::Ok);
        // The model receives the values in the same order as the store, because that order decides
        // between equal values.
        model.Set(created.PlayFabId, values[i]);
    }
}

TEST(ServerLeaderboardPositions, EveryPageAndEveryOwnPositionMatchTheSortedBoard) {
    ServerHarness server;
    BoardModel model;
    Provision(server, model, AwkwardValues(), "awkward");
    // The reader only supplies a ticket. It never reports a value, so it has no row and the model
    // does not need to know it.
    const auto reader = server.Login("reader");
    ExpectBoard(server, "record", reader.Ticket, model.Sorted());
    // Far beyond the few hundred players provisioned: a start past the end is a valid request with
    // an empty page, not an error.
    const Reply past = server.Call("GetLeaderboard", {{"StatisticName", "record"}, {"StartPosition", 100000}},
                                   reader.Ticket);
    ASSERT_TRUE(past.Ok()) << past.Raw;
    EXPECT_TRUE(past.Data().at("Leaderboard").empty());
}

TEST(ServerLeaderboardPositions, APlayerMovingUpAndDownKeepsEveryPositionExact) {
    ServerConfig config;
    // Last is needed for the way down: the default keeps the best value, so a lower report would
    // not move the player at all.
    config.Aggregation["record"] = StatisticAggregation::Last;
    ServerHarness server(config);
    BoardModel model;
    std::vector<int32_t> values;
    // Every fourth player gets -700, a tie of ten. The others fall into three groups far apart: i
    // = 1 gives 299900, i = 2 gives 599800 and i = 3 gives -300.
    for (int i = 0; i < 40; ++i) values.push_back(i % 4 == 0 ? -700 : -100 * i + (i % 3) * 300000);
    Provision(server, model, values, "fixed");
    const auto mover = server.Login("mover");
    // The route visits both int32 extremes, enters the tie at -700 and repeats it, shifts by
    // exactly 256 and steps across the edge at 1 << 24. A count that is not taken back from the
    // old range shows up at the next stop.
    const int32_t route[] = {-5000, std::numeric_limits<int32_t>::max(), -700, -700, std::numeric_limits<int32_t>::min(),
                             600000, 600000 - 256, -700, 1 << 24, (1 << 24) - 1, -6000};
    for (const int32_t value : route) {
        ASSERT_TRUE(Report(server, mover, "record", value).Ok());
        model.Set(mover.PlayFabId, value);
        // Adds the value to every failure message from the checks below, which would otherwise
        // look alike for all stops.
        SCOPED_TRACE("after moving to " + std::to_string(value));
        ExpectBoard(server, "record", mover.Ticket, model.Sorted(), 9);
        // A fatal assertion inside ExpectBoard ends only that function, so the loop has to stop
        // itself here.
        if (HasFatalFailure()) return;
    }
}

TEST(ServerLeaderboardPositions, ConcurrentReportsKeepPositionsExact) {
    ServerConfig config;
    config.Aggregation["record"] = StatisticAggregation::Last;
    ServerHarness server(config);
    std::vector<slingcell::test::TestPlayer> players;
    for (int i = 0; i < 30; ++i) players.push_back(server.Login("racer" + std::to_string(i)));
    // 6 threads with 40 reports each make 240 reports for 30 players, so different threads will
    // often be moving the same player.
    constexpr int THREADS = 6, REPORTS = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own generator because std::mt19937 must not be shared without a
            // lock. The seeds fix what each thread sends, but not how the threads interleave.
            std::mt19937 random(static_cast<unsigned>(t));
            for (int n = 0; n < REPORTS; ++n) {
                const auto& p = players[random() % players.size()];
                // Few values, so reports move players into ties and across ranges of
                // the counts, coarse (66000, -70000) and fine (the others).
                const int32_t values[] = {-70000, -2000, -1000, 0, 700, 66000};
                const int32_t value = values[random() % 6];
                // Counted and asserted after the joins: a fatal assertion in here would leave only
                // the lambda and not the test.
                if (!Report(server, p, "record", value).Ok()) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(failures.load(), 0);
    // The first page holds the whole board, read from the top in stored order: every
    // other page and position must agree with it.
    const auto whole = slingcell::test::ReadWholeBoard(server, "record", players[0].Ticket);
    // Not necessarily equal: players are drawn at random, and one that was never drawn has no row.
    ASSERT_LE(whole.size(), players.size());
    // With this comparison is_sorted accepts equal neighbours, so ties pass and only a value
    // higher than the one before it fails.
    ASSERT_TRUE(std::is_sorted(whole.begin(), whole.end(), [](const auto& a, const auto& b) { return a.Value > b.Value; }));
    ExpectBoard(server, "record", players[0].Ticket, whole, 4);
}

// A store written before the leaderboard kept its counts: the same tables without
// statistic_counts, at schema version 1.
void MakeOldStore(const std::filesystem::path& location) {
    // Call this only while the server is stopped. For PostgreSQL the location is a connection URL
    // kept in a path, not a file. PQexec runs both statements as one transaction, so the table and
    // the version change together.
    if (ServerHarness::OnPostgres()) {
        PGconn* c = PQconnectdb(location.c_str());
        PGresult* r = PQexec(c, "DROP TABLE statistic_counts; UPDATE slingcell_meta SET value = 1 WHERE key = 'schema_version'");
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // SQLite stores its schema version in the database header through user_version, where the
    // PostgreSQL store uses a row in slingcell_meta.
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE statistic_counts; PRAGMA user_version = 1", nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // The message is allocated by SQLite and has to be released by it; on success the pointer is
    // null and the call does nothing.
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST(ServerLeaderboardPositions, AStoreFromBeforeTheCountsGetsThemFilledWhenOpened) {
    ServerConfig config;
    config.Aggregation["record"] = StatisticAggregation::Last;
    ServerHarness server(config);
    BoardModel model;
    Provision(server, model, AwkwardValues(), "old");
    // Stop, change, start is the required order: the counts are rebuilt when the store is opened,
    // and the restart uses the same database.
    server.Stop();
    MakeOldStore(server.DatabasePath());
    server.Start();
    const auto late = server.Login("late");
    ExpectBoard(server, "record", late.Ticket, model.Sorted());
    // And the counts go on from there.
    ASSERT_TRUE(Report(server, late, "record", -4242).Ok());
    // The late player joins a long run of players at -4242 and must come last among them, having
    // reached the value after they did.
    model.Set(late.PlayFabId, -4242);
    ExpectBoard(server, "record", late.Ticket, model.Sorted());
}

// Runs sql on the test's PostgreSQL database; the first value of its first row.
std::string PgValue(const std::filesystem::path& location, const char* sql) {
    // Opens a connection of its own for each call, so it also works while the harness is stopped.
    PGconn* c = PQconnectdb(location.c_str());
    PGresult* r = PQexec(c, sql);
    const auto status = PQresultStatus(r);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(c);
    // Copied into a string before PQclear frees the result. A statement that returns no rows, such
    // as ALTER TABLE, gives an empty string.
    std::string value = status == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    PQfinish(c);
    return value;
}

TEST(ServerLeaderboardPositions, ADatabaseWhoseCountsKeyLacksTheCountsGetsTheCoveringKeyWhenOpened) {
    if (!ServerHarness::OnPostgres()) GTEST_SKIP() << "only a PostgreSQL database has such a key";
    ServerConfig config;
    config.Aggregation["record"] = StatisticAggregation::Last;
    ServerHarness server(config);
    BoardModel model;
    Provision(server, model, AwkwardValues(), "keyed");
    server.Stop();
    // As servers before the covering key made it, with no table settings either.
    PgValue(server.DatabasePath(),
            "ALTER TABLE statistic_counts DROP CONSTRAINT statistic_counts_pkey, ADD PRIMARY KEY (name, level, bucket); "
            "ALTER TABLE statistic_counts RESET (autovacuum_vacuum_scale_factor, autovacuum_vacuum_insert_scale_factor)");
    // indnatts counts all columns in the index and indnkeyatts only those that form the key. "3/3"
    // is therefore a plain key on three columns, and "4/3" the same key with one more column
    // carried along.
    const char* columns = "SELECT indnatts || '/' || indnkeyatts FROM pg_index "
                          "WHERE indexrelid = 'statistic_counts_pkey'::regclass";
    // Confirms that the old key is really in place; otherwise the check after the restart would
    // pass without the server having done anything.
    ASSERT_EQ(PgValue(server.DatabasePath(), columns), "3/3");
    server.Start();
    EXPECT_EQ(PgValue(server.DatabasePath(), columns), "4/3") << "the key carries the counts";
    // The reset above removed both settings, so finding them here shows that opening the database
    // put them back.
    EXPECT_EQ(PgValue(server.DatabasePath(), "SELECT array_to_string(reloptions, ',') FROM pg_class "
                                             "WHERE oid = 'statistic_counts'::regclass"),
              "autovacuum_vacuum_scale_factor=0.02,autovacuum_vacuum_insert_scale_factor=0.02");
    const auto late = server.Login("late");
    ExpectBoard(server, "record", late.Ticket, model.Sorted());
    // Checks that the replaced key still works for writing and not only for reading the counts
    // that were already there.
    ASSERT_TRUE(Report(server, late, "record", -4242).Ok());
    model.Set(late.PlayFabId, -4242);
    ExpectBoard(server, "record", late.Ticket, model.Sorted());
    // Settings an operator gave the table stay as they are.
    server.Stop();
    // Set while the server is stopped, so the following start finds a value other than its own
    // 0.02 and has to leave it alone.
    PgValue(server.DatabasePath(), "ALTER TABLE statistic_counts SET (autovacuum_vacuum_scale_factor = 0.3)");
    server.Start();
    // PostgreSQL puts a changed option at the end of the list, which is why the two settings
    // appear here in the opposite order to the check above.
    EXPECT_EQ(PgValue(server.DatabasePath(), "SELECT array_to_string(reloptions, ',') FROM pg_class "
                                             "WHERE oid = 'statistic_counts'::regclass"),
              "autovacuum_vacuum_insert_scale_factor=0.02,autovacuum_vacuum_scale_factor=0.3");
}

}  // namespace
