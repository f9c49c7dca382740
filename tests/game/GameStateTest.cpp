// The run state in the real scene: run creation by start choice, health and its bars,
// the player's size and facing by health, the timer and its text.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/LocalBackend.h"
#include "engine/core/SceneObject.h"
#include "frontend/MenuScene.h"
#include "game/GameManager.h"
#include "game/PlayerObserver.h"
#include "online/PlayfabManager.h"
#include "server/EmbeddedServer.h"
#include "server/PlayerStore.h"
#include "tests/game/GameTestKit.h"

namespace slingcell::test {
namespace {

using engine::Vec2;

constexpr const char* HEALTH_BAR = "Canvas/HealthHolder/HealthBar";
constexpr const char* LOSS_BAR = "Canvas/HealthHolder/HealthBar/LossHealthBar";

// The static run state is first filled with leftovers, each unlike the value expected below
// (health 12 against 100, three open chests against eleven closed), so a pass shows a reset and
// not a lucky default.
TEST(RunCreation, AGameSceneStartedWithoutTheMenuStartsOnItsOwnMapWithElevenClosedChests) {
    GameManager::Health = 12.0f;
    GameManager::time = 99.0f;
    GameManager::RecentHeal = 4.5f;
    GameManager::RecentVirus = 4;
    GameManager::IsOpenChestList.assign(3, true);
    GameKit kit;
    // LoadScene runs no frames of its own. LoadGame would run them until the player rests, and the
    // timer would have left 0 by the time it is checked.
    kit.LoadScene("GameScene");
    EXPECT_EQ(GameManager::MapNum, 1) << "the scene's StartMapNum";
    EXPECT_EQ(GameManager::PassedMapNum, 0);
    EXPECT_EQ(GameManager::EndedMapNum, 51);
    EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
    EXPECT_FLOAT_EQ(GameManager::time, 0.0f);
    EXPECT_FLOAT_EQ(GameManager::RecentHeal, 0.0f);
    EXPECT_EQ(GameManager::RecentVirus, 0);
    EXPECT_EQ(GameManager::IsOpenChestList, std::vector<bool>(11, false));
    EXPECT_EQ(kit.TextOf("Canvas/StageText"), "<Stage1>");
    EXPECT_NE(kit.Rt().FindPath("Map_1_(Clone)"), nullptr) << "the first map is instantiated";
    // Until the first health change the layout shows full health.
    EXPECT_EQ(kit.SizeOf(HEALTH_BAR), (Vec2{725.0f, 60.0f}));
    // Follows from the scale rule checked in HealthChange: (100 * 0.0015 + 0.85) * 0.55 = 0.55.
    // The bar's 725 is likewise 100 * 7.25.
    EXPECT_FLOAT_EQ(kit.Player().LocalScale().y, 0.55f);
}

TEST(RunCreation, ANewGameStartsOnMapOneAndTheGameOverWindowIsSetUp) {
    MenuScene::IsNewGameStart = true;
    GameKit kit;  // (resets the choice)
    // This is the assignment the scene load sees; the one before the kit is wiped by the kit's
    // construction.
    MenuScene::IsNewGameStart = true;
    kit.LoadScene("GameScene");
    EXPECT_EQ(GameManager::MapNum, 1);
    EXPECT_EQ(GameManager::IsOpenChestList, std::vector<bool>(11, false));
    EXPECT_EQ(kit.Manager().RevivalNum, 0);
    EXPECT_FLOAT_EQ(kit.SizeOf("Canvas/GameoverWindow").y, 600.0f);
    EXPECT_EQ(kit.TextOf("Canvas/GameoverWindow/RevivalButton/Text"), "부활");
    MenuScene::IsNewGameStart.reset();
}

// The choice has three states: unset takes the manager's StartMapNum, true starts on map 1
// whatever StartMapNum says, and false, used by the continuing tests below, asks for the saved
// stage.
TEST(RunCreation, WithoutTheMenuTheSceneSettingPicksTheMapAndANewGameAlwaysStartsOnMapOne) {
    // A game manager whose scene setting is map 3 (map 3 is the fixture map under
    // another name).
    struct Case {
        std::optional<bool> choice;
        int map;
    };
    for (const Case c : {Case{std::nullopt, 3}, Case{true, 1}}) {
        GameKit kit;
        kit.LoadGame();
        // Map 3 has to be served before the second manager is added, since that manager
        // instantiates its map at once: the clone is looked for below without a frame in between.
        kit.ServeFixtureMapAs(3);
        MenuScene::IsNewGameStart = c.choice;
        GameManager::IsOpenChestList.assign(11, true);
        // StartMapNum is set in the callback because the run is created while the component is
        // being added; setting it afterwards would be too late for the checks.
        kit.Rt().CreateObject("OtherManager").AddComponentWith<GameManager>([](GameManager& m) { m.StartMapNum = 3; });
        EXPECT_EQ(GameManager::MapNum, c.map);
        EXPECT_EQ(GameManager::PassedMapNum, c.map - 1);
        EXPECT_EQ(GameManager::IsOpenChestList, std::vector<bool>(11, false));
        EXPECT_NE(kit.Rt().FindPath("Map_" + std::to_string(c.map) + "_(Clone)"), nullptr);
        EXPECT_EQ(kit.TextOf("Canvas/StageText"), "<Stage" + std::to_string(c.map) + ">");
        MenuScene::IsNewGameStart.reset();
    }
}

TEST(RunCreation, ContinuingWithoutAnAccountClientStartsOnMapOne) {
    GameKit kit;
    MenuScene::IsNewGameStart = false;
    kit.LoadScene("GameScene");
    EXPECT_EQ(GameManager::MapNum, 1);
    EXPECT_EQ(GameManager::IsOpenChestList, std::vector<bool>(11, false));
    MenuScene::IsNewGameStart.reset();
}

TEST(RunCreation, ContinuingOnASavedStageThatNamesNoMapStartsOnMapOneAndKeepsTheRecord) {
    // An account whose saved stage is beyond the last map (a damaged or foreign record).
    GameKit kit;
    kit.LoadGame();
    PlayfabManager& account = *PlayfabManager::Instance();
    server::EmbeddedServer* local = slingcell::app::LocalServer(kit.Rt());
    ASSERT_TRUE(local && local->Store());
    ASSERT_TRUE(local->Store()->Login(server::Credential::CustomId, "run-creation-test", /*create=*/true));
    bool signedIn = false;
    account.PCLogin("run-creation-test", [&] { signedIn = true; });
    // Runs frames until done holds or ten seconds of real time pass. done is asked once more at
    // the end, so a condition met in the last frame still counts, and the result lets ASSERT_TRUE
    // stop the test on a timeout.
    auto pump = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until) kit.Frames(1);
        return done();
    };
    ASSERT_TRUE(pump([&] { return signedIn; })) << "no sign-in on the local server";
    ASSERT_TRUE(pump([&] { return account.UserData().has_value(); })) << "saves wait for the stored stage";

    // 52 is one past the EndedMapNum of 51 and 0 is one below the first map, so both edges are
    // tried as well as values farther out.
    for (int saved : {99, 52, 0, -3}) {
        // Three mixed entries differ from a new run's eleven closed chests in length and content,
        // so a reset during the load would show.
        GameManager::IsOpenChestList = {true, false, true};
        account.SaveStage(saved);
        ASSERT_TRUE(pump([&] { return account.Level() == saved; })) << saved;
        // The four rounds share one kit and its log; an error left from an earlier round would
        // otherwise satisfy the check for a report in this one.
        kit.ErrorLog.clear();
        MenuScene::IsNewGameStart = false;
        kit.LoadScene("GameScene");  // loading the missing map would end the program
        kit.Frames(2);
        EXPECT_EQ(GameManager::MapNum, 1) << "saved stage " << saved;
        EXPECT_EQ(GameManager::PassedMapNum, 0);
        EXPECT_NE(kit.Rt().FindPath("Map_1_(Clone)"), nullptr);
        EXPECT_EQ(kit.TextOf("Canvas/StageText"), "<Stage1>");
        EXPECT_EQ(GameManager::IsOpenChestList, (std::vector<bool>{true, false, true})) << "the saved chests, as saved";
        EXPECT_FALSE(kit.ErrorLog.empty()) << "the refused stage is reported";
        EXPECT_EQ(account.Level(), saved) << "the record on the account is left as it is";
    }
    MenuScene::IsNewGameStart.reset();
}

struct HealthCase {
    float before;
    float change;
    float after;
};

class HealthChange : public ::testing::TestWithParam<HealthCase> {
protected:
    void SetUp() override { kit.LoadGame(); }
    GameKit kit;
};

// Width is health * 7.25 and scale (health * 0.0015 + 0.85) * 0.55, both taken after clamping to
// 0..100. Case {80, 50}: 130 becomes 100, giving 725 and 0.55. Case {3, -5}: -2 becomes 0, giving
// an empty bar but a scale of 0.4675. The sign of x holds the facing, so only its size is
// compared.
TEST_P(HealthChange, IsClampedAndSizesTheBarAndThePlayer) {
    const HealthCase c = GetParam();
    GameManager::Health = c.before;
    PlayerObserver::HealthChanged(c.change);
    EXPECT_FLOAT_EQ(GameManager::Health, c.after);
    EXPECT_EQ(kit.SizeOf(HEALTH_BAR), (Vec2{c.after * 7.25f, 60.0f}));
    const float s = (c.after * 0.0015f + 0.85f) * 0.55f;
    EXPECT_FLOAT_EQ(kit.Player().LocalScale().y, s);
    EXPECT_FLOAT_EQ(std::fabs(kit.Player().LocalScale().x), s);
}

INSTANTIATE_TEST_SUITE_P(Cases, HealthChange,
                         ::testing::Values(HealthCase{80, 50, 100},    // a healing cell at 80
                                           HealthCase{3, -5, 0},      // an enemy at 3
                                           HealthCase{0, 200, 100},   // revival and restart
                                           HealthCase{37.5f, 200, 100},
                                           HealthCase{50, 0, 50},     // still resizes
                                           HealthCase{100, -2.23525f, 97.76475f}));

// cost is a health change, zero or negative; width is the smaller of its size and health, times
// 7.25. For {20, -30} that is 20 * 7.25 = 145, for {100, -4} it is 4 * 7.25 = 29.
struct LossCase {
    float health;
    float cost;
    float width;
};

class LossBar : public ::testing::TestWithParam<LossCase> {
protected:
    void SetUp() override { kit.LoadGame(); }
    GameKit kit;
};

TEST_P(LossBar, PreviewsTheCostButNeverMoreThanTheHealthLeft) {
    const LossCase c = GetParam();
    GameManager::Health = c.health;
    PlayerObserver::LossHealthChanged(c.cost);
    EXPECT_EQ(kit.SizeOf(LOSS_BAR), (Vec2{c.width, 60.0f}));
}

INSTANTIATE_TEST_SUITE_P(Cases, LossBar,
                         ::testing::Values(LossCase{20, -30, 145},  // as wide as the health bar
                                           LossCase{20, -20, 145}, LossCase{100, -4, 29}, LossCase{100, 0, 0},
                                           LossCase{0, 0, 0}));

TEST(PlayerScale, FacesBySideOfTheMapAfterAHealthChange) {
    GameKit kit;
    kit.LoadGame();
    for (float x : {-3.0f, 3.0f, 0.0f}) {
        // Turned the other way first: the health change decides by position only.
        kit.Player().SetPosition({x, 0.0f});
        kit.Player().SetLocalScale({x < 0 ? 0.55f : -0.55f, 0.55f});
        PlayerObserver::HealthChanged(0.0f);
        // x = 0 belongs to the right side: the player is put there with scale -0.55 and must come
        // out positive.
        EXPECT_EQ(kit.Player().LocalScale().x > 0.0f, x >= 0.0f) << "at x = " << x;
    }
}

struct TimeCase {
    float seconds;
    const char* text;
};

class TimeTextFormat : public ::testing::TestWithParam<TimeCase> {};

// Minutes are not carried into hours and may take three digits: 6000.25 is 100 * 60 + 0.25, so
// 100:00.25. The inputs 5.004 and 59.994 lie 0.004 above a hundredth, so their texts hold for
// rounding and for cutting off alike.
TEST_P(TimeTextFormat, MinutesAndSecondsWithHundredths) {
    GameManager::time = GetParam().seconds;
    EXPECT_EQ(GameManager::TimeText(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeTextFormat,
                         ::testing::Values(TimeCase{75.5f, "01:15.50"}, TimeCase{5.004f, "00:05.00"},
                                           TimeCase{3600.0f, "60:00.00"}, TimeCase{0.0f, "00:00.00"},
                                           TimeCase{59.994f, "00:59.99"}, TimeCase{6000.25f, "100:00.25"}));

TEST(Timer, CountsScaledTimeAndStandsStillWhilePaused) {
    GameKit kit;
    kit.LoadGame();
    // Settling the player has already run the timer, so the checks use differences.
    const float start = GameManager::time;
    kit.Frames(60);
    // Sixty frames make one second of game time, so a headless frame is 1/60 s and the 30 frames
    // below add 0.5.
    EXPECT_NEAR(GameManager::time - start, 1.0f, 1e-3f);
    // GamePause toggles: this call stops time and the next one starts it again.
    kit.Manager().GamePause();
    const float paused = GameManager::time;
    kit.Frames(120);
    EXPECT_FLOAT_EQ(GameManager::time, paused);
    kit.Manager().GamePause();
    kit.Frames(30);
    EXPECT_NEAR(GameManager::time - paused, 0.5f, 1e-3f);
}

TEST(StateDump, CarriesTheRunState) {
    GameKit kit;
    kit.LoadGame();
    kit.Manager().GamePause();
    const std::string dump = kit.Rt().DumpState();
    // The parts are matched as plain text, spaces included, so a change in the dump's layout fails
    // here just as a missing value does.
    for (const char* part : {"\"game\"", "\"Health\": 100", "\"MapNum\": 1", "\"RevivalNum\": 0", "\"IsOpenChestList\"",
                             "\"PauseWindow\": true", "\"GameoverWindow\": false", "\"layer\": \"Player\"",
                             "\"velocity\"", "\"scale\"", "\"timeScale\": 0", "button_click_01"})
        EXPECT_NE(dump.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace slingcell::test
