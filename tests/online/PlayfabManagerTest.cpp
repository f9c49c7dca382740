// The account client against the real local server over loopback HTTP (and against
// loopback stand-ins that are down, slow, answer garbage or canned errors), driven by
// the frame loop of a headless runtime so that replies arrive on the main thread.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

#include "app/LocalBackend.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "frontend/ToastManager.h"
#include "game/GameManager.h"
#include "online/PlayfabManager.h"
#include "protocol/PlayfabModels.h"
#include "server/EmbeddedServer.h"
#include "server/PlayerStore.h"
#include "tests/online/AccountHarness.h"
#include "engine/ui/ToastService.h"

namespace {

using namespace std::chrono_literals;
using slingcell::AccountSettingsDef;
using slingcell::LeaderboardData;
using slingcell::PlayfabManager;
using slingcell::test::AccountRun;
using slingcell::test::CannedPlayfab;
using slingcell::test::EventLog;
namespace server = slingcell::server;

// These are the exact toast texts the tests expect. They are compared by whole-string equality, so
// a change of wording in the client must be repeated here.
const std::string LOGIN_FAILED = "로그인에 실패했습니다.";
const std::string GOOGLE_FAILED = "구글 로그인에 실패했습니다.";
const std::string NAME_TOO_SHORT = "이름은 3글자 이상이어야 합니다.";
const std::string NAME_TAKEN = "이미 존재하는 별명입니다.";
const std::string CREATED = "계정 생성에 성공했습니다.";
const std::string CREATE_FAILED = "계정 생성에 실패했습니다.";
const std::string USER_DATA_FAILED = "유저 정보를 불러오는데 실패했습니다.";
const std::string RECORD_FAILED = "내 기록을 불러오는데 실패했습니다.";
const std::string LEADERBOARD_FAILED = "리더보드를 불러오는데 실패했습니다.";
const std::string UNKNOWN_ERROR = "알 수 없는 오류가 발생했습니다. 관리자에게 문의해주세요";

// Adds the account straight to the run's server store, without a sign-in or any request. A nullopt
// name makes an account that has not picked a nickname yet.
server::PlayerRecord Provision(AccountRun& run, const std::string& customId, std::optional<std::string> name,
                               std::vector<server::StatisticUpdate> statistics = {}) {
    server::PlayerRecord created;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. After a failure the test therefore runs on with whatever is in created.
    EXPECT_EQ(run.Store().AddPlayer(customId, std::nullopt, name, statistics, created), server::StoreStatus::Ok)
        << customId;
    return created;
}

// Changes the stored data behind the client's back, so its cache stays as it was until the next
// GetUserData. A nullopt value takes the key away, which the "neither key" case relies on.
void WriteData(AccountRun& run, const server::PlayerRecord& player,
               const std::map<std::string, std::optional<std::string>>& changes) {
    int64_t version = 0;
    // A failed ASSERT leaves only this helper. The calling test carries on and then fails in its
    // own waits or checks.
    ASSERT_EQ(run.Store().UpdateUserData(player.Row, changes, false, version), server::StoreStatus::Ok);
}

// Builds a full-length chest list from the indexes of the open ones: Flags({1, 3}) is closed,
// open, closed, open, then closed to the end. Indexes must lie in 0 to CHEST_COUNT - 1, since the
// element access has no bounds check.
std::vector<bool> Flags(std::initializer_list<int> open) {
    std::vector<bool> flags(PlayfabManager::CHEST_COUNT, false);
    for (int i : open) flags[static_cast<size_t>(i)] = true;
    return flags;
}

// Takes its argument by value, so the caller's list keeps its order. Used where several replies
// may arrive in any order and only the set of toasts, duplicates included, is settled.
std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// ---- sign-in ----

TEST(AccountSignIn, ANewDeviceAccountAsksForANicknameAtOnceAndLoadsNothingUntilItHasOne) {
    AccountRun run;
    EventLog events;
    PlayfabManager& manager = run.Manager();

    manager.Login();
    EXPECT_TRUE(manager.IsLoading()) << "set at the start of the device sign-in";
    // The empty name is known from the login reply itself here, unlike the custom-ID sign-in
    // further down, which learns it only from the profile.
    ASSERT_TRUE(run.Pump([&] { return events.NewUser > 0; }));
    EXPECT_TRUE(manager.IsLogin());
    EXPECT_TRUE(manager.UserName().empty());
    // Comparing the whole vector checks two things at once: the event came exactly once so far,
    // and IsLoading was already false when it did.
    EXPECT_EQ(events.LoadingAtNewUser, std::vector<bool>{false}) << "raised before any profile request";

    // A profile request would set IsLoading again and answer with a second OnNewUser.
    run.PumpFor(200ms);
    EXPECT_EQ(events.NewUser, 1);
    EXPECT_FALSE(manager.IsLoading());
    EXPECT_FALSE(manager.UserData().has_value());
    EXPECT_EQ(events.Updated, 0);

    bool created = false;
    manager.CreateUser("셀본셀", [&] { created = true; });
    // The callback alone would be too early a point to go on from. Registering a name also starts
    // the load of the player's data, so the wait covers the filled cache and the cleared flag as
    // well.
    ASSERT_TRUE(run.Pump([&] { return created && manager.UserData() && !manager.IsLoading(); }));
    EXPECT_EQ(manager.UserName(), "셀본셀");
    EXPECT_EQ(run.Toasts(), std::vector<std::string>{CREATED});

    // The same device signs in again: a returning, named player.
    const std::string id = manager.Id();
    // A fresh log starts its counts at zero. The first one already holds a NewUser, so it could
    // not show that the second sign-in raises none.
    EventLog again;
    // Needs no new AccountRun: signing in again on the same manager reaches the same account, and
    // the unchanged Id below proves that no second one was created.
    manager.Login();
    ASSERT_TRUE(run.Pump([&] { return again.Updated > 0 && !manager.IsLoading(); }));
    EXPECT_EQ(manager.Id(), id);
    EXPECT_EQ(manager.UserName(), "셀본셀");
    EXPECT_EQ(again.NewUser, 0);
}

// Follows one sign-in through its stages: the ID is written to the preferences, onSuccess runs,
// the profile arrives without a name, and only then is NewUser raised. The stored ID is read at
// both callbacks to prove that the write comes before either.
TEST(AccountSignIn, ACustomIdSignInStoresTheIdFirstAndANamelessAccountAsksForANameAfterItsProfile) {
    AccountRun run;
    Provision(run, "nameless", std::nullopt);
    auto& prefs = engine::PlatformServices::Of(run.Runtime()).Prefs();
    EventLog events;
    std::vector<std::string> testerIdSeen;
    // The hook runs inside the event, so it sees the preferences as a real listener would, not as
    // they are once the frame is over.
    events.AtNewUser = [&] { testerIdSeen.push_back(prefs.GetString(PlayfabManager::TESTER_ID_KEY)); };

    PlayfabManager& manager = run.Manager();
    manager.PCLogin("nameless", [&] {
        testerIdSeen.push_back(prefs.GetString(PlayfabManager::TESTER_ID_KEY));
        events.Order.emplace_back("onSuccess");
    });
    EXPECT_FALSE(manager.IsLoading()) << "the custom-ID sign-in leaves IsLoading alone";
    ASSERT_TRUE(run.Pump([&] { return events.NewUser > 0; }));

    EXPECT_EQ(events.Order, (std::vector<std::string>{"onSuccess", "NewUser"})) << "the name comes with the profile";
    // Two equal entries mean the ID was already there at onSuccess and still there at NewUser. A
    // write that came later would leave a different first entry.
    EXPECT_EQ(testerIdSeen, (std::vector<std::string>{"nameless", "nameless"}));
    // The device sign-in has false at this same event. A listener for new users must therefore
    // cope with IsLoading in either state.
    EXPECT_EQ(events.LoadingAtNewUser, std::vector<bool>{true}) << "set before the profile request, kept after it";
    EXPECT_TRUE(manager.IsLogin());
    // A nameless account stops after its profile, so no user-data request fills the cache.
    EXPECT_FALSE(manager.UserData().has_value());
    EXPECT_TRUE(run.Toasts().empty());
}

// Each row gets its own settings and its own run, so no toast, flag or stored ID leaks from one
// failure into the next. The rows differ in who refuses (Play Games, the backend or the
// connection) and in which sign-in is used.
TEST(AccountSignIn, FailedSignInsToastAndLeaveThePlayerSignedOut) {
    struct Case {
        const char* name;
        bool serverDown;
        bool playGames;
        bool device;            // Login() rather than PCLogin()
        std::string toast;
        // True only for the device sign-in against a dead backend: Login() sets the flag and that
        // failure path does not clear it. PCLogin() never sets it, so its rows expect false.
        bool loadingAfter;
    };
    const Case cases[] = {
        {"device sign-in refused by Play Games", false, false, true, GOOGLE_FAILED, false},
        {"device sign-in, backend down", true, true, true, LOGIN_FAILED, true},  // kept until a later sign-in
        {"unknown custom ID: the backend's own message", false, true, false, "User not found", false},
        {"custom ID, backend down", true, true, false, LOGIN_FAILED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountSettingsDef def;
        def.PlayGamesEnabled = c.playGames;
        // A port with no listener makes the connection itself fail, which differs from a server
        // that answers with an error such as the one for the unknown ID.
        if (c.serverDown) def.ServerUrl = "http://127.0.0.1:" + std::to_string(slingcell::test::ClosedPort());
        AccountRun run(def);
        PlayfabManager& manager = run.Manager();
        EventLog events;
        bool succeeded = false;
        if (c.device) manager.Login();
        else manager.PCLogin("nobody-has-this", [&] { succeeded = true; });
        ASSERT_TRUE(run.Pump([&] { return !run.Toasts().empty(); }));
        // A few more frames after the first toast, so that a second toast or a late event would
        // still show up in the checks below.
        run.PumpFor(50ms);
        EXPECT_EQ(run.Toasts(), std::vector<std::string>{c.toast});
        EXPECT_EQ(manager.IsLoading(), c.loadingAfter);
        EXPECT_FALSE(manager.IsLogin());
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(events.NewUser, 0);
        // The tester ID is kept only after a sign-in that worked. A mistyped one must not be left
        // in the preferences.
        EXPECT_FALSE(engine::PlatformServices::Of(run.Runtime()).Prefs().HasKey(PlayfabManager::TESTER_ID_KEY));
    }
}

// ---- nickname ----

TEST(AccountNickname, NamesAreCheckedBeforeAnyRequestAndATakenNameIsRefused) {
    // One row per nickname. The registered field stands for both outcomes of success: the callback
    // runs and UserName takes the new name.
    struct Case {
        const char* name;
        std::string toast;
        bool registered;
    };
    // The accepted name has to stay last, because all rows share one account and the refused ones
    // expect UserName to be empty still. The two-syllable row is six bytes in UTF-8, so a check
    // that counted bytes would let it through. In the emoji row the literal is split because the
    // letter a after \x80 would be read as one more hex digit.
    const Case cases[] = {
        {"", NAME_TOO_SHORT, false},
        {"ab", NAME_TOO_SHORT, false},
        {"셀본", NAME_TOO_SHORT, false},           // two syllables
        {"이미있음", NAME_TAKEN, false},            // another player's name
        // Three UTF-16 code units pass the check; the server counts two characters.
        {"\xF0\x9F\x98\x80" "a", CREATE_FAILED, false},
        {"셀본셀", CREATED, true},                   // three syllables
    };
    AccountRun run;
    Provision(run, "other", std::string("이미있음"));
    Provision(run, "newcomer", std::nullopt);
    run.SignIn("newcomer");
    PlayfabManager& manager = run.Manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Toasts pile up over the run, so they are cleared per row to let each one be compared
        // with a list of exactly one text.
        engine::ToastService::Of(run.Runtime())->ClearShown();
        bool succeeded = false;
        manager.CreateUser(c.name, [&] { succeeded = true; });
        // No frame has run since CreateUser returned, so a toast that is already there can only
        // come from the local length check.
        if (c.toast == NAME_TOO_SHORT) {
            EXPECT_EQ(run.Toasts(), std::vector<std::string>{c.toast}) << "refused before anything is sent";
        }
        ASSERT_TRUE(run.Pump([&] { return !run.Toasts().empty(); }));
        // A request that went out would end in one more toast.
        run.PumpFor(150ms);
        EXPECT_EQ(run.Toasts(), std::vector<std::string>{c.toast});
        EXPECT_EQ(succeeded, c.registered);
        EXPECT_EQ(manager.UserName(), c.registered ? c.name : "");
    }
    // The load started by the last row is still under way here. Waiting for it also shows that a
    // first nickname leads on to the player's data without another sign-in.
    ASSERT_TRUE(run.Pump([&] { return manager.UserData().has_value() && !manager.IsLoading(); }))
        << "a registered name loads the player's data";
}

// ---- saved data ----

TEST(AccountData, ASaveWritesExactTextsAndReadsBackAfterANewSignIn) {
    // Eleven words joined by a comma and a space, with True at indexes 1 and 3. The format is part
    // of the saved data, so spacing and capitals matter.
    const std::string chestText = "False, True, False, True, False, False, False, False, False, False, False";
    // Declared before the server so that it is destroyed after it; the database file must outlive
    // the process that has it open. The server in turn lives outside both runs, which is what lets
    // the second find what the first saved.
    slingcell::test::TempDir dir;
    server::EmbeddedServer backend({.DatabasePath = dir / "saves.db"});
    std::string error;
    ASSERT_TRUE(backend.Start(error)) << error;
    server::PlayerRecord saver;
    ASSERT_EQ(backend.Store()->AddPlayer("saver", std::nullopt, std::string("저장하는사람"), {}, saver),
              server::StoreStatus::Ok);
    // Signing in also asks for the anchor's record, so a server that the test starts itself needs
    // that account. The test ends by expecting no toasts at all.
    ASSERT_TRUE(slingcell::app::LocalBackend::ProvisionAnchor(*backend.Store(), slingcell::DEFAULT_ANCHOR_PLAYER_ID));
    AccountSettingsDef def;
    def.ServerUrl = backend.BaseUrl();

    {
        AccountRun run(def);
        run.SignIn("saver");
        PlayfabManager& manager = run.Manager();
        // The account is new and has neither key, so both reads give their defaults: level 1 and
        // every chest closed.
        EXPECT_EQ(manager.Level(), 1);
        EXPECT_EQ(manager.ChestList(), Flags({}));

        // Saved at map 7 with the run's chests 1 and 3 open.
        EventLog events;
        // SaveStage without a list takes the chests from this static. It is cleared straight after
        // the call, before any frame runs, which proves that the text is built during the call and
        // not when the request goes out. Clearing it also keeps the state from reaching later
        // tests.
        slingcell::GameManager::IsOpenChestList = Flags({1, 3});
        manager.SaveStage(7);
        slingcell::GameManager::IsOpenChestList.clear();
        ASSERT_TRUE(run.Pump([&] { return events.Updated > 0; }));
        run.PumpFor(50ms);
        EXPECT_EQ(events.Updated, 1);
        // The cache is brought up to date by the save itself. No user-data request is needed
        // before Level and ChestList show the new values.
        EXPECT_EQ(manager.UserData()->at("level"), "7");
        EXPECT_EQ(manager.UserData()->at("chest"), chestText);
        EXPECT_EQ(manager.Level(), 7);

        // What the server keeps, byte for byte.
        const server::UserDataSet stored = backend.Store()->GetUserData(saver.Row, true, {});
        // Read from the store and not through the client, since a client that only updated its
        // cache would pass the checks above.
        EXPECT_EQ(stored.Records.at("level").Value, "7");
        EXPECT_EQ(stored.Records.at("chest").Value, chestText);
    }

    // A key the game does not use, written elsewhere, survives in the cache.
    int64_t version = 0;
    // Written between the two runs, while no client holds a cache, so that only the second sign-in
    // can bring it in.
    ASSERT_EQ(backend.Store()->UpdateUserData(saver.Row, {{"memo", std::string("안녕")}}, false, version),
              server::StoreStatus::Ok);

    // The next program run signs in again and reads it all back.
    AccountRun run(def);
    run.SignIn("saver");
    PlayfabManager& manager = run.Manager();
    EXPECT_EQ(manager.Level(), 7);
    EXPECT_EQ(manager.ChestList(), Flags({1, 3}));
    EXPECT_EQ(manager.UserData()->at("chest"), chestText);
    // The cache keeps the server's whole set of keys, not just level and chest.
    EXPECT_EQ(manager.UserData()->at("memo"), "안녕");

    // Each read is a list of its own.
    std::vector<bool> first = manager.ChestList();
    std::vector<bool> second = manager.ChestList();
    // Changing the first copy must touch neither the second copy nor the cache, so callers may
    // edit the list they get.
    first[0] = true;
    EXPECT_EQ(second, Flags({1, 3}));
    EXPECT_EQ(manager.ChestList(), Flags({1, 3}));

    // The server goes away: a save fails silently and changes nothing.
    backend.Stop();
    EventLog failed;
    manager.SaveStage(9, Flags({0}));
    // A silent failure gives no event, toast or flag to wait for, so this is a plain stretch of
    // time in which something wrong could show itself.
    run.PumpFor(300ms);
    EXPECT_EQ(failed.Updated, 0);
    // The cache changes only when the server has accepted the save. Had it been written ahead of
    // the reply, this would read 9.
    EXPECT_EQ(manager.Level(), 7);
    EXPECT_EQ(manager.UserData()->at("chest"), chestText);
    EXPECT_TRUE(run.Toasts().empty());
}

// Feeds raw texts through the server into the cache and checks how they are parsed. Level wants a
// whole number and falls back to 1; ChestList treats each piece between commas as its own flag.
TEST(AccountData, LevelAndChestListReadTheCacheAndFallBackWithoutIt) {
    struct Case {
        const char* name;
        std::optional<std::string> level;
        std::optional<std::string> chest;
        int expectedLevel;
        std::vector<bool> expectedChests;
    };
    // The list is as long as the text has pieces, so three pieces give three flags and only a
    // missing key gives eleven. Pieces are trimmed and compared without regard to case, and
    // whatever is not "true" counts as closed: "True,,yes" gives open, closed, closed. The text
    // "7a" is refused as a whole and not read as 7.
    const Case cases[] = {
        {"saved stage 12, three chest pieces", "12", "True, False, True", 12, {true, false, true}},
        {"neither key", std::nullopt, std::nullopt, 1, std::vector<bool>(11, false)},
        {"white space and letter case", "51", " true ,FALSE,  True  ", 51, {true, false, true}},
        {"texts this game never writes", "7a", "True,,yes", 1, {true, false, false}},
    };
    AccountRun run;
    const server::PlayerRecord player = Provision(run, "reader", std::string("읽는사람"));
    PlayfabManager& manager = run.Manager();
    EXPECT_EQ(manager.Level(), 1) << "no cache";
    EXPECT_EQ(manager.ChestList(), std::vector<bool>(11, false)) << "no cache";
    run.SignIn("reader");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker tells this case's user-data reply from the record replies.
        WriteData(run, player, {{"level", c.level}, {"chest", c.chest}, {"marker", std::string(c.name)}});
        manager.GetUserData();
        // The cache still holds the previous case until the reply lands, so a filled cache alone
        // proves nothing. The count comes before at(), which would throw on the first round, when
        // no marker exists. Waiting for IsLoading lets the record queries finish before the next
        // case.
        ASSERT_TRUE(run.Pump([&] {
            return manager.UserData() && manager.UserData()->count("marker") &&
                   manager.UserData()->at("marker") == c.name && !manager.IsLoading();
        }));
        EXPECT_EQ(manager.Level(), c.expectedLevel);
        EXPECT_EQ(manager.ChestList(), c.expectedChests);
    }
}

// A signed-in player without a nickname has no cache, because nothing has been loaded. A save must
// still go out and then create the cache, instead of needing one to update.
TEST(AccountData, ASaveBeforeAnyDataHasLoadedStartsTheCacheWithTheSavedKeys) {
    AccountRun run;
    EventLog events;
    PlayfabManager& manager = run.Manager();
    manager.Login();
    ASSERT_TRUE(run.Pump([&] { return events.NewUser > 0; }));
    manager.SaveStage(3, Flags({10}));
    ASSERT_TRUE(run.Pump([&] { return events.Updated > 0; }));
    ASSERT_TRUE(manager.UserData().has_value());
    // Exactly level and chest. A new cache is made from what was saved and does not invent other
    // keys.
    EXPECT_EQ(manager.UserData()->size(), 2u);
    EXPECT_EQ(manager.Level(), 3);
    EXPECT_EQ(manager.ChestList(), Flags({10}));

    // Saved with no run state at all: eleven closed chests, not an empty text.
    slingcell::GameManager::IsOpenChestList.clear();
    manager.SaveStage(4);
    // The same log already counted the first save, so the second is reached only when the count
    // passes one.
    ASSERT_TRUE(run.Pump([&] { return events.Updated > 1; }));
    EXPECT_EQ(manager.UserData()->at("chest"),
              "False, False, False, False, False, False, False, False, False, False, False");
    EXPECT_EQ(manager.ChestList(), Flags({}));
    EXPECT_EQ(manager.Level(), 4);
}

// ---- records and leaderboard ----

TEST(AccountRecords, ARunTimeIsReportedInNegativeHundredthsAndReadsBackAsSeconds) {
    // Pairs a run time with the integer that goes to the server. Times are negated because the
    // board puts the highest value first: -987 ranks above -8345, so the shorter run wins.
    struct Case {
        float seconds;
        int32_t value;
    };
    // The fraction of a hundredth is cut off, not rounded: 83.456 s is 8345.6 hundredths and
    // becomes -8345, while 0.004 s becomes 0. NaN also gives 0, and a time too large for the type
    // stops at -2147483647, so no out-of-range float is ever converted to an integer.
    const Case values[] = {
        {9.876f, -987},
        {0.004f, 0},
        {83.456f, -8345},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e12f, -std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : values) EXPECT_EQ(LeaderboardData::RecordValue(c.seconds), c.value) << c.seconds;

    AccountRun run;
    Provision(run, "runner", std::string("달리는사람"));
    run.SignIn("runner");
    PlayfabManager& manager = run.Manager();
    EXPECT_FALSE(manager.MyBest().has_value()) << "no time yet: an empty own-record reply";

    manager.ReportScore(9.876f);
    ASSERT_TRUE(run.Pump([&] { return !manager.IsLoading(); }));
    // Checks the stored value at its source, before the client turns it back into seconds. The
    // runner comes first because the only other entry, the anchor, ranks below every real time.
    const auto board = run.Store().Leaderboard("record", 0, 10);
    ASSERT_FALSE(board.empty());
    EXPECT_EQ(board.front().Value, -987);

    EventLog events;
    manager.GetMyRecord();
    ASSERT_TRUE(run.Pump([&] { return events.Updated > 0; }));
    ASSERT_TRUE(manager.MyBest().has_value());
    // 9.876 s was stored as -987 and comes back as -987 / -100 = 9.87, so the last digit is lost
    // for good. Exact comparison holds because both integers are exact as floats and the division
    // rounds to the same float as the literal.
    EXPECT_EQ(manager.MyBest()->Score, 9.87f);
    EXPECT_EQ(manager.MyBest()->Rank, 1);
    EXPECT_EQ(manager.MyBest()->DisplayName, "달리는사람");
    EXPECT_EQ(manager.MyBest()->Id, manager.Id());

    // The anchor player sits below everyone with a time.
    EventLog anchor;
    manager.GetTotal();
    // The anchor's event is raised while IsLoading is still set, so the wait asks for both.
    ASSERT_TRUE(run.Pump([&] { return anchor.Updated > 0 && !manager.IsLoading(); }));
    const auto& total = manager.Total();
    ASSERT_EQ(total.count("PlayfabManager"), 1u) << "kept under the account client's object name";
    EXPECT_EQ(total.at("PlayfabManager").Id, run.Settings().AnchorPlayerId());
    EXPECT_EQ(total.at("PlayfabManager").Rank, 2);
}

// Checks paging against a board of known order. The viewer has no time and so no row, which leaves
// 26 rows: the 25 players and the anchor.
TEST(AccountRecords, LeaderboardPagesComeTenRowsAtATimeBestFirst) {
    AccountRun run;
    // Player i gets -1000 - 10 * i, from 10.00 s for the first to 12.40 s for the last. The loop
    // index is thus also the player's zero-based position, and the names follow it too.
    for (int i = 0; i < 25; ++i)
        Provision(run, "p" + std::to_string(i), "선수" + std::to_string(100 + i), {{"record", -1000 - 10 * i}});
    Provision(run, "viewer", std::string("구경꾼"));
    run.SignIn("viewer");
    PlayfabManager& manager = run.Manager();

    struct Page {
        int start;
        size_t rows;  // 25 players and the anchor at the bottom
    };
    // The third page holds positions 20 to 25, which is five players and the anchor. The last one
    // starts past the end and must still call back, with an empty list.
    for (const Page page : {Page{0, 10}, Page{10, 10}, Page{20, 6}, Page{30, 0}}) {
        SCOPED_TRACE(page.start);
        // An optional, so that an empty page can be told from a reply that never came.
        std::optional<std::vector<LeaderboardData>> rows;
        manager.MoreScores(page.start, [&](const std::vector<LeaderboardData>& r) { rows = r; });
        // The callback runs while IsLoading is still set. Going on at once would have the next
        // page request dropped.
        ASSERT_TRUE(run.Pump([&] { return rows.has_value() && !manager.IsLoading(); }));
        ASSERT_EQ(rows->size(), page.rows);
        for (size_t k = 0; k < rows->size(); ++k) {
            const int position = page.start + static_cast<int>(k);
            EXPECT_EQ((*rows)[k].Rank, position + 1);
            if (position < 25) {
                EXPECT_EQ((*rows)[k].DisplayName, "선수" + std::to_string(100 + position));
                EXPECT_EQ((*rows)[k].Score, static_cast<float>(-1000 - 10 * position) / -100.0f);
            } else {
                EXPECT_EQ((*rows)[k].Id, run.Settings().AnchorPlayerId());
            }
        }
    }
    EXPECT_TRUE(run.Toasts().empty());
}

// Where IsLoading is set and cleared, observed at the events and callbacks.
TEST(AccountRecords, IsLoadingFollowsEachRequestThatUsesIt) {
    AccountRun run;
    Provision(run, "timer", std::string("재는사람"));
    run.SignIn("timer");
    PlayfabManager& manager = run.Manager();

    // Own record of a player without a time: an empty reply clears it, raises nothing.
    {
        // Scoped to its block so that each step starts with fresh counts. The same is done for the
        // steps below.
        EventLog events;
        manager.GetMyRecord();
        EXPECT_TRUE(manager.IsLoading());
        ASSERT_TRUE(run.Pump([&] { return !manager.IsLoading(); }));
        run.PumpFor(100ms);
        EXPECT_EQ(events.Updated, 0);
        EXPECT_FALSE(manager.MyBest().has_value());
    }

    // A score report: set at the start, cleared by its reply.
    manager.ReportScore(12.5f);
    EXPECT_TRUE(manager.IsLoading());
    // A page asked for meanwhile is dropped: never sent, never called back.
    bool called = false;
    manager.MoreScores(0, [&](const std::vector<LeaderboardData>&) { called = true; });
    ASSERT_TRUE(run.Pump([&] { return !manager.IsLoading(); }));
    run.PumpFor(150ms);
    EXPECT_FALSE(called);

    // Own record: cleared before the event.
    {
        EventLog events;
        manager.GetMyRecord();
        EXPECT_TRUE(manager.IsLoading());
        ASSERT_TRUE(run.Pump([&] { return events.Updated > 0; }));
        // A listener to this event may ask for a leaderboard page right away. The anchor's event
        // below is the opposite case: a page requested from there would be dropped.
        EXPECT_EQ(events.LoadingAtUpdated, std::vector<bool>{false});
    }
    // Anchor record: cleared after the event.
    {
        EventLog events;
        manager.GetTotal();
        ASSERT_TRUE(run.Pump([&] { return events.Updated > 0; }));
        EXPECT_EQ(events.LoadingAtUpdated, std::vector<bool>{true});
        // Checked without pumping again: once the event has been seen, the flag is cleared without
        // any further reply.
        EXPECT_FALSE(manager.IsLoading());
    }
    // A page: still set inside the callback, clear after it.
    {
        std::optional<bool> loadingInCallback;
        manager.MoreScores(0, [&](const std::vector<LeaderboardData>&) { loadingInCallback = manager.IsLoading(); });
        EXPECT_TRUE(manager.IsLoading());
        ASSERT_TRUE(run.Pump([&] { return loadingInCallback.has_value(); }));
        EXPECT_TRUE(*loadingInCallback);
        EXPECT_FALSE(manager.IsLoading());
    }
    EXPECT_TRUE(run.Toasts().empty());
}

// The reply has no row to show, so nothing is stored and no event is raised. The flag has to be
// cleared all the same, or later page requests would be dropped.
TEST(AccountRecords, AnAnchorWithoutATimeStillClearsIsLoading) {
    // A server of its own, where the anchor account has no value for "record".
    const std::string anchorId = "00000000000000AA";
    slingcell::test::TempDir dir;
    server::EmbeddedServer backend({.DatabasePath = dir / "quiet.db"});
    std::string error;
    ASSERT_TRUE(backend.Start(error)) << error;
    server::PlayerRecord created;
    // The fixed ID is passed in so that the client settings below can name the same account. Other
    // players in these tests leave the ID to the store.
    ASSERT_EQ(backend.Store()->AddPlayer("quiet-anchor", anchorId, std::string("조용한기준"), {}, created),
              server::StoreStatus::Ok);
    ASSERT_EQ(backend.Store()->AddPlayer("looker", std::nullopt, std::string("보는사람"), {}, created),
              server::StoreStatus::Ok);
    AccountSettingsDef def;
    def.ServerUrl = backend.BaseUrl();
    def.AnchorPlayerId = anchorId;
    AccountRun run(def);
    run.SignIn("looker");
    PlayfabManager& manager = run.Manager();
    EventLog events;
    manager.GetTotal();
    EXPECT_TRUE(manager.IsLoading());
    // The cleared flag is the one sign that the reply has arrived, as there is neither an event
    // nor a toast.
    ASSERT_TRUE(run.Pump([&] { return !manager.IsLoading(); }));
    run.PumpFor(100ms);
    EXPECT_EQ(events.Updated, 0);
    EXPECT_TRUE(manager.Total().empty());
    EXPECT_TRUE(run.Toasts().empty());
}

// ---- what goes on the wire ----

// The request bodies the account client builds, read back from a stand-in: the fields
// each call sets and nothing more, and the login's ticket on every later call.
TEST(AccountWire, EachCallSendsExactlyTheFieldsItNeeds) {
    using json = nlohmann::json;
    const std::string me = "00000000000000C1";
    CannedPlayfab backend;
    // Both sign-ins answer with the same account and ticket, so one expected header value fits
    // every later request.
    const std::string login = R"({"SessionTicket":"ticket-c1","PlayFabId":")" + me + R"(","NewlyCreated":false})";
    backend.AnswerData("LoginWithGoogleAccount", login);
    backend.AnswerData("LoginWithCustomID", login);
    // The display name matters: with a nameless profile the client would stop at NewUser and the
    // data and record requests would never go out.
    backend.AnswerData("GetPlayerProfile", R"({"PlayerProfile":{"PlayerId":")" + me + R"(","DisplayName":"보내는사람"}})");
    backend.AnswerData("GetUserData", R"({"Data":{},"DataVersion":0})");
    backend.AnswerData("GetLeaderboardAroundPlayer", R"({"Leaderboard":[],"Version":0})");
    backend.AnswerData("GetLeaderboard", R"({"Leaderboard":[],"Version":0})");
    backend.AnswerData("UpdateUserData", R"({"DataVersion":1})");
    // An error that means success here: no account by that name means the nickname is free, so
    // CreateUser goes on to set it.
    backend.AnswerError("GetAccountInfo", 1001, "AccountNotFound", "User not found");
    backend.AnswerData("UpdateUserTitleDisplayName", R"({"DisplayName":"새이름셀"})");
    AccountSettingsDef def;
    def.ServerUrl = backend.Url();
    AccountRun run(def);
    PlayfabManager& manager = run.Manager();
    const std::string anchor = run.Settings().AnchorPlayerId();

    // Each step waits for its own requests, so that they arrive in a known order.
    auto settle = [&](size_t requests) {
        ASSERT_TRUE(run.Pump([&] { return backend.Requests().size() >= requests && !manager.IsLoading(); }));
        run.PumpFor(30ms);
        ASSERT_EQ(backend.Requests().size(), requests);
    };
    manager.Login();
    settle(5);  // the login, the profile, the user data and both records
    manager.PCLogin("tester-7");
    settle(10);
    manager.SaveStage(7, Flags({1, 3}));
    settle(11);
    manager.ReportScore(9.876f);
    settle(12);
    manager.MoreScores(20, [](const std::vector<LeaderboardData>&) {});
    settle(13);
    bool named = false;
    manager.CreateUser("새이름셀", [&] { named = true; });
    ASSERT_TRUE(run.Pump([&] { return named; }));
    settle(18);  // the name check, the name, the user data and both records

    const json own = {{"StatisticName", "record"}, {"PlayFabId", me}, {"MaxResultsCount", 1}};
    const json anchorRow = {{"StatisticName", "record"}, {"PlayFabId", anchor}, {"MaxResultsCount", 1}};
    using Sent = std::pair<std::string, json>;  // operation, body
    const std::vector<Sent> dataAndRecords = {
        {"GetUserData", {{"PlayFabId", me}}},  // no key filter
        {"GetLeaderboardAroundPlayer", own},
        {"GetLeaderboardAroundPlayer", anchorRow},
    };
    // The requests of each step above; within a step they go out together and may
    // overtake each other.
    std::vector<std::vector<Sent>> steps = {
        {{"LoginWithGoogleAccount", nullptr}, {"GetPlayerProfile", {{"PlayFabId", me}}}},
        {{"LoginWithCustomID", {{"TitleId", "SLINGCELL"}, {"CustomId", "tester-7"}}},  // no CreateAccount
         {"GetPlayerProfile", {{"PlayFabId", me}}}},
        {{"UpdateUserData",
          {{"Data",
            {{"level", "7"},
             {"chest", "False, True, False, True, False, False, False, False, False, False, False"}}}}}},
        {{"UpdatePlayerStatistics",
          {{"Statistics", json::array({{{"StatisticName", "record"}, {"Value", -987}}})}}}},
        {{"GetLeaderboard", {{"StatisticName", "record"}, {"StartPosition", 20}, {"MaxResultsCount", 10}}}},
        {{"GetAccountInfo", {{"TitleDisplayName", "새이름셀"}}},
         {"UpdateUserTitleDisplayName", {{"DisplayName", "새이름셀"}}}},
    };
    // Steps 0, 1 and 5 are the two sign-ins and the nickname, each ending in the same three loads.
    // That makes 5 + 5 + 1 + 1 + 1 + 5 = 18 requests, the last total given to settle.
    for (size_t step : {0, 1, 5}) steps[step].insert(steps[step].end(), dataAndRecords.begin(), dataAndRecords.end());

    const std::vector<CannedPlayfab::Received> sent = backend.Requests();
    size_t next = 0;
    for (size_t step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        std::vector<Sent> got;
        // Cuts the log into steps by their expected sizes. The second bound stops at the end of
        // the log when requests are missing, and the comparison below then reports the gap.
        for (size_t k = 0; k < steps[step].size() && next < sent.size(); ++k, ++next) {
            const CannedPlayfab::Received& request = sent[next];
            // True for operations whose name starts with "Login". They go out without a ticket,
            // since the ticket is what they fetch; in this test that includes the second login,
            // made while one is already held.
            const bool isLogin = request.Operation.rfind("Login", 0) == 0;
            EXPECT_EQ(request.Authorization, isLogin ? "" : "ticket-c1") << request.Operation;
            json body = json::parse(request.Body);
            if (request.Operation == "LoginWithGoogleAccount") {
                // The device's own code, creating the account when new.
                EXPECT_FALSE(body.value("ServerAuthCode", "").empty());
                // The code can't be known in advance, so the expected body borrows it from the
                // request. The equality then still proves that the other two fields are right and
                // that no fourth one was sent.
                EXPECT_EQ(body, (json{{"TitleId", "SLINGCELL"},
                                      {"ServerAuthCode", body.value("ServerAuthCode", "")},
                                      {"CreateAccount", true}}));
                // Matches the nullptr written for this operation in steps, since its body has just
                // been checked.
                body = nullptr;
            }
            got.emplace_back(request.Operation, std::move(body));
        }
        std::vector<Sent> want = steps[step];
        // Orders by operation, then by the body's text. The two GetLeaderboardAroundPlayer
        // requests differ only in their player ID, so the name alone would not settle their order.
        auto byText = [](const Sent& a, const Sent& b) {
            return std::make_pair(a.first, a.second.dump()) < std::make_pair(b.first, b.second.dump());
        };
        // The first requests of a step go out in order; the rest in any order.
        std::sort(got.begin() + std::min<std::ptrdiff_t>(2, std::ssize(got)), got.end(), byText);
        std::sort(want.begin() + std::min<std::ptrdiff_t>(2, std::ssize(want)), want.end(), byText);
        EXPECT_EQ(got, want);
    }
    // Every request has been assigned to a step, so none was left over at the end.
    EXPECT_EQ(next, sent.size());
}

// ---- failures ----

TEST(AccountFailures, AScoreReportFailureShowsTheTextForItsErrorCode) {
    // Ties an error code from the backend to the toast the player sees. The message sent along,
    // "refused", must not appear, unlike the unknown custom ID, whose message is shown as it is.
    struct Case {
        int code;
        const char* name;
        std::string toast;
    };
    // Five codes have a text of their own. The last row stands for codes without one, which share
    // the general message.
    const Case cases[] = {
        {1001, "AccountNotFound", "계정 로그인이 제대로 되지 않았습니다. 재로그인해주세요"},
        {1082, "APINotEnabledForGameClientAccess", "서버에서 접근을 허용하지 않았습니다. 관리자에게 문의해주세요"},
        {1196, "StatisticNameConflict", "데이터 이름이 충돌합니다. 관리자에게 문의해주세요"},
        {1203, "StatisticCountLimitExceeded", "데이터 한도를 넘었습니다. 관리자에게 문의해주세요"},
        {1253, "DuplicateStatisticName", "이미 존재하는 데이터입니다. 관리자에게 문의해주세요"},
        {1000, "InvalidParams", UNKNOWN_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CannedPlayfab backend;
        backend.AnswerError("UpdatePlayerStatistics", c.code, c.name, "refused");
        AccountSettingsDef def;
        def.ServerUrl = backend.Url();
        AccountRun run(def);
        run.Manager().ReportScore(61.0f);
        ASSERT_TRUE(run.Pump([&] { return !run.Manager().IsLoading(); }));
        EXPECT_EQ(run.Toasts(), std::vector<std::string>{c.toast});
    }

    // The real server refusing client statistics, and no toast service at all.
    server::ServerConfig closed;
    closed.AllowClientStatistics = false;
    slingcell::test::TempDir dir;
    server::EmbeddedServer strict({.DatabasePath = dir / "strict.db", .Config = closed});
    std::string error;
    ASSERT_TRUE(strict.Start(error)) << error;
    AccountSettingsDef def;
    def.ServerUrl = strict.BaseUrl();
    AccountRun run(def);
    server::PlayerRecord created;
    ASSERT_EQ(strict.Store()->AddPlayer("strict", std::nullopt, std::string("엄격한"), {}, created),
              server::StoreStatus::Ok);
    ASSERT_TRUE(slingcell::app::LocalBackend::ProvisionAnchor(*strict.Store(), slingcell::DEFAULT_ANCHOR_PLAYER_ID));
    run.SignIn("strict");
    run.Manager().ReportScore(61.0f);
    ASSERT_TRUE(run.Pump([&] { return !run.Manager().IsLoading(); }));
    // The same text as for code 1082 in the table, this time from a server that really has client
    // statistics switched off.
    EXPECT_EQ(run.Toasts(), std::vector<std::string>{"서버에서 접근을 허용하지 않았습니다. 관리자에게 문의해주세요"});

    engine::ToastService::Of(run.Runtime())->ClearShown();
    // Takes away the object behind ToastManager::Instance(). The frames that follow let the
    // destruction take effect.
    run.Runtime().Find("ToastManager")->Destroy();
    run.PumpFor(20ms);
    // Fatal on purpose. With the service still alive, the next steps would not be testing its
    // absence.
    ASSERT_EQ(slingcell::ToastManager::Instance(), nullptr);
    run.Manager().ReportScore(61.0f);
    ASSERT_TRUE(run.Pump([&] { return !run.Manager().IsLoading(); }));
    EXPECT_TRUE(run.Toasts().empty()) << "shown only when the toast service exists";

    // The other failure messages are skipped too, rather than reaching for a service
    // that is not there.
    strict.Stop();
    // One call covers three failure paths, as it also starts both record queries, and each of them
    // would otherwise show a toast.
    run.Manager().GetUserData();
    ASSERT_TRUE(run.Pump([&] { return !run.Manager().IsLoading(); }));
    run.PumpFor(100ms);
    EXPECT_TRUE(run.Toasts().empty());
}

// The sign-in itself succeeds and only the request after it fails. The player therefore stays
// signed in with no data, and is told that the data failed to load, not that the login did.
TEST(AccountFailures, AFailedProfileAfterSignInIsToldAndFreesIsLoading) {
    // Left set, IsLoading would drop every leaderboard page for the rest of the run.
    CannedPlayfab backend;
    backend.AnswerData("LoginWithCustomID",
                       R"({"SessionTicket":"ticket","PlayFabId":"00000000000000C1","NewlyCreated":false})");
    backend.AnswerError("GetPlayerProfile", 1123, "ServiceUnavailable", "try later");
    AccountSettingsDef def;
    def.ServerUrl = backend.Url();
    AccountRun run(def);
    PlayfabManager& manager = run.Manager();
    EventLog events;
    bool signedIn = false;
    manager.PCLogin("returning", [&] { signedIn = true; });
    ASSERT_TRUE(run.Pump([&] { return !run.Toasts().empty(); }));
    run.PumpFor(50ms);
    // onSuccess belongs to the login reply and has already run by the time the profile fails, so
    // callers can't take it as a sign that data is there.
    EXPECT_TRUE(signedIn);
    EXPECT_TRUE(manager.IsLogin());
    EXPECT_EQ(run.Toasts(), std::vector<std::string>{USER_DATA_FAILED});
    EXPECT_FALSE(manager.IsLoading());
    EXPECT_EQ(events.NewUser, 0);
    EXPECT_FALSE(manager.UserData().has_value());
}

// Every operation against a server that is down, one that never answers within the
// deadline, and one that answers garbage: the failure toasts, and the frame loop runs
// on while the requests are out.
TEST(AccountFailures, ADownSlowOrGarbageServerGivesTheFailureToastsWithoutHangingTheFrameLoop) {
    enum class Kind { Down, Slow, Garbage };
    for (Kind kind : {Kind::Down, Kind::Slow, Kind::Garbage}) {
        SCOPED_TRACE(static_cast<int>(kind));
        CannedPlayfab backend;
        AccountSettingsDef def;
        // Bounds the Slow round, where only the deadline ends a request. The backend there accepts
        // connections, so it is the request timeout that counts.
        def.Http.RequestTimeout = 400ms;
        def.Http.ConnectTimeout = 400ms;
        if (kind == Kind::Down) def.ServerUrl = "http://127.0.0.1:" + std::to_string(slingcell::test::ClosedPort());
        else def.ServerUrl = backend.Url();
        if (kind == Kind::Slow) backend.HoldReplies();
        if (kind == Kind::Garbage) backend.AnswerGarbage();
        AccountRun run(def);
        PlayfabManager& manager = run.Manager();
        EventLog events;
        bool anyCallback = false;

        // Five calls are made in a row without a frame between them, so their requests are out
        // together. The nickname has three syllables to pass the local check and really reach the
        // server.
        manager.PCLogin("someone", [&] { anyCallback = true; });
        manager.CreateUser("셀본셀", [&] { anyCallback = true; });
        manager.GetUserData();  // and with it both record queries
        manager.SaveStage(5, Flags({}));
        manager.ReportScore(30.0f);
        // Six toasts for seven requests: RECORD_FAILED comes twice, for the own and the anchor
        // record, and the failed save shows nothing.
        const std::vector<std::string> expected = Sorted(
            {LOGIN_FAILED, CREATE_FAILED, USER_DATA_FAILED, RECORD_FAILED, RECORD_FAILED, UNKNOWN_ERROR});
        const long framesBefore = run.Frames();
        ASSERT_TRUE(run.Pump([&] { return run.Toasts().size() >= expected.size(); }));
        EXPECT_GT(run.Frames() - framesBefore, 1) << "frames ran while the requests were out";
        // Fatal because a flag still set would drop the page request below, and the wait for its
        // toast would then only time out.
        ASSERT_FALSE(manager.IsLoading());
        // The page request last: MoreScores is dropped while IsLoading is set.
        bool paged = false;
        manager.MoreScores(0, [&](const std::vector<LeaderboardData>&) { paged = true; });
        ASSERT_TRUE(run.Pump([&] { return run.Toasts().size() > expected.size(); }));
        run.PumpFor(50ms);

        std::vector<std::string> all = expected;
        all.push_back(LEADERBOARD_FAILED);
        // Sorted on both sides, since the order in which the requests fail is not fixed.
        // Duplicates still count, so a missing second RECORD_FAILED would be noticed.
        EXPECT_EQ(Sorted(run.Toasts()), Sorted(all));
        EXPECT_FALSE(anyCallback);
        EXPECT_FALSE(paged);
        EXPECT_FALSE(manager.IsLoading());
        EXPECT_FALSE(manager.IsLogin());
        EXPECT_FALSE(manager.UserData().has_value());
        // Covers the save too: without an accepted reply it raises no update, just as it shows no
        // toast.
        EXPECT_EQ(events.Updated, 0);
    }
}

}  // namespace
