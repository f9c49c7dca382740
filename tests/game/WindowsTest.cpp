// The game scene's windows through clicks on the real buttons: pause, confirmation,
// game over, revival and save, and the developer keys.
#include <gtest/gtest.h>

#include "app/LocalBackend.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/NullAudioDevice.h"
#include "engine/core/SceneObject.h"
#include "frontend/MenuScene.h"
#include "engine/render/Animator.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "game/PlayerObserver.h"
#include "online/PlayfabManager.h"
#include "server/EmbeddedServer.h"
#include "server/PlayerStore.h"
#include "tests/game/GameTestKit.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace slingcell::test {
namespace {

// Plays the game scene through its real buttons and keys, then checks what a player would notice:
// which windows show, the time scale, the health, the texts and the click sounds. A fixture loads
// the scene before each test and gives shortcuts for dying, signing in and waiting. Most waits are
// counted in frames, which the tests read as sixtieths of a second, while account replies are
// awaited in real time. GameManager, PlayerController and MenuScene keep static state that the
// tests set and read directly, so values such as the map number have to be in place before the
// click that uses them.
constexpr const char* PAUSE = "Canvas/PauseWindow";
constexpr const char* GAMEOVER = "Canvas/GameoverWindow";
constexpr const char* CONFIRM = "Canvas/ConfirmWindow";
constexpr const char* SAVE_CONFIRM = "Canvas/SaveConfirmWindow";
constexpr const char* SAVE_LABEL = "Canvas/GameoverWindow/SaveStagePanel/SaveStageDescription";

// GoogleTest builds a new fixture object for each test, so each one starts with its own kit and a
// newly loaded game scene.
class Windows : public ::testing::Test {
protected:
    void SetUp() override { kit.LoadGame(); }
    float TimeScale() { return kit.Rt().GetTime().TimeScale; }
    // Lets the cell die at rest and waits for the game-over window.
    void Die() {
        // The loss is ten times the full health of 100, so the cell dies however much health the
        // test left it.
        PlayerObserver::HealthChanged(-1000.0f);
        // A failed ASSERT in a helper returns from the helper only, and the calling test runs on.
        // The limit of 600 frames is 10 s of game time, well above the 1.75 s death wait.
        ASSERT_TRUE(kit.Rt().RunUntil([&] { return kit.Shown(GAMEOVER); }, 600));
    }
    // Runs frames until done() holds, for at most ten seconds of real time.
    bool Pump(const std::function<bool()>& done) {
        // A steady clock is not moved by changes to the system time, so the limit stays ten
        // seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until) kit.Frames(1);
        // The condition is asked once more, so a last frame that fulfils it just as the time runs
        // out still counts. It is therefore called repeatedly and must not change anything itself.
        return done();
    }
    // Signs the game scene's account client in on the local server of this run with a
    // custom ID.
    void SignIn(const std::string& customId) {
        server::EmbeddedServer* local = slingcell::app::LocalServer(kit.Rt());
        ASSERT_TRUE(local && local->Store());
        // The account is created in the server's store first, so the client's login below finds an
        // existing custom ID.
        ASSERT_TRUE(local->Store()->Login(server::Credential::CustomId, customId, /*create=*/true));
        bool signedIn = false;
        // The callback writes to a local variable by reference, which is why the next line pumps
        // frames until it has been set.
        PlayfabManager::Instance()->PCLogin(customId, [&] { signedIn = true; });
        ASSERT_TRUE(Pump([&] { return signedIn; })) << "no sign-in on the local server";
        // Saves wait until the account's stored stage has been read.
        ASSERT_TRUE(Pump([&] { return PlayfabManager::Instance()->UserData().has_value(); }));
    }
    GameKit kit;
};

TEST_F(Windows, ThePauseButtonFreezesTheGameAndShowsTheStatus) {
    GameManager::time = 75.5f;
    kit.Manager().RevivalNum = 2;
    kit.Click("Canvas/PauseButton");  // clicks are handled before the frame's timer step
    EXPECT_TRUE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 0.0f);
    EXPECT_EQ(kit.Effects().back(), "button_click_01");
    // 75.5 s is one minute and 15.50 s, and the 2 after the bar is the revival count set above.
    EXPECT_EQ(kit.TextOf("Canvas/PauseWindow/PauseTimerText"), "01:15.50 | 2회 부활");

    // Set again so that the text expected after resuming does not depend on any time added since
    // the pause click.
    GameManager::time = 75.5f;
    kit.Click("Canvas/PauseWindow/Buttons/ResumeButton");
    EXPECT_FALSE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 1.0f);
    EXPECT_EQ(kit.Effects().back(), "button_click_02");
    EXPECT_EQ(kit.TextOf("Canvas/PauseWindow/PauseTimerText"), "01:15.50 | 2회 부활") << "un-pausing updates it too";
}

TEST_F(Windows, RestartThenMenuThenConfirmGoesToTheMenuOnly) {
    kit.Click("Canvas/PauseButton");
    kit.Click("Canvas/PauseWindow/Buttons/RestartButton");
    EXPECT_TRUE(kit.Shown(CONFIRM));
    EXPECT_EQ(kit.TextOf("Canvas/ConfirmWindow/Content"),
              "처음으로 돌아가면 지금 위치에서는 시작하지 못 합니다.\n\n첫 스테이지로 돌아갈까요?");
    // The menu button is pressed with the restart question still open. The same window must take
    // over the new text and also the new action, or confirming would restart the game.
    kit.Click("Canvas/PauseWindow/Buttons/MenuButton");
    EXPECT_EQ(kit.TextOf("Canvas/ConfirmWindow/Content"),
              "홈화면으로 돌아가면 지금 위치에서는 시작하지 못 합니다.\n\n홈 화면으로 돌아갈까요?");
    EXPECT_EQ(TimeScale(), 0.0f) << "the confirmation leaves the time scale alone";
    kit.Click("Canvas/ConfirmWindow/Buttons/ConfirmButton");
    // The extra frame lets the requested scene change happen before the scene's name is read.
    kit.Frames(1);
    EXPECT_EQ(kit.Rt().SceneName(), "MenuScene");
    EXPECT_EQ(TimeScale(), 1.0f);
}

TEST_F(Windows, RestartReloadsTheGameWithFullHealth) {
    // Health drops to 60 first, so that the 100 at the end proves a reset and not merely an
    // untouched value.
    PlayerObserver::HealthChanged(-40.0f);
    kit.Click("Canvas/PauseButton");
    kit.Click("Canvas/PauseWindow/Buttons/RestartButton");
    kit.Click("Canvas/ConfirmWindow/Buttons/ConfirmButton");
    kit.Frames(1);
    EXPECT_EQ(kit.Rt().SceneName(), "GameScene");
    EXPECT_FALSE(kit.Shown(PAUSE)) << "a fresh scene";
    EXPECT_EQ(TimeScale(), 1.0f);
    EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
}

TEST_F(Windows, CancellingTheConfirmationClosesIt) {
    kit.Click("Canvas/PauseButton");
    kit.Click("Canvas/PauseWindow/Buttons/MenuButton");
    kit.Click("Canvas/ConfirmWindow/Buttons/CancelButton");
    EXPECT_FALSE(kit.Shown(CONFIRM));
    EXPECT_EQ(kit.Effects().back(), "button_click_02");
    EXPECT_EQ(kit.Rt().SceneName(), "GameScene");
}

TEST_F(Windows, GameOverShowsTheStatusAndTheSavedStageThenRevivalRestoresTheCell) {
    // Map 7 differs from the saved stage 1, so a label that wrongly read the current map would
    // show Stage7.
    GameManager::MapNum = 7;  // as if the map lines had led here
    Die();
    EXPECT_EQ(TimeScale(), 0.0f);
    EXPECT_FALSE(PlayerController::IsAnimatingDead);
    // The expected text can be built from the live timer because the time scale is 0 and the timer
    // stands still.
    EXPECT_EQ(kit.TextOf("Canvas/GameoverWindow/GameoverTimerText"), GameManager::TimeText() + " | 0회 부활");
    EXPECT_EQ(kit.TextOf(SAVE_LABEL), "저장된 스테이지 : Stage1") << "the saved stage, not the current map";
    EXPECT_TRUE(kit.Player().GetComponent<engine::Animator>()->GetBool("IsDead"));

    // The pause button does nothing over the game-over window.
    const size_t effects = kit.Effects().size();
    kit.Click("Canvas/PauseButton");
    EXPECT_FALSE(kit.Shown(PAUSE));
    EXPECT_EQ(kit.Effects().size(), effects) << "no sound";
    EXPECT_EQ(TimeScale(), 0.0f);

    // Two rounds show that the count adds up and that a revived cell can die and be revived again.
    // Die() runs only after the first, so the test ends with the cell alive.
    for (int revival = 1; revival <= 2; ++revival) {
        kit.Click("Canvas/GameoverWindow/RevivalButton");
        EXPECT_FALSE(kit.Shown(GAMEOVER));
        EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
        EXPECT_EQ(kit.Manager().RevivalNum, revival);
        EXPECT_EQ(TimeScale(), 1.0f);
        EXPECT_FALSE(kit.Player().GetComponent<engine::Animator>()->GetBool("IsDead"));
        EXPECT_EQ(kit.Effects().back(), "button_click_01");
        // The y scale is (health x 0.0015 + 0.85) x 0.55, and at health 100 the bracket is exactly
        // 1.
        EXPECT_FLOAT_EQ(kit.Player().LocalScale().y, 0.55f) << "full size again";
        if (revival == 1) Die();
    }
}

TEST_F(Windows, PausingDuringTheDeathWaitFreezesIt) {
    PlayerObserver::HealthChanged(-1000.0f);
    // The flag marks the start of the death wait. Counting frames from the health change instead
    // would include any time the cell needs to come to rest.
    ASSERT_TRUE(kit.Rt().RunUntil([&] { return PlayerController::IsAnimatingDead; }, 600));
    kit.Frames(60);  // 1 s of the 1.75 s
    kit.Manager().GamePause();
    // 200 frames are 3.33 s, longer than the whole wait, so a wait that ignored the pause would
    // have opened the window by now.
    kit.Frames(200);
    EXPECT_FALSE(kit.Shown(GAMEOVER));
    // GamePause toggles, so this second call resumes the game.
    kit.Manager().GamePause();
    // 60 frames before the pause and 40 after it make 100, or 1.67 s of the 1.75 s.
    kit.Frames(40);
    EXPECT_FALSE(kit.Shown(GAMEOVER)) << "0.67 s after the pause: not yet";
    // Now 110 frames, or 1.83 s, have run outside the pause, which is past the 1.75 s.
    kit.Frames(10);
    EXPECT_TRUE(kit.Shown(GAMEOVER));
}

TEST_F(Windows, LeavingTheWindowPausesRunningPlayAndComingBackLeavesItPaused) {
    // A dynamic_cast to a reference throws if the device is of another type, so the test fails
    // here and never goes on with a null pointer.
    auto& audio = dynamic_cast<engine::NullAudioDevice&>(engine::AudioSystem::Of(kit.Rt())->Device());
    kit.Frames(30);
    const size_t sounds = kit.Effects().size();
    // Read before the frame that leaves the window. The exact comparison further down thus also
    // covers that first background frame.
    const double heard = audio.Now();
    kit.Rt().NextInput().InBackground = true;
    kit.Frames(1);
    EXPECT_TRUE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 0.0f);
    EXPECT_EQ(kit.Effects().size(), sounds) << "no click: the player pressed nothing";
    EXPECT_TRUE(audio.IsPaused()) << "the music holds";
    const float time = GameManager::time;
    const engine::Vec2 at = kit.Player().Position();
    kit.Frames(120);
    EXPECT_EQ(GameManager::time, time) << "the timer stands";
    EXPECT_EQ(kit.Player().Position(), at);
    EXPECT_EQ(audio.Now(), heard) << "the sound clock stands from the frame it left";

    kit.Rt().NextInput().InBackground = false;
    kit.Frames(60);
    EXPECT_TRUE(kit.Shown(PAUSE)) << "back in front, the game waits for the player";
    EXPECT_EQ(TimeScale(), 0.0f);
    EXPECT_EQ(GameManager::time, time);
    // The sound's pause follows the window's focus and the game's pause follows the player, so the
    // two end at different moments.
    EXPECT_FALSE(audio.IsPaused()) << "the music goes on behind the pause window";

    // Leaving again while paused leaves the pause window open (nothing toggles).
    kit.Rt().NextInput().InBackground = true;
    kit.Frames(2);
    kit.Rt().NextInput().InBackground = false;
    kit.Frames(2);
    EXPECT_TRUE(kit.Shown(PAUSE));

    kit.Click("Canvas/PauseWindow/Buttons/ResumeButton");
    EXPECT_FALSE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 1.0f);
    kit.Frames(60);
    EXPECT_GT(GameManager::time, time) << "the player resumed";
}

TEST_F(Windows, LeavingTheWindowLeavesTheGameOverWindowAsItWas) {
    Die();
    const size_t sounds = kit.Effects().size();
    kit.Rt().NextInput().InBackground = true;
    kit.Frames(5);
    kit.Rt().NextInput().InBackground = false;
    kit.Frames(5);
    EXPECT_TRUE(kit.Shown(GAMEOVER));
    EXPECT_FALSE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 0.0f);
    EXPECT_EQ(kit.Effects().size(), sounds);
    kit.Click("Canvas/GameoverWindow/RevivalButton");
    EXPECT_EQ(TimeScale(), 1.0f) << "revival still works";
}

TEST_F(Windows, SaveConfirmationYesAndNoWithoutAnAccountKeepsTheLabel) {
    // The game scene's own account client removed: no account at all.
    kit.Rt().Destroy(kit.Object("PlayfabManager"));
    // Gives the destruction a frame to take effect before the instance is checked.
    kit.Frames(1);
    ASSERT_EQ(PlayfabManager::Instance(), nullptr);
    Die();
    kit.Click("Canvas/GameoverWindow/SaveStagePanel/SaveButton");
    EXPECT_TRUE(kit.Shown(SAVE_CONFIRM));
    kit.Click("Canvas/SaveConfirmWindow/Buttons/NoButton");
    EXPECT_FALSE(kit.Shown(SAVE_CONFIRM));
    kit.Click("Canvas/GameoverWindow/SaveStagePanel/SaveButton");
    kit.Click("Canvas/SaveConfirmWindow/Buttons/YesButton");
    EXPECT_FALSE(kit.Shown(SAVE_CONFIRM));
    EXPECT_EQ(kit.Effects().back(), "button_click_01");
    EXPECT_TRUE(kit.Shown(GAMEOVER));
    // Nothing could be saved: the label does not claim it was.
    EXPECT_EQ(kit.TextOf(SAVE_LABEL), "저장된 스테이지 : Stage1");
    // The failed save leaves its trace in the error log, while the game-over window stays open.
    EXPECT_FALSE(kit.ErrorLog.empty());
}

TEST_F(Windows, SavingStoresTheCurrentMapOnTheAccountAndTheLabelFollowsAtOnce) {
    PlayfabManager& account = *PlayfabManager::Instance();
    // Without this wrapper a fatal failure inside SignIn would end only SignIn, and the test would
    // go on without an account.
    ASSERT_NO_FATAL_FAILURE(SignIn("game-window-test"));
    GameManager::MapNum = 7;
    Die();
    // With an account signed in, the label takes its stage from the account's level, not from the
    // current map 7.
    EXPECT_EQ(kit.TextOf(SAVE_LABEL), "저장된 스테이지 : Stage" + std::to_string(account.Level()));
    kit.Click("Canvas/GameoverWindow/SaveStagePanel/SaveButton");
    kit.Click("Canvas/SaveConfirmWindow/Buttons/YesButton");
    // No frames are pumped between the click and this check, so the label cannot be relying on a
    // wait for the server. The stored level is awaited only afterwards.
    EXPECT_EQ(kit.TextOf(SAVE_LABEL), "저장된 스테이지 : Stage7") << "at once, before the reply";
    EXPECT_TRUE(Pump([&] { return account.Level() == 7; })) << "the account keeps stage 7";
}

TEST_F(Windows, AContinuedRunRestartsOnTheStageJustSavedAndANewGameOnMapOne) {
    // Map 3 is the fixture map under another name.
    kit.ServeFixtureMapAs(3);
    PlayfabManager& account = *PlayfabManager::Instance();
    ASSERT_NO_FATAL_FAILURE(SignIn("game-restart-test"));

    // Both rounds save stage 3, so only the flag can explain why the continued run restarts on map
    // 3 and the new game on map 1.
    for (const bool newGame : {false, true}) {
        MenuScene::IsNewGameStart = newGame;
        GameManager::MapNum = 3;  // as if the map lines had led here
        Die();
        kit.Click("Canvas/GameoverWindow/SaveStagePanel/SaveButton");
        kit.Click("Canvas/SaveConfirmWindow/Buttons/YesButton");
        ASSERT_TRUE(Pump([&] { return account.Level() == 3; }));
        kit.Click("Canvas/GameoverWindow/RestartButton");
        kit.Click("Canvas/ConfirmWindow/Buttons/ConfirmButton");
        kit.Frames(1);
        const int expected = newGame ? 1 : 3;
        EXPECT_EQ(GameManager::MapNum, expected) << (newGame ? "new game" : "continued");
        // Checks the map object in the scene as well, since the number alone would not show which
        // map was loaded.
        EXPECT_NE(kit.Rt().FindPath("Map_" + std::to_string(expected) + "_(Clone)"), nullptr);
        EXPECT_EQ(TimeScale(), 1.0f);
        EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
        // The next round begins with Die(), so the cell of the reloaded scene is brought to rest
        // first.
        ASSERT_TRUE(kit.SettlePlayer());
    }
    // The flag is static and outlives this test, so it is emptied for the tests that follow.
    MenuScene::IsNewGameStart.reset();
}

TEST_F(Windows, EscapeOpensThePauseWindowOncePerPressAndClosesItAgain) {
    // A key held for many frames (a player's tap lasts 8 to 11) acts once.
    kit.HoldKey(engine::Key::Escape, 40);
    EXPECT_TRUE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 0.0f);
    EXPECT_EQ(std::count(kit.Effects().begin(), kit.Effects().end(), "button_click_01"), 1);
    // A frame without the key separates the two presses, so the second hold counts as a new one.
    kit.Frames(1);
    kit.HoldKey(engine::Key::Escape, 9);
    EXPECT_FALSE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 1.0f);
}

TEST_F(Windows, EscapeClosesTheTopmostWindowFirst) {
    kit.HoldKey(engine::Key::Escape);
    kit.Click("Canvas/PauseWindow/Buttons/RestartButton");
    ASSERT_TRUE(kit.Shown(CONFIRM));
    kit.Frames(1);
    kit.HoldKey(engine::Key::Escape);
    EXPECT_FALSE(kit.Shown(CONFIRM)) << "the confirmation goes first";
    EXPECT_TRUE(kit.Shown(PAUSE));
    kit.Frames(1);
    kit.HoldKey(engine::Key::Escape);
    EXPECT_FALSE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 1.0f);
}

TEST_F(Windows, EscapeOverTheGameOverWindowAndItsSaveConfirmation) {
    Die();
    kit.Click("Canvas/GameoverWindow/SaveStagePanel/SaveButton");
    ASSERT_TRUE(kit.Shown(SAVE_CONFIRM));
    kit.HoldKey(engine::Key::Escape);
    EXPECT_FALSE(kit.Shown(SAVE_CONFIRM));
    kit.Frames(1);
    // With the confirmation gone, the game-over window is on top, and this press must neither
    // close it nor open the pause window.
    kit.HoldKey(engine::Key::Escape);
    EXPECT_TRUE(kit.Shown(GAMEOVER)) << "nothing closes the game-over window but its buttons";
    EXPECT_FALSE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 0.0f);
}

TEST_F(Windows, WithoutDeveloperModeTheDeveloperKeysDoNothing) {
    ASSERT_FALSE(GameManager::DeveloperKeys);
    const engine::Vec2 at = kit.Player().Position();
    // Health 70 makes a restart visible, because R would bring it back to 100.
    PlayerObserver::HealthChanged(-30.0f);
    for (engine::Key key : {engine::Key::P, engine::Key::R, engine::Key::C, engine::Key::O}) kit.HoldKey(key, 10);
    kit.Frames(2);
    EXPECT_FALSE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 1.0f);
    EXPECT_NEAR(kit.Player().Position().x, at.x, 0.01f);
    EXPECT_NEAR(GameManager::Health, 70.0f, 1e-4f) << "no restart";
    EXPECT_EQ(GameManager::IsOpenChestList, std::vector<bool>(11, false));
}

TEST_F(Windows, InDeveloperModeHoldingPForThreeFramesLeavesTheGamePaused) {
    GameManager::DeveloperKeys = true;
    // The developer key acts on each frame it is held, unlike Escape. Three frames pause, resume
    // and pause again, so an odd number leaves the game paused.
    kit.HoldKey(engine::Key::P, 3);
    EXPECT_TRUE(kit.Shown(PAUSE));
    EXPECT_EQ(TimeScale(), 0.0f);
    const auto& fx = kit.Effects();
    // Stepping back three from the end needs at least three entries, so the size is asserted
    // first.
    ASSERT_GE(fx.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(fx.end() - 3, fx.end()),
              (std::vector<std::string>{"button_click_01", "button_click_02", "button_click_01"}));
    // A fourth frame makes the number of toggles even, and the window closes.
    kit.HoldKey(engine::Key::P, 1);
    EXPECT_FALSE(kit.Shown(PAUSE));
}

TEST_F(Windows, InDeveloperModeTheKeysMoveThePlayerOpenTheChestsAndRestart) {
    GameManager::DeveloperKeys = true;
    kit.HoldKey(engine::Key::C);
    EXPECT_EQ(kit.Player().Position(), (engine::Vec2{30.0f, 0.0f}));
    kit.HoldKey(engine::Key::O);
    EXPECT_EQ(GameManager::IsOpenChestList, std::vector<bool>(11, true));
    // Lowers the health and leaves the chests open, so that both checks after R can only pass if
    // the run really started anew.
    PlayerObserver::HealthChanged(-30.0f);
    kit.HoldKey(engine::Key::R);
    kit.Frames(1);
    EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
    EXPECT_EQ(GameManager::IsOpenChestList, std::vector<bool>(11, false)) << "a new run";
}

}  // namespace
}  // namespace slingcell::test
