// PlayfabClient against the real local server over loopback HTTP, and against
// loopback servers of the test's own that are down, slow or answer nonsense.

#include "engine/core/MainThreadQueue.h"
#include "online/playfab/PlayfabClient.h"
#include "online/playfab/PlayfabWire.h"
#include "server/EmbeddedServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace slingcell::playfab;
using slingcell::test::ClosedPort;
using slingcell::test::PumpFor;
using slingcell::test::PumpUntil;

// The outcome of one call: exactly one of the two handlers, on the main thread.
template <class Result>
struct Outcome {
    std::optional<Result> result;
    std::optional<PlayfabError> error;
    // Counts both handlers together, so a success followed by an error shows as 2.
    int calls = 0;
    bool onMainThread = true;

    // The handlers capture `this`, so the Outcome has to stay in place until one of them has run;
    // Run keeps it as a local and hands it out by reference.
    PlayfabClient::OnSuccess<Result> Success() {
        return [this](const Result& r) {
            result = r;
            Note();
        };
    }
    PlayfabClient::OnError Failure() {
        return [this](const PlayfabError& e) {
            error = e;
            Note();
        };
    }
    // Called after the value is stored, so whoever waits for `calls` to rise finds the result or
    // error filled in. Once a handler ran on another thread, onMainThread stays false.
    void Note() {
        ++calls;
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    }
    // Taken when the Outcome is built, so the "main" thread is whichever thread runs the test body
    // and pumps the queue.
    std::thread::id mainThread = std::this_thread::get_id();
};

class LocalServer {
public:
    explicit LocalServer(slingcell::server::ServerConfig config = {}) {
        server = std::make_unique<slingcell::server::EmbeddedServer>(
            slingcell::server::EmbeddedServerDef{.DatabasePath = dir / "local.db", .Config = std::move(config)});
        std::string error;
        // A constructor cannot use gtest's fatal ASSERT macros, which return from the function, so
        // a failed start is recorded and the test goes on.
        if (!server->Start(error)) ADD_FAILURE() << error;
    }
    [[nodiscard]] std::string Url() const { return server->BaseUrl(); }

private:
    // Declared before the server so that it is destroyed after it: the database's directory
    // outlives the server that uses it.
    slingcell::test::TempDir dir;
    std::unique_ptr<slingcell::server::EmbeddedServer> server;
};

class PlayfabClientTest : public ::testing::Test {
protected:
    // Makes a new client on each call. The clients sit behind unique_ptr, so references handed out
    // earlier stay valid when the vector grows.
    PlayfabClient& Client(const std::string& url, engine::HttpClientDef http = {}) {
        clients.push_back(std::make_unique<PlayfabClient>(
            queue, PlayfabClientDef{.BaseUrl = url, .TitleId = "SLINGCELL", .Http = http}));
        return *clients.back();
    }

    // Runs one call and pumps the queue until its handler ran (bounded).
    template <class Result, class Start>
    Outcome<Result> Run(Start start) {
        // `start` gets the Outcome and issues one call with its two handlers. Result cannot be
        // deduced from the arguments, so callers name it.
        Outcome<Result> out;
        start(out);
        EXPECT_TRUE(PumpUntil(queue, [&] { return out.calls > 0; }, 8000ms)) << "no handler ran";
        // Pumps a little longer after the first handler, so that a wrongly repeated call shows up
        // in the count checked next.
        PumpFor(queue, 5ms);
        EXPECT_EQ(out.calls, 1);
        EXPECT_TRUE(out.onMainThread);
        return out;
    }

    // Creates the account by default; passing nullopt leaves the flag out, which makes an unknown
    // ID an error instead of a new account.
    Outcome<LoginResult> Login(PlayfabClient& c, const std::string& id, std::optional<bool> create = true) {
        return Run<LoginResult>([&](auto& o) { c.LoginWithCustomID({id, create}, o.Success(), o.Failure()); });
    }

    // Declared before the clients, so they are destroyed while the queue they were built on still
    // exists.
    engine::MainThreadQueue queue;
    std::vector<std::unique_ptr<PlayfabClient>> clients;
};

TEST_F(PlayfabClientTest, EveryCallWorksAgainstTheLocalServer) {
    LocalServer server;
    // One base URL ends in a slash and the other does not; both forms have to work.
    PlayfabClient& client = Client(server.Url() + "/");
    PlayfabClient& rival = Client(server.Url());

    auto login = Login(client, "player-one");
    // The streamed text is evaluated only when the check fails, so `error` is not dereferenced
    // after a successful login.
    ASSERT_TRUE(login.result) << login.error->Report();
    EXPECT_TRUE(login.result->NewlyCreated);
    EXPECT_TRUE(client.IsLoggedIn());
    EXPECT_EQ(client.PlayFabId(), login.result->PlayFabId);
    ASSERT_TRUE(login.result->EntityToken);
    EXPECT_EQ(login.result->EntityToken->Entity.Type, "title_player_account");

    auto rename = Run<UpdateUserTitleDisplayNameResult>([&](auto& o) {
        client.UpdateUserTitleDisplayName({"셀본셀"}, o.Success(), o.Failure());
    });
    ASSERT_TRUE(rename.result) << rename.error->Report();
    EXPECT_EQ(rename.result->DisplayName, "셀본셀");

    auto profile = Run<GetPlayerProfileResult>([&](auto& o) {
        client.GetPlayerProfile({client.PlayFabId()}, o.Success(), o.Failure());
    });
    ASSERT_TRUE(profile.result && profile.result->PlayerProfile);
    EXPECT_EQ(profile.result->PlayerProfile->DisplayName, "셀본셀");

    // The rival has an account of its own, so the lookup by name below has to find another
    // player's account, not the caller's.
    ASSERT_TRUE(Login(rival, "player-two").result);
    auto info = Run<GetAccountInfoResult>([&](auto& o) {
        rival.GetAccountInfo({.TitleDisplayName = "셀본셀"}, o.Success(), o.Failure());
    });
    ASSERT_TRUE(info.result) << info.error->Report();
    EXPECT_EQ(info.result->AccountInfo.PlayFabId, client.PlayFabId());
    EXPECT_EQ(info.result->AccountInfo.TitleInfo.DisplayName, "셀본셀");

    UpdateUserDataRequest save;
    save.Data = {{"level", "7"}, {"chest", "False, False, False, False, False, False, False, False, False, False, False"}};
    auto saved = Run<UpdateUserDataResult>([&](auto& o) { client.UpdateUserData(save, o.Success(), o.Failure()); });
    ASSERT_TRUE(saved.result) << saved.error->Report();
    // The first write to a fresh account gives version 1.
    EXPECT_EQ(saved.result->DataVersion, 1u);

    auto data = Run<GetUserDataResult>([&](auto& o) { client.GetUserData({client.PlayFabId()}, o.Success(), o.Failure()); });
    ASSERT_TRUE(data.result) << data.error->Report();
    EXPECT_EQ(data.result->Data.at("level").Value, "7");
    EXPECT_EQ(data.result->Data.at("chest").Value, *save.Data.at("chest"));
    EXPECT_EQ(data.result->Data.at("level").Permission, UserDataPermission::Private);
    EXPECT_TRUE(wire::ParseTimestamp(data.result->Data.at("level").LastUpdated));

    // Records are negated hundredths of a second, so the higher value is the better time: -987
    // (9.87 s) ranks above -1200 (12 s). The client therefore leads the board and the rival comes
    // second.
    for (auto* who : {&client, &rival}) {
        const int value = who == &client ? -987 : -1200;
        auto reported = Run<UpdatePlayerStatisticsResult>([&](auto& o) {
            who->UpdatePlayerStatistics({{{"record", value, std::nullopt}}}, o.Success(), o.Failure());
        });
        ASSERT_TRUE(reported.result) << reported.error->Report();
    }

    auto board = Run<GetLeaderboardResult>([&](auto& o) {
        client.GetLeaderboard({"record", 0, 10}, o.Success(), o.Failure());
    });
    ASSERT_TRUE(board.result) << board.error->Report();
    ASSERT_EQ(board.result->Leaderboard.size(), 2u);
    EXPECT_EQ(board.result->Leaderboard[0].PlayFabId, client.PlayFabId());
    EXPECT_EQ(board.result->Leaderboard[0].DisplayName, "셀본셀");
    EXPECT_EQ(board.result->Leaderboard[0].StatValue, -987);
    // Position counts from 0, so the second row carries 1.
    EXPECT_EQ(board.result->Leaderboard[1].Position, 1);

    // With a single row asked for, the page holds just the rival, and its Position is still its
    // place on the whole board (1), not its index in the page (0).
    auto around = Run<GetLeaderboardAroundPlayerResult>([&](auto& o) {
        client.GetLeaderboardAroundPlayer({"record", rival.PlayFabId(), 1}, o.Success(), o.Failure());
    });
    ASSERT_TRUE(around.result) << around.error->Report();
    ASSERT_EQ(around.result->Leaderboard.size(), 1u);
    EXPECT_EQ(around.result->Leaderboard[0].PlayFabId, rival.PlayFabId());
    EXPECT_EQ(around.result->Leaderboard[0].Position, 1);

    // Kept as the rival's last call because it replaces the account the client is signed in to,
    // and the checks above rely on the rival's earlier PlayFabId.
    auto google = Run<LoginResult>([&](auto& o) {
        rival.LoginWithGoogleAccount({.ServerAuthCode = std::string(64, 'a'), .CreateAccount = true}, o.Success(),
                                     o.Failure());
    });
    ASSERT_TRUE(google.result) << google.error->Report();
    EXPECT_TRUE(google.result->NewlyCreated);
    EXPECT_EQ(rival.PlayFabId(), google.result->PlayFabId) << "a login switches the client to its account";
}

TEST_F(PlayfabClientTest, ServerErrorsArriveWithTheirCodeNameAndMessage) {
    // Two servers are needed because the settings apply to a whole server: with client statistics
    // turned off, the "record" row that the limit and name cases build on could not be written.
    slingcell::server::ServerConfig limited;
    limited.MaxStatistics = 1;
    LocalServer server(limited);
    slingcell::server::ServerConfig closed;
    closed.AllowClientStatistics = false;
    LocalServer closedServer(closed);

    PlayfabClient& client = Client(server.Url());
    PlayfabClient& other = Client(server.Url());
    PlayfabClient& closedClient = Client(closedServer.Url());

    // Has to run before this client logs in. It stays out of the table below because it answers
    // with HTTP 401, while the rows there all expect 400.
    auto before = Run<GetUserDataResult>([&](auto& o) { client.GetUserData({}, o.Success(), o.Failure()); });
    ASSERT_TRUE(before.error);
    EXPECT_EQ(before.error->Error, PlayfabErrorCode::NotAuthenticated);
    EXPECT_EQ(before.error->HttpCode, 401);

    auto unknown = Login(client, "stranger", std::nullopt);
    ASSERT_TRUE(unknown.error);
    EXPECT_FALSE(client.IsLoggedIn());
    ASSERT_TRUE(Login(client, "first").result);
    ASSERT_TRUE(Login(other, "second").result);
    ASSERT_TRUE(Login(closedClient, "third").result);
    // The first client takes this name so that the other client's attempt at it collides in the
    // table.
    ASSERT_TRUE(Run<UpdateUserTitleDisplayNameResult>([&](auto& o) {
                    client.UpdateUserTitleDisplayName({"taken"}, o.Success(), o.Failure());
                }).result);

    auto stats = [&](PlayfabClient& c, std::vector<StatisticUpdate> updates) {
        return Run<UpdatePlayerStatisticsResult>(
            [&](auto& o) { c.UpdatePlayerStatistics({std::move(updates)}, o.Success(), o.Failure()); });
    };
    // Fills the one statistic slot that MaxStatistics = 1 allows. Later rows depend on it:
    // "Record" clashes with this name by case, and "second" would be one statistic too many.
    ASSERT_TRUE(stats(client, {{"record", -1, std::nullopt}}).result);

    // The calls inside the initializer run from top to bottom while the table is being built, so
    // all errors are collected before the loop checks the first one.
    const struct {
        const char* what;
        std::optional<PlayfabError> error;
        int code;
        const char* name;
    } cases[] = {
        {"unknown custom ID", unknown.error, 1001, "AccountNotFound"},
        {"statistics closed to clients", stats(closedClient, {{"record", -1, std::nullopt}}).error, 1082,
         "APINotEnabledForGameClientAccess"},
        {"name differing in case", stats(client, {{"Record", -1, std::nullopt}}).error, 1196, "StatisticNameConflict"},
        {"statistic limit", stats(client, {{"second", -1, std::nullopt}}).error, 1203, "StatisticCountLimitExceeded"},
        {"duplicate statistic", stats(client, {{"record", -1, std::nullopt}, {"record", -2, std::nullopt}}).error, 1253,
         "DuplicateStatisticName"},
        {"name taken", Run<UpdateUserTitleDisplayNameResult>([&](auto& o) {
                           other.UpdateUserTitleDisplayName({"taken"}, o.Success(), o.Failure());
                       }).error,
         1058, "NameNotAvailable"},
        {"name too short", Run<UpdateUserTitleDisplayNameResult>([&](auto& o) {
                               // Two characters are refused although they take six bytes in UTF-8,
                               // while the three-character name in the test above is accepted: the
                               // minimum counts characters, not bytes.
                               other.UpdateUserTitleDisplayName({"셀본"}, o.Success(), o.Failure());
                           }).error,
         1000, "InvalidParams"},
        {"page too large", Run<GetLeaderboardResult>([&](auto& o) {
                               other.GetLeaderboard({"record", 0, 101}, o.Success(), o.Failure());
                           }).error,
         1000, "InvalidParams"},
    };
    for (const auto& c : cases) {
        // Fatal, because the lines below dereference the error.
        ASSERT_TRUE(c.error) << c.what << " succeeded";
        EXPECT_EQ(c.error->ErrorCode(), c.code) << c.what << ": " << c.error->Report();
        EXPECT_EQ(c.error->ErrorName, c.name) << c.what;
        EXPECT_FALSE(c.error->ErrorMessage.empty()) << c.what;
        EXPECT_EQ(c.error->HttpCode, 400) << c.what;
        EXPECT_EQ(c.error->HttpStatus, "BadRequest") << c.what;
    }
    // Index 6 is the "name too short" row; inserting or removing a row above it shifts this index.
    EXPECT_TRUE(cases[6].error->ErrorDetails.count("DisplayName")) << cases[6].error->Report();
}

// A loopback server of the test that answers every call with a canned reply, or
// holds it (until released or 10 s) to play a slow server.
class CannedServer {
public:
    // The handler runs on the server's own threads while the test changes the reply from its
    // thread, so `slow`, `status` and `body` are only touched under the mutex.
    CannedServer() {
        svr.Post(R"(/Client/(\w+))", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex);
            // The wait gives up the lock while it sleeps, so Answer, HoldReplies and the
            // destructor are not blocked by a held request. The predicate ends it as soon as
            // `slow` is cleared.
            if (slow) released.wait_for(lock, 10s, [&] { return !slow; });
            res.status = status;
            res.set_content(body, "application/json");
        });
        // Bound here rather than in the thread, so the port is known and Url() is usable when the
        // constructor returns.
        port = svr.bind_to_any_port("127.0.0.1");
        // The loop after this waits until the server is really running, so requests are served
        // from the start and the destructor's stop() meets a running server.
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(1ms);
    }
    // Held handlers are let go before the server is stopped; otherwise the join could wait out the
    // rest of their 10 s. The join is required, since destroying a thread that is still joinable
    // ends the program.
    ~CannedServer() {
        {
            std::lock_guard lock(mutex);
            slow = false;
        }
        released.notify_all();
        svr.stop();
        thread.join();
    }
    // Applies to requests answered from now on, including one being held, since the handler reads
    // status and body after its wait.
    void Answer(int s, std::string b) {
        std::lock_guard lock(mutex);
        status = s;
        body = std::move(b);
    }
    void HoldReplies() {
        std::lock_guard lock(mutex);
        slow = true;
    }
    [[nodiscard]] std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }

private:
    httplib::Server svr;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable released;
    bool slow = false;
    int status = 200;
    std::string body = "{}";
};

TEST_F(PlayfabClientTest, AServerThatIsDownOrSlowGivesAConnectionErrorWithoutHanging) {
    PlayfabClient& down = Client("http://127.0.0.1:" + std::to_string(ClosedPort()));
    auto refused = Login(down, "anyone");
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->Error, PlayfabErrorCode::ConnectionError);
    // No reply came at all, so there is no HTTP code to report and it stays 0.
    EXPECT_EQ(refused.error->HttpCode, 0);
    EXPECT_NE(refused.error->ErrorMessage.find("could not connect"), std::string::npos) << refused.error->ErrorMessage;

    CannedServer slow;
    slow.HoldReplies();
    // 300 ms is far below both the 10 s hold and the 8 s that Run waits, so it is the client's own
    // timeout that ends this call.
    PlayfabClient& waiting = Client(slow.Url(), {.RequestTimeout = 300ms});
    auto timedOut = Run<GetLeaderboardResult>([&](auto& o) { waiting.GetLeaderboard({"record"}, o.Success(), o.Failure()); });
    ASSERT_TRUE(timedOut.error);
    EXPECT_EQ(timedOut.error->Error, PlayfabErrorCode::ConnectionError);
    EXPECT_NE(timedOut.error->ErrorMessage.find("timed out"), std::string::npos) << timedOut.error->ErrorMessage;

    PlayfabClient& nowhere = Client("");
    // Set only after the login call has returned. Together with the check that no handler has run
    // yet, it shows that this error also arrives through a later pump of the queue and not from
    // inside the call.
    bool returned = false;
    auto unconfigured = Run<LoginResult>([&](auto& o) {
        nowhere.LoginWithCustomID({"x"}, o.Success(), o.Failure());
        returned = true;
        EXPECT_EQ(o.calls, 0) << "the handler ran inside the call";
    });
    EXPECT_TRUE(returned);
    ASSERT_TRUE(unconfigured.error);
    EXPECT_EQ(unconfigured.error->Error, PlayfabErrorCode::ConnectionError);
}

TEST_F(PlayfabClientTest, MalformedRepliesBecomeJsonParseErrorsThatNameTheProblem) {
    CannedServer canned;
    PlayfabClient& client = Client(canned.Url());
    // Each row gives the reply to send and a piece of text the error message must contain, so a
    // reply refused for the wrong reason still fails the test.
    const struct {
        const char* what;
        int status;
        std::string body;
        const char* mentions;
    } cases[] = {
        {"an HTML gateway page", 502, "<html>Bad Gateway</html>", "not a JSON object"},
        {"an empty body", 200, "", "not a JSON object"},
        {"a JSON array", 200, "[1,2]", "not a JSON object"},
        {"success without data", 200, R"({"code":200,"status":"OK"})", "neither a result nor an error"},
        {"an error without a code", 400, R"({"code":400,"error":"Oops"})", "errorCode is missing"},
        {"an error code as text", 400, R"({"code":400,"error":"Oops","errorCode":"1001"})", "errorCode must be an integer"},
        {"login without ticket", 200, R"({"code":200,"status":"OK","data":{"PlayFabId":"A","NewlyCreated":false}})",
         "SessionTicket is missing"},
        {"PlayFabId as a number", 200,
         R"({"code":200,"status":"OK","data":{"SessionTicket":"t","PlayFabId":5,"NewlyCreated":false}})",
         "PlayFabId must be a string"},
        {"NewlyCreated as text", 200,
         R"({"code":200,"status":"OK","data":{"SessionTicket":"t","PlayFabId":"A","NewlyCreated":"yes"}})",
         "NewlyCreated must be true or false"},
    };
    // One client serves all rows, so a login state left behind by one malformed reply would show
    // in the checks of that row or a later one.
    for (const auto& c : cases) {
        canned.Answer(c.status, c.body);
        auto out = Login(client, "someone");
        ASSERT_TRUE(out.error) << c.what;
        EXPECT_EQ(out.error->Error, PlayfabErrorCode::JsonParseError) << c.what << ": " << out.error->Report();
        EXPECT_NE(out.error->ErrorMessage.find(c.mentions), std::string::npos) << c.what << ": " << out.error->ErrorMessage;
        // Some of these replies carry a usable SessionTicket beside one bad field; the reply has
        // to be refused as a whole, without keeping the ticket.
        EXPECT_FALSE(client.IsLoggedIn()) << c.what;
    }

    // Board replies are checked entry by entry, and the message has to give the path to the bad
    // value, such as Leaderboard[0].StatValue. The value 4294967296 is 2^32, which would turn into
    // 0 if it were simply cut to 32 bits, so it must be refused by a range check.
    const struct {
        const char* what;
        std::string body;
        const char* mentions;
    } boards[] = {
        {"StatValue as text",
         R"({"code":200,"status":"OK","data":{"Version":0,"Leaderboard":[{"PlayFabId":"A","StatValue":"-9","Position":0}]}})",
         "Leaderboard[0].StatValue must be an integer"},
        {"StatValue beyond int32",
         R"({"code":200,"status":"OK","data":{"Version":0,"Leaderboard":[{"PlayFabId":"A","StatValue":4294967296,"Position":0}]}})",
         "Leaderboard[0].StatValue is out of range"},
        {"an entry that is not an object", R"({"code":200,"status":"OK","data":{"Version":0,"Leaderboard":[7]}})",
         "Leaderboard[0] must be an object"},
        {"no Version", R"({"code":200,"status":"OK","data":{"Leaderboard":[]}})", "Version is missing"},
    };
    for (const auto& c : boards) {
        canned.Answer(200, c.body);
        // The client has not logged in here; the request is still sent, and the canned reply is
        // what gets judged.
        auto out = Run<GetLeaderboardResult>([&](auto& o) { client.GetLeaderboard({"record"}, o.Success(), o.Failure()); });
        ASSERT_TRUE(out.error) << c.what;
        EXPECT_EQ(out.error->Error, PlayfabErrorCode::JsonParseError) << c.what;
        EXPECT_NE(out.error->ErrorMessage.find(c.mentions), std::string::npos) << c.what << ": " << out.error->ErrorMessage;
    }
}

TEST_F(PlayfabClientTest, TheBodyNotTheHttpStatusDecidesSuccess) {
    CannedServer canned;
    PlayfabClient& client = Client(canned.Url());
    // X-ReportErrorAsSuccess style: HTTP 200 carrying an error.
    canned.Answer(200, R"({"code":400,"status":"BadRequest","error":"NameNotAvailable","errorCode":1058,"errorMessage":"Name not available","retryAfterSeconds":2.5,"errorDetails":{"DisplayName":["taken"],"Bad":5}})");
    auto error = Run<UpdateUserTitleDisplayNameResult>([&](auto& o) {
        client.UpdateUserTitleDisplayName({"abc"}, o.Success(), o.Failure());
    });
    ASSERT_TRUE(error.error);
    EXPECT_EQ(error.error->Error, PlayfabErrorCode::NameNotAvailable);
    // The 400 comes from the body's `code`; the HTTP reply itself was a 200.
    EXPECT_EQ(error.error->HttpCode, 400);
    EXPECT_EQ(error.error->RetryAfterSeconds, 2.5);
    EXPECT_EQ(error.error->ErrorDetails.at("DisplayName"), std::vector<std::string>{"taken"});
    // An entry of errorDetails that is not a list is dropped on its own, while the error and its
    // valid entries are kept.
    EXPECT_EQ(error.error->ErrorDetails.count("Bad"), 0u);
    // A success envelope behind an odd status is still a success.
    canned.Answer(400, R"({"code":200,"status":"OK","data":{"DisplayName":"abc"}})");
    auto ok = Run<UpdateUserTitleDisplayNameResult>([&](auto& o) {
        client.UpdateUserTitleDisplayName({"abc"}, o.Success(), o.Failure());
    });
    ASSERT_TRUE(ok.result);
    EXPECT_EQ(ok.result->DisplayName, "abc");
}

// Covers both ways a callback can still be pending when its client goes away: a request waiting on
// the server, and a call whose handler has not been pumped yet.
TEST_F(PlayfabClientTest, ADestroyedClientNeverCallsBack) {
    CannedServer slow;
    slow.HoldReplies();
    // Lives outside the inner blocks because the handlers capture it by reference and a late one
    // would still write to it.
    int calls = 0;
    {
        PlayfabClient client(queue, {.BaseUrl = slow.Url(), .TitleId = "SLINGCELL"});
        client.LoginWithCustomID({"x"}, [&](const LoginResult&) { ++calls; }, [&](const PlayfabError&) { ++calls; });
        client.GetLeaderboard({"record"}, [&](const GetLeaderboardResult&) { ++calls; }, [&](const PlayfabError&) { ++calls; });
        // Gives both requests time to get under way, so the client is destroyed while they are
        // outstanding.
        PumpFor(queue, 50ms);
    }
    {
        // Destroyed right after the call with no pump in between, so anything already queued for
        // it has to be dropped.
        PlayfabClient unconfigured(queue, {});
        unconfigured.GetUserData({}, [&](const GetUserDataResult&) { ++calls; }, [&](const PlayfabError&) { ++calls; });
    }
    // The queue outlives both clients; pumping it now would run a callback that had been left
    // behind.
    PumpFor(queue, 100ms);
    EXPECT_EQ(calls, 0);
}

// The title ID becomes part of the host name, so other characters could change where requests go:
// "evil.example/x?" put in front of ".playfabapi.com" would make evil.example the host, and "a@b"
// would turn "a" into user info. Such IDs give an empty URL instead of being escaped or trimmed.
TEST(PlayfabHostedUrl, TitleIdsMustBeLettersAndDigits) {
    const struct {
        std::string titleId;
        std::string url;
    } cases[] = {
        {"ABCD1", "https://ABCD1.playfabapi.com"},
        {"1F2E3", "https://1F2E3.playfabapi.com"},
        {"", ""},
        {"evil.example/x?", ""},
        {"a@b", ""},
        {"ABC D", ""},
        {"ABC:443", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayfabClient::HostedBaseUrl(c.titleId), c.url) << c.titleId;
}

}  // namespace
