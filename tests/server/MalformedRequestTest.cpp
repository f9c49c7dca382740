// Bad requests get PlayFab error replies and change nothing; SQL-looking text is
// only ever data.

#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>

namespace {

using slingcell::test::json;
using slingcell::test::Reply;
using slingcell::test::ServerHarness;

// Sends broken, oversized and SQL-looking requests and checks both the reply and that the victim's
// stored data stays as it was. SetUp gives each test its own server and one player with a name, a
// data value and a score, then keeps a Snapshot() as the baseline. Tests that must leave the
// victim alone take a new Snapshot() and compare the two texts. The snapshot is read through
// ordinary calls with the player's ticket, so it holds what a client would see.
class ServerMalformed : public ::testing::Test {
protected:
    // A failed ASSERT in here makes the test body be skipped, so no test runs against a
    // half-prepared player.
    void SetUp() override {
        player = server.NamedPlayer("victim", "원래이름");
        ASSERT_TRUE(server.Call("UpdateUserData", {{"Data", {{"level", "7"}}}}, player.Ticket).Ok());
        ASSERT_TRUE(server.Call("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "record"}, {"Value", -500}}}}},
                                player.Ticket).Ok());
        // Has to come last, so that the writes above belong to the baseline.
        before = Snapshot();
    }

    // Everything a bad request could have touched.
    std::string Snapshot() {
        const Reply data = server.Call("GetUserData", json::object(), player.Ticket);
        const Reply profile = server.Call("GetPlayerProfile", json::object(), player.Ticket);
        const Reply board = server.Call("GetLeaderboard", {{"StatisticName", "record"}, {"StartPosition", 0}}, player.Ticket);
        // Whole replies are kept, so the comparison only works while they hold nothing that
        // changes by itself between two calls, such as the current time.
        json out = {{"data", data.Body}, {"profile", profile.Body}, {"board", board.Body}};
        return out.dump();
    }

    ServerHarness server;
    slingcell::test::TestPlayer player;
    std::string before;
};

TEST_F(ServerMalformed, BadBodiesGetPlayFabErrorsAndChangeNothing) {
    // Text that is not a JSON object gives 1071, while a readable object with a field of the wrong
    // type gives 1000. The text/plain row carries a valid body, so its content type alone gets it
    // refused. The oversized row has a value of 70000 characters, above the 65536 bytes of 64 KiB.
    const struct {
        const char* what;
        const char* operation;
        std::string body;
        std::string contentType;
        int http;
        int errorCode;
    } cases[] = {
        {"not JSON", "UpdateUserData", "{\"Data\": {\"level\": \"9\"", "application/json", 400, 1071},
        {"a JSON array", "UpdateUserData", "[{\"Data\": {\"level\": \"9\"}}]", "application/json", 400, 1071},
        {"a JSON string", "UpdateUserData", "\"level\"", "application/json", 400, 1071},
        {"empty body", "UpdateUserData", "", "application/json", 400, 1071},
        {"invalid UTF-8", "UpdateUserTitleDisplayName", "{\"DisplayName\": \"\xC3\x28\xFF\xFE\"}", "application/json", 400, 1071},
        {"Data as text", "UpdateUserData", R"({"Data": "level=9"})", "application/json", 400, 1000},
        {"a value as a number", "UpdateUserData", R"({"Data": {"level": 9}})", "application/json", 400, 1000},
        {"a name as a number", "UpdateUserTitleDisplayName", R"({"DisplayName": 12345})", "application/json", 400, 1000},
        {"a name as an object", "UpdateUserTitleDisplayName", R"({"DisplayName": {"a": 1}})", "application/json", 400, 1000},
        {"Keys as text", "GetUserData", R"({"Keys": "level"})", "application/json", 400, 1000},
        {"StartPosition as text", "GetLeaderboard", R"({"StatisticName": "record", "StartPosition": "0"})", "application/json", 400, 1000},
        {"text/plain", "UpdateUserData", R"({"Data": {"level": "9"}})", "text/plain", 400, 1144},
        {"form encoding", "UpdateUserData", "Data=level", "application/x-www-form-urlencoded", 400, 1144},
        {"a body over 64 KiB", "UpdateUserData", "{\"Data\": {\"level\": \"" + std::string(70000, '9') + "\"}}", "application/json", 413, 1068},
        {"no such operation", "DeleteAllPlayers", "{}", "application/json", 404, 1131},
    };
    for (const auto& c : cases) {
        const Reply r = server.Post(c.operation, c.body, player.Ticket, c.contentType);
        EXPECT_EQ(r.Http, c.http) << c.what << ": " << r.Raw;
        EXPECT_EQ(r.ErrorCode(), c.errorCode) << c.what << ": " << r.Raw;
        // Fatal, because the lookups by key below would throw on a reply that is not an object.
        ASSERT_TRUE(r.Body.is_object()) << c.what;
        EXPECT_EQ(r.Body.value("code", 0), c.http) << c.what;
        EXPECT_TRUE(r.Body.at("error").is_string() && r.Body.at("errorMessage").is_string()) << c.what;
        EXPECT_FALSE(r.Body.contains("data")) << c.what;
        // Compared after each row and not once at the end, so a failure names the request that
        // changed something.
        EXPECT_EQ(Snapshot(), before) << c.what << " changed stored data";
    }
}

TEST_F(ServerMalformed, ValidationNamesEveryWrongField) {
    // Three fields are wrong at once, a type and two ranges, and one reply must name them all;
    // validation that stops at the first problem fails here. Each field maps to an array of
    // messages.
    const Reply r = server.Call("GetLeaderboard", {{"StatisticName", 5}, {"MaxResultsCount", 500}, {"StartPosition", -3}},
                                player.Ticket);
    EXPECT_EQ(r.ErrorCode(), 1000);
    const auto& details = r.Body.at("errorDetails");
    for (const char* field : {"StatisticName", "MaxResultsCount", "StartPosition"}) {
        ASSERT_TRUE(details.contains(field)) << r.Raw;
        EXPECT_TRUE(details.at(field).is_array() && details.at(field)[0].is_string());
    }
}

TEST_F(ServerMalformed, SqlLookingTextIsStoredAsItIs) {
    const std::string injection = "x'); DROP TABLE players; --";
    // The custom ID, display name, data key, data value and statistic name each carry SQL syntax,
    // so every one of these inputs is tried as text that could break out of a query.
    const Reply login = server.Call("LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", injection}, {"CreateAccount", true}});
    ASSERT_TRUE(login.Ok()) << login.Raw;
    const std::string ticket = login.Data().at("SessionTicket");
    ASSERT_TRUE(server.Call("UpdateUserTitleDisplayName", {{"DisplayName", "' OR 1=1 --"}}, ticket).Ok());
    ASSERT_TRUE(server.Call("UpdateUserData", {{"Data", {{"level'--", "1; DELETE FROM user_data"}}}}, ticket).Ok());
    const Reply data = server.Call("GetUserData", json::object(), ticket);
    EXPECT_EQ(data.Data().at("Data").at("level'--").at("Value"), "1; DELETE FROM user_data");
    const Reply info = server.Call("GetAccountInfo", json::object(), ticket);
    EXPECT_EQ(info.Data().at("AccountInfo").at("CustomIdInfo").at("CustomId"), injection);
    EXPECT_EQ(info.Data().at("AccountInfo").at("TitleInfo").at("DisplayName"), "' OR 1=1 --");
    // No statistic has this name, so the board must be empty. Pasted into a query, the OR would
    // match every row and bring back the victim's score.
    const Reply board = server.Call("GetLeaderboard", {{"StatisticName", "record' OR '1'='1"}, {"StartPosition", 0}}, ticket);
    EXPECT_TRUE(board.Data().at("Leaderboard").empty());
    // The other account has its own name and data but no record score, so the victim's view, board
    // included, must be unchanged.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ServerMalformed, NullIsAbsentAndPrettyPrintedBodiesWork) {
    // Both nulls must count as fields not sent: the call succeeds, and the key reads back with the
    // default permission, Private. The charset after the content type must not cause a refusal
    // either.
    const std::string pretty = "{\n    \"Data\": {\n        \"level\": \"8\"\n    },\n    \"Permission\": null,\n    \"CustomTags\": null\n}";
    const Reply r = server.Post("UpdateUserData", pretty, player.Ticket, "application/json; charset=utf-8");
    ASSERT_TRUE(r.Ok()) << r.Raw;
    EXPECT_EQ(server.Call("GetUserData", json::object(), player.Ticket).Data().at("Data").at("level").at("Permission"),
              "Private");
}

TEST_F(ServerMalformed, ReportErrorAsSuccessKeepsTheRealCodeInTheBody) {
    // The name is too short and fails with 1000. The header changes only the HTTP status, to 200,
    // so a client has to read code in the body to notice the failure.
    const Reply r = server.Post("UpdateUserTitleDisplayName", R"({"DisplayName": "ab"})", player.Ticket,
                                "application/json", {{"X-ReportErrorAsSuccess", "true"}});
    EXPECT_EQ(r.Http, 200);
    EXPECT_EQ(r.Body.value("code", 0), 400);
    EXPECT_EQ(r.ErrorCode(), 1000);
}

// The error envelope is what every PlayFab SDK parses: a change to it breaks clients.
TEST_F(ServerMalformed, ErrorEnvelopeMatchesTheGoldenBytes) {
    const Reply r = server.Post("GetUserData", "{}", "");
    // Raw text is compared instead of parsed JSON, so key order and spacing count as well. The
    // adjacent literals join into one string.
    EXPECT_EQ(r.Raw,
              R"({"code":401,"error":"NotAuthenticated","errorCode":1074,)"
              R"("errorMessage":"This API method does not allow anonymous callers.","status":"Unauthorized"})")
        << "the error reply changed: compatibility with PlayFab clients broke";
    // An empty list is a success with nothing to write, which gives the success envelope with
    // empty data.
    const Reply ok = server.Call("UpdatePlayerStatistics", {{"Statistics", json::array()}}, player.Ticket);
    EXPECT_EQ(ok.Raw, R"({"code":200,"data":{},"status":"OK"})")
        << "the success envelope changed: compatibility with PlayFab clients broke";
}

}  // namespace
