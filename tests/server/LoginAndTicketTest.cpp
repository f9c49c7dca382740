// Logins, session tickets and who may call what.

#include "server/Crypto.h"
#include "server/PlayerStore.h"
#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace {

using slingcell::test::json;
using slingcell::test::Reply;
using slingcell::test::ServerHarness;

// Checks who can get a session ticket and what that ticket opens. A login by custom ID or Google
// code finds or creates an account and returns a ticket, which the operations listed here require.
// The anchor tests add a reserved account straight to the store, then check that neither a login
// nor a ticket it already holds lets anyone act as it. Each test starts its own server, so
// accounts never carry over between tests. An operation missing from this list is not covered by
// the ticket test.
const char* const TICKET_OPERATIONS[] = {
    "GetPlayerProfile", "GetAccountInfo",         "UpdateUserTitleDisplayName", "GetUserData",
    "UpdateUserData",   "UpdatePlayerStatistics", "GetLeaderboard",             "GetLeaderboardAroundPlayer",
};

// The body repeats the HTTP status in code, and both must say 401. A field missing from the reply
// falls back to the default given here and fails its comparison instead of throwing. The anchor
// test uses this too, so a refused anchor ticket must get the same reply as a garbage one.
void ExpectNotAuthenticated(const Reply& r, const std::string& what) {
    EXPECT_EQ(r.Http, 401) << what << ": " << r.Raw;
    EXPECT_EQ(r.ErrorCode(), 1074) << what;
    EXPECT_EQ(r.Body.value("error", ""), "NotAuthenticated") << what;
    EXPECT_EQ(r.Body.value("status", ""), "Unauthorized") << what;
    EXPECT_EQ(r.Body.value("code", 0), 401) << what;
}

TEST(ServerTickets, EveryCallButTheLoginsNeedsAValidTicket) {
    ServerHarness server;
    const auto player = server.Login("alice");
    // Same shape as a real ticket, same owner prefix, different secret part.
    const std::string forged = player.PlayFabId + "-" + std::string(64, '0');
    const struct {
        std::string ticket;
        const char* what;
    } tickets[] = {{"", "no ticket"}, {"not-a-ticket", "garbage"}, {forged, "forged ticket"}};
    for (const char* op : TICKET_OPERATIONS) {
        // The body is an empty object even for operations that need fields, so getting 1074 here
        // shows that the ticket is judged before the fields are.
        for (const auto& t : tickets) ExpectNotAuthenticated(server.Post(op, "{}", t.ticket), std::string(op) + ", " + t.what);
        const Reply withTicket = server.Post(op, "{}", player.Ticket);
        // An empty body may still be refused for missing fields, so this only demands that the
        // ticket is not the reason.
        EXPECT_NE(withTicket.ErrorCode(), 1074) << op << " refused a valid ticket";
    }
}

TEST(ServerTickets, TicketsAreRandomPerLoginAndAllStayValid) {
    ServerHarness server;
    std::set<std::string> tickets;
    std::string id;
    for (int i = 0; i < 3; ++i) {
        // CreateAccount is true in each round, but only the first round may create bob; the next
        // two must return the same PlayFabId with NewlyCreated false.
        const Reply r = server.Call("LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", "bob"}, {"CreateAccount", true}});
        ASSERT_TRUE(r.Ok()) << r.Raw;
        const std::string ticket = r.Data().at("SessionTicket");
        // At least 256 bits of hex after the owner's ID.
        EXPECT_GE(ticket.size(), r.Data().at("PlayFabId").get<std::string>().size() + 1 + 64);
        tickets.insert(ticket);
        if (id.empty()) id = r.Data().at("PlayFabId");
        EXPECT_EQ(r.Data().at("PlayFabId"), id);
        EXPECT_EQ(r.Data().at("NewlyCreated"), i == 0);
    }
    // The set drops duplicates, so three entries mean that three different tickets were issued.
    EXPECT_EQ(tickets.size(), 3u);
    // Runs after all three logins, which shows that a later login does not end the tickets handed
    // out before it.
    for (const auto& ticket : tickets) EXPECT_TRUE(server.Call("GetUserData", json::object(), ticket).Ok());
}

TEST(ServerTickets, TicketsAndCodesAreStoredOnlyAsHashes) {
    if (ServerHarness::OnPostgres()) GTEST_SKIP() << "reads the SQLite file's bytes";
    ServerHarness server;
    const auto player = server.Login("carol");
    const std::string code = std::string(64, 'c');
    const Reply google = server.Call("LoginWithGoogleAccount",
                                     {{"TitleId", "SLINGCELL"}, {"ServerAuthCode", code}, {"CreateAccount", true}});
    ASSERT_TRUE(google.Ok()) << google.Raw;
    const std::string googleTicket = google.Data().at("SessionTicket");
    // The server has to stop before its files are read, so that nothing is still writing to them.
    server.Stop();
    std::string bytes;
    // In write-ahead mode SQLite keeps recent changes in the -wal file until they are moved to the
    // main one, so both are searched. A file that does not exist just adds no bytes.
    for (const char* suffix : {"", "-wal"}) {
        std::ifstream in(server.DatabasePath().string() + suffix, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    // With nothing read, the searches below would find no secret and pass without proving
    // anything.
    ASSERT_FALSE(bytes.empty());
    for (const std::string& secret : {player.Ticket, googleTicket, code})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << "a secret is stored in the clear";
    // Finding the hash shows that the bytes searched really include the Google login, so the
    // missing plain text means something.
    EXPECT_NE(bytes.find(slingcell::server::Sha256Hex(code)), std::string::npos);
}

// The rows run in order against one server and depend on each other. The creating row expects
// NewlyCreated to be true, which also proves that none of the refused rows before it left a dave
// account behind. The last row then finds that account without asking for creation.
TEST(ServerLogin, FollowsPlayFabRulesForTitleAndAccountCreation) {
    ServerHarness server;
    const struct {
        const char* what;
        json body;
        int errorCode;  // 0 = success
        bool newlyCreated;
    } cases[] = {
        {"unknown ID, CreateAccount unset", {{"TitleId", "SLINGCELL"}, {"CustomId", "dave"}}, 1001, false},
        {"unknown ID, CreateAccount null", {{"TitleId", "SLINGCELL"}, {"CustomId", "dave"}, {"CreateAccount", nullptr}}, 1001, false},
        {"unknown ID, CreateAccount false", {{"TitleId", "SLINGCELL"}, {"CustomId", "dave"}, {"CreateAccount", false}}, 1001, false},
        {"wrong title", {{"TitleId", "OTHER"}, {"CustomId", "dave"}, {"CreateAccount", true}}, 1004, false},
        {"no title", {{"CustomId", "dave"}, {"CreateAccount", true}}, 1000, false},
        {"no custom ID", {{"TitleId", "SLINGCELL"}, {"CreateAccount", true}}, 1000, false},
        {"custom ID of 101 characters", {{"TitleId", "SLINGCELL"}, {"CustomId", std::string(101, 'x')}, {"CreateAccount", true}}, 1000, false},
        {"creates", {{"TitleId", "SLINGCELL"}, {"CustomId", "dave"}, {"CreateAccount", true}}, 0, true},
        {"finds it again without CreateAccount", {{"TitleId", "SLINGCELL"}, {"CustomId", "dave"}}, 0, false},
    };
    for (const auto& c : cases) {
        const Reply r = server.Call("LoginWithCustomID", c.body);
        // Zero stands for success in the table; the other rows must all answer with HTTP 400,
        // whichever error code they carry.
        if (c.errorCode == 0) {
            ASSERT_TRUE(r.Ok()) << c.what << ": " << r.Raw;
            EXPECT_EQ(r.Data().at("NewlyCreated"), c.newlyCreated) << c.what;
            // Official SDKs fail a login without a full entity token.
            EXPECT_TRUE(r.Data().at("EntityToken").at("EntityToken").is_string()) << c.what;
            EXPECT_EQ(r.Data().at("EntityToken").at("Entity").at("Type"), "title_player_account") << c.what;
        } else {
            EXPECT_EQ(r.ErrorCode(), c.errorCode) << c.what << ": " << r.Raw;
            EXPECT_EQ(r.Http, 400) << c.what;
        }
    }
}

TEST(ServerLogin, GoogleCodesIdentifyAccountsAndNeedCreateAccount) {
    ServerHarness server;
    const json unknown = {{"TitleId", "SLINGCELL"}, {"ServerAuthCode", "device-code-1"}};
    EXPECT_EQ(server.Call("LoginWithGoogleAccount", unknown).ErrorCode(), 1001);
    // A missing Google code has its own error, 1026, unlike a missing custom ID, which gives 1000.
    EXPECT_EQ(server.Call("LoginWithGoogleAccount", {{"TitleId", "SLINGCELL"}, {"CreateAccount", true}}).ErrorCode(), 1026);
    json create = unknown;
    create["CreateAccount"] = true;
    const Reply first = server.Call("LoginWithGoogleAccount", create);
    ASSERT_TRUE(first.Ok()) << first.Raw;
    EXPECT_TRUE(first.Data().at("NewlyCreated").get<bool>());
    // Sends the identical request again: CreateAccount allows creation but does not force it, so
    // the existing account comes back.
    const Reply again = server.Call("LoginWithGoogleAccount", create);
    ASSERT_TRUE(again.Ok());
    EXPECT_FALSE(again.Data().at("NewlyCreated").get<bool>());
    EXPECT_EQ(again.Data().at("PlayFabId"), first.Data().at("PlayFabId"));
    // Only the code changes, so a different PlayFabId shows that the code is what selects the
    // account.
    create["ServerAuthCode"] = "device-code-2";
    EXPECT_NE(server.Call("LoginWithGoogleAccount", create).Data().at("PlayFabId"), first.Data().at("PlayFabId"));
}

}  // namespace

namespace {

// The leaderboard's anchor account, provisioned as add-player and the game's local
// server do it.
slingcell::server::PlayerRecord ProvisionAnchor(ServerHarness& server, const std::string& customId) {
    slingcell::server::PlayerRecord anchor;
    // Goes through the store because the ID must be the fixed anchor ID. The score is the lowest
    // 32-bit integer, -2147483648, which keeps the account at the bottom of a board sorted from
    // the highest value down. It is written as a subtraction because 2147483648 itself does not
    // fit in a 32-bit int.
    EXPECT_EQ(server.Store()->AddPlayer(customId, std::string(slingcell::server::DEFAULT_ANCHOR_PLAYFAB_ID),
                                        std::string("마지막"), {{"record", -2147483647 - 1}}, anchor),
              slingcell::server::StoreStatus::Ok);
    return anchor;
}

TEST(ServerAnchor, NobodySignsInAsTheAnchor) {
    ServerHarness server;
    ProvisionAnchor(server, "slingcell-anchor");
    // The account exists, so CreateAccount must make no difference: both attempts get the same
    // refusal.
    for (const bool create : {false, true}) {
        const Reply r = server.Call("LoginWithCustomID",
                                    {{"TitleId", "SLINGCELL"}, {"CustomId", "slingcell-anchor"}, {"CreateAccount", create}});
        EXPECT_FALSE(r.Ok()) << r.Raw;
        EXPECT_EQ(r.ErrorCode(), 1089) << r.Raw;  // NotAuthorized
        EXPECT_EQ(r.Http, 403);
        EXPECT_FALSE(r.Body.value("errorMessage", "").empty());
    }
    // Nothing changed: the anchor never logged in, and the board still ends with it.
    const auto anchor = server.Store()->FindPlayer(std::string(slingcell::server::DEFAULT_ANCHOR_PLAYFAB_ID));
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->LastLoginMs, 0);
    const auto player = server.NamedPlayer("someone", "누군가");
    ASSERT_TRUE(server.Call("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "record"}, {"Value", -987}}}}},
                            player.Ticket).Ok());
    const Reply board = server.Call("GetLeaderboard", {{"StatisticName", "record"}}, player.Ticket);
    // The new player's -987 ranks above the anchor's lowest possible score, so the anchor is row 1
    // of two. The size check is fatal because that row is indexed next.
    ASSERT_EQ(board.Data().at("Leaderboard").size(), 2u) << board.Raw;
    EXPECT_EQ(board.Data().at("Leaderboard")[1].at("PlayFabId"), slingcell::server::DEFAULT_ANCHOR_PLAYFAB_ID);
}

TEST(ServerAnchor, ATicketTheAnchorAlreadyHeldIsRefused) {
    ServerHarness server;
    ProvisionAnchor(server, "slingcell-anchor");
    // A ticket from before the anchor's logins were refused.
    const auto old = server.Store()->Login(slingcell::server::Credential::CustomId, "slingcell-anchor", false);
    ASSERT_TRUE(old);
    // The store did issue this ticket, yet a rename, a score and a plain read must all be refused
    // with it.
    for (const auto& [op, body] : std::vector<std::pair<const char*, json>>{
             {"UpdateUserTitleDisplayName", {{"DisplayName", "가짜이름"}}},
             {"UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "record"}, {"Value", -1}}}}}},
             {"GetPlayerProfile", json::object()}})
        ExpectNotAuthenticated(server.Call(op, body, old->SessionTicket), op);
    // The stored name is read directly, since a reply alone would not show whether the rename was
    // written before it was refused.
    EXPECT_EQ(server.Store()->FindPlayer(std::string(slingcell::server::DEFAULT_ANCHOR_PLAYFAB_ID))->DisplayName,
              "마지막");
}

TEST(ServerAnchor, OtherAccountsAndAServerWithoutAnAnchorSignInAsBefore) {
    {
        ServerHarness server;
        ProvisionAnchor(server, "slingcell-anchor");
        // One extra character makes this an ordinary custom ID, so the refusal must not work by
        // prefix.
        EXPECT_FALSE(server.Login("slingcell-anchor2").PlayFabId.empty());
    }
    slingcell::server::ServerConfig config;
    config.AnchorPlayerId = "";
    ServerHarness server(config);
    ProvisionAnchor(server, "slingcell-anchor");
    // The same account that is refused in the tests above signs in here, so the refusal depends on
    // the configured AnchorPlayerId and not on the stored record. CreateAccount can be left out
    // because the account already exists.
    const Reply r = server.Call("LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", "slingcell-anchor"}});
    EXPECT_TRUE(r.Ok()) << r.Raw;
}

}  // namespace
