// The account client keeps a player's progress with the right account when the
// backend is slow or fails: sign-ins that overlap, session tickets that expire, loads
// that fail after sign-in. The game's real account client talks to the real local
// server through a stand-in that delays or fails chosen calls.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/LocalBackend.h"
#include "engine/platform/PlatformServices.h"
#include "online/PlayfabManager.h"
#include "server/PlayerStore.h"
#include "tests/online/AccountHarness.h"

namespace {

using namespace std::chrono_literals;
using slingcell::AccountSettingsDef;
using slingcell::PlayfabManager;
using slingcell::test::AccountRun;
using slingcell::test::EventLog;
using slingcell::test::FaultyPlayfab;
namespace server = slingcell::server;

// Toast texts are compared with run.Toasts() character for character, so a changed wording in the
// client must be changed here too.
const std::string LOGIN_FAILED = "로그인에 실패했습니다.";
const std::string USER_DATA_FAILED = "유저 정보를 불러오는데 실패했습니다.";
const std::string RELOGIN_NEEDED = "계정 로그인이 제대로 되지 않았습니다. 재로그인해주세요";
// Taken from the manager's own constant, so the check follows that text if it changes.
const std::string SAVE_HELD_BACK = PlayfabManager::SAVE_NOT_LOADED_TOAST;

server::PlayerRecord Provision(FaultyPlayfab& backend, const std::string& customId, const std::string& name,
                               const std::string& level = "", std::vector<server::StatisticUpdate> statistics = {}) {
    server::PlayerRecord created;
    EXPECT_EQ(backend.Store().AddPlayer(customId, std::nullopt, name, statistics, created), server::StoreStatus::Ok);
    if (!level.empty()) {
        int64_t version = 0;
        // The chest pattern is mixed while the tests save all-false lists, so a save that wrote
        // over this record shows in the chest text as well as in the level.
        EXPECT_EQ(backend.Store().UpdateUserData(
                      created.Row, {{"level", level}, {"chest", PlayfabManager::ChestText({true, false, true})}}, false,
                      version),
                  server::StoreStatus::Ok);
    }
    return created;
}

// The player's saved "level" on the server, "" when none.
std::string SavedLevel(FaultyPlayfab& backend, const server::PlayerRecord& player) {
    const auto data = backend.Store().GetUserData(player.Row, true, {});
    auto it = data.Records.find("level");
    return it == data.Records.end() ? std::string() : it->second.Value;
}

// Returns the stored text undecoded, so a test can keep it and later check that the record was
// left exactly as it was.
std::string SavedChest(FaultyPlayfab& backend, const server::PlayerRecord& player) {
    const auto data = backend.Store().GetUserData(player.Row, true, {});
    auto it = data.Records.find("chest");
    return it == data.Records.end() ? std::string() : it->second.Value;
}

// The player's "record" statistic as the leaderboard holds it: the score in hundredths, negated,
// so 98.76 is -9876 and a smaller score is the larger value. No row gives nullopt, which lets a
// test wait for a score to arrive.
std::optional<int32_t> Record(FaultyPlayfab& backend, const server::PlayerRecord& player) {
    const auto rows = backend.Store().LeaderboardAroundPlayer("record", player.Row, 1);
    if (rows.empty()) return std::nullopt;
    return rows.front().Value;
}

// Signed in and settled: profile, data and both records arrived.
bool Settled(PlayfabManager& manager) { return manager.UserData().has_value() && !manager.IsLoading(); }

// Settings with three short retry delays, so a load that keeps failing is tried four times in all
// and gives up well within Pump's limit. The failure counts passed to Fail in the load tests
// depend on this length: two still leaves a try that succeeds, four uses up all of them.
AccountSettingsDef Quick(FaultyPlayfab& backend) {
    AccountSettingsDef def = backend.Settings();
    def.LoadRetryDelays = {0.05, 0.1, 0.2};
    return def;
}

// ---- two sign-ins in flight ----

TEST(AccountSignInRace, ADeviceSignInAnsweredAfterTheIdSignInIsDroppedWhole) {
    FaultyPlayfab backend;
    const auto tester = Provision(backend, "tester", "나의세포", "12");
    AccountRun run(backend.Settings());
    PlayfabManager& manager = run.Manager();
    EventLog events;

    // The menu's automatic device sign-in is slow; meanwhile the player signs in by ID.
    backend.Hold("LoginWithGoogleAccount");
    manager.Login();
    // Waits until the device sign-in has reached the server, which fixes the order: it is the
    // older request, and its pending reply is a real success. The ID sign-in below then goes
    // through the other HTTP worker.
    ASSERT_TRUE(run.Pump([&] { return backend.Holding("LoginWithGoogleAccount"); }));
    bool signedIn = false;
    manager.PCLogin("tester", [&] { signedIn = true; });
    // The callback alone is not enough, since the user data may still be on its way when it runs.
    ASSERT_TRUE(run.Pump([&] { return signedIn && Settled(manager); }));
    run.PumpFor(200ms);  // the second record reply
    const int updatesBefore = events.Updated;

    backend.Release("LoginWithGoogleAccount");
    // A fixed time, because the expected result is that nothing happens and there is no condition
    // to wait for.
    run.PumpFor(300ms);
    EXPECT_EQ(manager.Id(), tester.PlayFabId) << "the newest sign-in wins";
    EXPECT_EQ(manager.UserName(), "나의세포");
    EXPECT_EQ(manager.Level(), 12);
    // The device account is new and has no nickname, so taking its reply would have raised
    // OnNewUser, as the next test shows for such an account.
    EXPECT_EQ(events.NewUser, 0) << "the device account's reply raised nothing";
    EXPECT_EQ(events.Updated, updatesBefore);
    // The one profile request belongs to the ID sign-in; a second would mean the late reply had
    // started its own loads.
    EXPECT_EQ(backend.Count("GetPlayerProfile"), 1) << "nothing was asked for the device account";

    // What the run saves and reports goes to the ID account, with its ticket.
    manager.SaveStage(13, std::vector<bool>(PlayfabManager::CHEST_COUNT, false));
    manager.ReportScore(98.76f);
    // The save and the score are separate calls that may finish in either order, so both are
    // awaited.
    ASSERT_TRUE(run.Pump([&] { return SavedLevel(backend, tester) == "13" && Record(backend, tester).has_value(); }));
    EXPECT_EQ(*Record(backend, tester), -9876);
    EXPECT_TRUE(run.Toasts().empty());
}

// The reverse order of the test above: here the ID sign-in is the older one and must lose, so the
// newest request wins whichever kind it is.
TEST(AccountSignInRace, AnIdSignInAnsweredAfterANewerDeviceSignInIsDroppedWhole) {
    FaultyPlayfab backend;
    const auto tester = Provision(backend, "tester", "나의세포", "12");
    AccountRun run(backend.Settings());
    PlayfabManager& manager = run.Manager();

    backend.Hold("LoginWithCustomID");
    bool idCallback = false;
    manager.PCLogin("tester", [&] { idCallback = true; });
    ASSERT_TRUE(run.Pump([&] { return backend.Holding("LoginWithCustomID"); }));
    // Created once the ID reply is held, so the OnNewUser awaited below can come from the device
    // sign-in alone.
    EventLog events;
    manager.Login();  // a new device account: asks for a nickname
    ASSERT_TRUE(run.Pump([&] { return events.NewUser > 0; }));
    // Noted while the ID reply is still held, so it is certainly the device account's.
    const std::string device = manager.Id();

    backend.Release("LoginWithCustomID");
    run.PumpFor(300ms);
    EXPECT_EQ(manager.Id(), device);
    EXPECT_TRUE(manager.UserName().empty());
    EXPECT_FALSE(manager.UserData().has_value());
    EXPECT_FALSE(idCallback) << "the login window of the older sign-in is not told it succeeded";
    // The run's preferences are in memory and start empty, so a custom ID found here could only
    // come from the dropped sign-in.
    EXPECT_EQ(engine::PlatformServices::Of(run.Runtime()).Prefs().GetString(PlayfabManager::TESTER_ID_KEY), "");
    manager.SaveStage(2, std::vector<bool>(PlayfabManager::CHEST_COUNT, false));
    run.PumpFor(200ms);
    EXPECT_EQ(SavedLevel(backend, tester), "12") << "the ID account's save is untouched";
}

TEST(AccountSignInRace, RepliesOfRequestsStartedUnderTheFormerAccountAreNotAnsweredIntoTheNewOne) {
    FaultyPlayfab backend;
    const auto first = Provision(backend, "first", "첫째세포", "5");
    // The stored record gives the second account a leaderboard row of its own, so MyBest() can be
    // checked for belonging to it.
    const auto second = Provision(backend, "second", "둘째세포", "20", {{"record", -4321}});
    AccountRun run(backend.Settings());
    PlayfabManager& manager = run.Manager();
    run.SignIn("first");
    ASSERT_EQ(manager.Level(), 5);

    // A save of the first account is on its way when the player signs in as the second.
    backend.Hold("UpdateUserData");
    manager.SaveStage(7, std::vector<bool>(PlayfabManager::CHEST_COUNT, false));
    // A held call has already been carried out by the server; just its reply is missing. Level 7
    // is therefore stored for the first account before the second signs in.
    ASSERT_TRUE(run.Pump([&] { return backend.Holding("UpdateUserData"); }));

    run.SignIn("second");
    ASSERT_EQ(manager.Id(), second.PlayFabId);
    // Counting starts after the second sign-in has settled, so any update seen later comes from
    // the released reply.
    EventLog events;
    backend.Release("UpdateUserData");
    run.PumpFor(300ms);
    EXPECT_EQ(SavedLevel(backend, first), "7") << "the save was the first account's, made with its ticket";
    EXPECT_EQ(SavedLevel(backend, second), "20");
    // Had the reply been applied, the level here would be 7.
    EXPECT_EQ(manager.Level(), 20) << "the first account's save reply did not reach the second's cache";
    EXPECT_EQ(manager.UserName(), "둘째세포");
    ASSERT_TRUE(manager.MyBest().has_value());
    EXPECT_EQ(manager.MyBest()->Id, second.PlayFabId);
    EXPECT_EQ(events.Updated, 0);
}

// The second account has no record and no data, so nothing the server sends would replace values
// left over from the first. The manager has to clear them itself; with no stored level it reports
// 1.
TEST(AccountSignInRace, AChangeOfAccountForgetsTheFormerAccountsRowAndData) {
    FaultyPlayfab backend;
    Provision(backend, "fast", "빠른세포", "30", {{"record", -1234}});
    Provision(backend, "fresh", "새세포");  // no time, no data
    AccountRun run(backend.Settings());
    PlayfabManager& manager = run.Manager();
    run.SignIn("fast");
    ASSERT_TRUE(manager.MyBest().has_value());
    run.SignIn("fresh");
    EXPECT_FALSE(manager.MyBest().has_value()) << "the former account's own row is not this one's";
    EXPECT_EQ(manager.Level(), 1);
    EXPECT_EQ(manager.UserName(), "새세포");
}

// ---- expired tickets ----

TEST(AccountExpiredTicket, ACustomIdSessionSignsInAgainAndTheSaveIsMade) {
    server::ServerConfig config;
    config.SessionLifetime = std::chrono::seconds(1);
    FaultyPlayfab backend(config);
    const auto tester = Provision(backend, "tester", "나의세포", "12");
    AccountRun run(backend.Settings());
    PlayfabManager& manager = run.Manager();
    run.SignIn("tester");
    ASSERT_EQ(backend.Count("LoginWithCustomID"), 1);

    // 1100 ms is just past the one-second lifetime. Sleeping instead of pumping runs no frames, so
    // the client does nothing meanwhile.
    std::this_thread::sleep_for(1100ms);  // the game was left open past the session's life
    // Both calls start with the same expired ticket and no frame between them, so they have to
    // share a single renewal: one sign-in at the start plus one more makes the count of 2 below.
    manager.SaveStage(14, std::vector<bool>(PlayfabManager::CHEST_COUNT, false));
    manager.ReportScore(77.5f);
    ASSERT_TRUE(run.Pump([&] { return SavedLevel(backend, tester) == "14" && Record(backend, tester).has_value(); }));
    // Leaves time for a needless extra sign-in to show in the count.
    run.PumpFor(100ms);
    EXPECT_EQ(*Record(backend, tester), -7750);
    EXPECT_EQ(backend.Count("LoginWithCustomID"), 2) << "one new sign-in served both calls";
    EXPECT_EQ(manager.Id(), tester.PlayFabId);
    EXPECT_EQ(manager.Level(), 14);
    EXPECT_TRUE(run.Toasts().empty());
    EXPECT_FALSE(manager.IsLoading());
}

TEST(AccountExpiredTicket, ADeviceSessionSignsInAgainTheSameWay) {
    FaultyPlayfab backend;
    AccountRun run(Quick(backend));
    PlayfabManager& manager = run.Manager();
    EventLog events;
    manager.Login();
    ASSERT_TRUE(run.Pump([&] { return events.NewUser > 0; }));
    bool named = false;
    manager.CreateUser("기기세포", [&] { named = true; });
    ASSERT_TRUE(run.Pump([&] { return named && Settled(manager); }));
    const std::string device = manager.Id();
    // The account was made through the game, not by Provision, so its store record is looked up by
    // PlayFab ID to get the Row that Record() needs.
    const auto account = backend.Store().FindPlayer(device);
    ASSERT_TRUE(account);

    // Refuses one call as if its ticket had expired; the repeat after the renewed sign-in goes
    // through to the server.
    backend.Fail("UpdatePlayerStatistics", 1, 401, 1074, "NotAuthenticated");
    manager.ReportScore(12.34f);
    ASSERT_TRUE(run.Pump([&] { return Record(backend, *account).has_value(); }));
    EXPECT_EQ(*Record(backend, *account), -1234);
    // The first sign-in and the renewal. With no custom ID sign-in counted below, the session was
    // renewed the way it was begun.
    EXPECT_EQ(backend.Count("LoginWithGoogleAccount"), 2);
    EXPECT_EQ(backend.Count("LoginWithCustomID"), 0);
    EXPECT_EQ(manager.Id(), device);
    EXPECT_TRUE(std::find(run.Toasts().begin(), run.Toasts().end(), "계정 생성에 성공했습니다.") != run.Toasts().end());
    EXPECT_EQ(run.Toasts().size(), 1u) << "no failure toast";
}

TEST(AccountExpiredTicket, WhenSigningInAgainFailsTheCallFailsOnceWithAToast) {
    FaultyPlayfab backend;
    const auto tester = Provision(backend, "tester", "나의세포", "12");
    AccountRun run(Quick(backend));
    PlayfabManager& manager = run.Manager();
    run.SignIn("tester");

    // Five is more than the client should use, so an unwanted repeat would be refused and counted
    // too instead of quietly succeeding.
    backend.Fail("UpdateUserData", 5, 401, 1074, "NotAuthenticated");
    // Set after SignIn, so the first sign-in succeeds and the renewal is the one that fails.
    backend.Fail("LoginWithCustomID", 5, 400, 1001, "AccountNotFound");
    manager.SaveStage(15, std::vector<bool>(PlayfabManager::CHEST_COUNT, false));
    ASSERT_TRUE(run.Pump([&] { return !run.Toasts().empty(); }));
    run.PumpFor(200ms);
    // Comparing the whole list also proves that the failed renewal adds no toast of its own.
    EXPECT_EQ(run.Toasts(), std::vector<std::string>{RELOGIN_NEEDED});
    EXPECT_EQ(backend.Count("UpdateUserData"), 1) << "not repeated without a new session";
    EXPECT_EQ(backend.Count("LoginWithCustomID"), 2) << "signed in again once";
    EXPECT_EQ(SavedLevel(backend, tester), "12");
    // The cached level stays at 12, so a refused save does not advance it to 15.
    EXPECT_EQ(manager.Level(), 12);
    EXPECT_EQ(manager.Id(), tester.PlayFabId);
}

// Here the renewal succeeds but the repeated call is refused as well. Two calls and two sign-ins
// show that the second refusal ends it, with no loop of renewals.
TEST(AccountExpiredTicket, ARepeatedCallRefusedAgainIsNotRepeatedTwice) {
    FaultyPlayfab backend;
    Provision(backend, "tester", "나의세포", "12");
    AccountRun run(Quick(backend));
    PlayfabManager& manager = run.Manager();
    run.SignIn("tester");

    backend.Fail("UpdatePlayerStatistics", 5, 401, 1074, "NotAuthenticated");
    manager.ReportScore(50.0f);
    ASSERT_TRUE(run.Pump([&] { return !run.Toasts().empty(); }));
    run.PumpFor(200ms);
    EXPECT_EQ(backend.Count("UpdatePlayerStatistics"), 2);
    EXPECT_EQ(backend.Count("LoginWithCustomID"), 2);
    EXPECT_EQ(run.Toasts(), std::vector<std::string>{RELOGIN_NEEDED});
    EXPECT_FALSE(manager.IsLoading());
}

TEST(AccountExpiredTicket, OtherFailuresAreNotRetried) {
    FaultyPlayfab backend;
    Provision(backend, "tester", "나의세포", "12");
    AccountRun run(Quick(backend));
    PlayfabManager& manager = run.Manager();
    run.SignIn("tester");

    const struct {
        int http;
        int code;
        const char* name;
    } failures[] = {{400, 1001, "AccountNotFound"}, {500, 1123, "UnknownError"}, {429, 1199, "APIClientRequestRateLimitExceeded"}};
    // For each kind of failure the call count rises by exactly one and a toast appears. The
    // sign-in count checked after the loop stays at 1, so none of them renewed the session.
    for (const auto& f : failures) {
        backend.Fail("UpdatePlayerStatistics", 1, f.http, f.code, f.name);
        const int before = backend.Count("UpdatePlayerStatistics");
        const size_t toasts = run.Toasts().size();
        manager.ReportScore(50.0f);
        ASSERT_TRUE(run.Pump([&] { return run.Toasts().size() > toasts; })) << f.name;
        run.PumpFor(100ms);
        EXPECT_EQ(backend.Count("UpdatePlayerStatistics"), before + 1) << f.name;
    }
    EXPECT_EQ(backend.Count("LoginWithCustomID"), 1);
}

// ---- a failed load after sign-in ----

TEST(AccountLoad, AFailedDataLoadIsTriedAgainAndSavesWaitForIt) {
    FaultyPlayfab backend;
    const auto tester = Provision(backend, "tester", "나의세포", "12");
    const std::string stored = SavedChest(backend, tester);
    AccountRun run(Quick(backend));
    PlayfabManager& manager = run.Manager();

    // Two failures against three allowed retries: the first try and the first retry fail, the
    // second retry succeeds, which gives the count of 3 below.
    backend.Fail("GetUserData", 2, 500, 1123, "UnknownError");
    bool signedIn = false;
    manager.PCLogin("tester", [&] { signedIn = true; });
    ASSERT_TRUE(run.Pump([&] { return signedIn && backend.Count("GetUserData") >= 1; }));
    // A save before the record was read would write over it.
    if (!manager.UserData()) {
        // Stage 1 with no chests differs from the stored record in both values, so a save that
        // slipped through would show in either check.
        manager.SaveStage(1, std::vector<bool>(PlayfabManager::CHEST_COUNT, false));
        run.PumpFor(20ms);
        EXPECT_EQ(SavedLevel(backend, tester), "12");
        EXPECT_EQ(SavedChest(backend, tester), stored);
    }
    ASSERT_TRUE(run.Pump([&] { return manager.UserData().has_value(); }));
    EXPECT_EQ(backend.Count("GetUserData"), 3);
    EXPECT_EQ(manager.Level(), 12);
    EXPECT_EQ(manager.ChestList(), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(std::find(run.Toasts().begin(), run.Toasts().end(), USER_DATA_FAILED) == run.Toasts().end())
        << "a load that succeeded on a later try is no failure";

    manager.SaveStage(13, std::vector<bool>(PlayfabManager::CHEST_COUNT, false));
    ASSERT_TRUE(run.Pump([&] { return SavedLevel(backend, tester) == "13"; }));
}

TEST(AccountLoad, ALoadThatKeepsFailingIsToldAndNoSaveWritesOverTheRecord) {
    FaultyPlayfab backend;
    const auto tester = Provision(backend, "tester", "나의세포", "12");
    const std::string stored = SavedChest(backend, tester);
    AccountRun run(Quick(backend));
    PlayfabManager& manager = run.Manager();

    // Exactly four, so the next request for the data, whatever starts it, is answered normally.
    backend.Fail("GetUserData", 4, 500, 1123, "UnknownError");  // the first try and all three retries
    bool signedIn = false;
    manager.PCLogin("tester", [&] { signedIn = true; });
    // The toast marks the end of the retries, so the call count is final when it is checked.
    ASSERT_TRUE(run.Pump([&] {
        return std::find(run.Toasts().begin(), run.Toasts().end(), USER_DATA_FAILED) != run.Toasts().end();
    }));
    EXPECT_EQ(backend.Count("GetUserData"), 4);
    EXPECT_FALSE(manager.UserData().has_value());
    // Without loaded data the level reads 1, which is why a save made from this state would lose
    // the stored progress.
    EXPECT_EQ(manager.Level(), 1);

    // The run's saves would replace stage 12 and its chests: they are kept back, said so.
    manager.SaveStage(2, std::vector<bool>(PlayfabManager::CHEST_COUNT, false));
    run.PumpFor(20ms);
    EXPECT_EQ(SavedLevel(backend, tester), "12");
    EXPECT_EQ(SavedChest(backend, tester), stored);
    // Held back in the client: the request was not sent at all, rather than being refused by the
    // server.
    EXPECT_EQ(backend.Count("UpdateUserData"), 0);
    EXPECT_TRUE(std::find(run.Toasts().begin(), run.Toasts().end(), SAVE_HELD_BACK) != run.Toasts().end());

    // The held-back save asks for the record again; the server answers now.
    ASSERT_TRUE(run.Pump([&] { return manager.UserData().has_value(); }));
    EXPECT_EQ(manager.Level(), 12);
    manager.SaveStage(13, std::vector<bool>(PlayfabManager::CHEST_COUNT, false));
    ASSERT_TRUE(run.Pump([&] { return SavedLevel(backend, tester) == "13"; }));
}

// The user data is asked for after the profile, so a failed profile would leave the account
// without both. One failure and one retry make two profile calls, and Settled then shows that the
// data followed.
TEST(AccountLoad, AFailedProfileIsTriedAgainAndTheDataFollows) {
    FaultyPlayfab backend;
    Provision(backend, "tester", "나의세포", "12");
    AccountRun run(Quick(backend));
    PlayfabManager& manager = run.Manager();

    backend.Fail("GetPlayerProfile", 1, 500, 1123, "UnknownError");
    manager.PCLogin("tester");
    ASSERT_TRUE(run.Pump([&] { return Settled(manager); }));
    EXPECT_EQ(backend.Count("GetPlayerProfile"), 2);
    EXPECT_EQ(manager.UserName(), "나의세포");
    EXPECT_EQ(manager.Level(), 12);
    EXPECT_TRUE(run.Toasts().empty());
}

// ---- the anchor account ----

TEST(AccountAnchor, TheAnchorsCustomIdDoesNotSignIn) {
    AccountRun run;  // the game's local server, which adds the anchor to its fresh database
    PlayfabManager& manager = run.Manager();
    bool signedIn = false;
    // The account exists in the database, so this checks that knowing its custom ID is not enough
    // to sign in.
    manager.PCLogin(slingcell::app::ANCHOR_CUSTOM_ID, [&] { signedIn = true; });
    ASSERT_TRUE(run.Pump([&] { return !run.Toasts().empty(); }));
    // Gives a late success time to arrive before the checks that there was none.
    run.PumpFor(50ms);
    EXPECT_FALSE(signedIn);
    EXPECT_FALSE(manager.IsLogin());
    EXPECT_NE(run.Toasts().front(), "") << "the server's own message";
    // The refused ID must not be left in the preferences either.
    EXPECT_EQ(engine::PlatformServices::Of(run.Runtime()).Prefs().GetString(PlayfabManager::TESTER_ID_KEY), "");
}

}  // namespace
