// The chest message window: the chest's text over a frozen game, the aim in progress
// dropped; on the final map the game runs on, the player turns white and cannot launch,
// and closing the message starts the true ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/core/Input.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/render/Animator.h"
#include "engine/render/Camera.h"
#include "engine/render/FollowCamera.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "story/StoryManager.h"
#include "tests/story/StoryKit.h"

namespace slingcell::test {
namespace {

const std::string MESSAGE = "Canvas/MessageWindow";
const std::string QUIT = MESSAGE + "/QuitButton";

// Drops `index` leading lines and cuts at the next newline, so index 3 of "a\nb\nc\nd" gives "d".
// Past the last line, find returns npos and npos + 1 wraps to 0, which keeps the text whole: a too
// large index yields the last line, not an empty one.
std::string ChestLine(StoryKit& kit, int index) {
    std::string all = kit.Phrase("Chest");
    for (int k = 0; k < index; ++k) all = all.substr(all.find('\n') + 1);
    return all.substr(0, all.find('\n'));
}

// A run on `map` (the chest room) with the arrival story closed.
void Arrive(StoryKit& kit) {
    kit.LoadGame();
    // An ASSERT in a helper ends the helper and not the test that called it, so a failure here is
    // recorded and the test body still goes on.
    ASSERT_TRUE(kit.CloseDialog());
    kit.Frames(30);
}

void OpenChest(StoryKit& kit, const std::string& chest) {
    kit.Touch(chest);
    // Touch has already run three frames on the chest; the window may take up to 200 more before
    // this counts as a failure.
    ASSERT_TRUE(kit.RunUntil([&] { return kit.Shown(MESSAGE); }, 200)) << "the message never opened";
}

TEST(MessageWindow, AChestOnMapTwelveFreezesTheGameUnderItsTextUntilQuitButton) {
    StoryKit kit({{12, "ChestRoom"}}, 12);
    Arrive(kit);
    OpenChest(kit, "Chest");
    EXPECT_EQ(kit.TextOf(MESSAGE + "/Content"), ChestLine(kit, 3));
    EXPECT_EQ(kit.Played("booksori"), 1);
    EXPECT_EQ(kit.TimeScale(), 0.0f);

    // Taken once the time scale is 0, so both values must come back exactly equal after 60 frames;
    // no tolerance is wanted.
    const engine::Vec2 at = kit.Player().Position();
    const double gameTime = kit.Rt().GetTime().GameTime;
    kit.Rt().NextInput().KeysHeld.push_back(engine::Key::P);
    kit.Frames(60);
    EXPECT_FALSE(kit.Shown("Canvas/PauseWindow")) << "no pause over the message";
    EXPECT_EQ(kit.Player().Position(), at);
    EXPECT_EQ(kit.Rt().GetTime().GameTime, gameTime);

    kit.Click(QUIT);
    EXPECT_FALSE(kit.Shown(MESSAGE));
    EXPECT_EQ(kit.Played("button_click_02"), 1);
    EXPECT_EQ(kit.TimeScale(), 1.0f);
    // Gives an ending the time to start, so the two flags below show that closing the message on
    // an ordinary map leads to none.
    kit.Frames(30);
    EXPECT_FALSE(StoryManager::IsTrueEnding);
    EXPECT_FALSE(StoryManager::IsEndingCredit);
    EXPECT_TRUE(kit.Shown("Canvas/PauseButton"));
}

TEST(MessageWindow, TheMessageDropsTheDragInProgressSoTheReleaseLaunchesNothing) {
    StoryKit kit({{12, "ChestRoom"}}, 12);
    Arrive(kit);
    // The order matters: the player is put on the chest first and the drag starts in the few
    // frames before the window opens. The ASSERT on IsTouchDown proves that the aim really was in
    // progress.
    kit.Touch("Chest");
    kit.Press({960, 540});
    kit.MoveTo({1160, 400});
    auto& controller = *kit.Player().GetComponent<PlayerController>();
    ASSERT_TRUE(controller.IsTouchDown()) << "aiming when the chest opens";
    // MoveTo rather than Frames, because it keeps the button down in each frame while waiting; a
    // release here would launch before the message could drop the aim.
    for (int i = 0; i < 200 && !kit.Shown(MESSAGE); ++i) kit.MoveTo({1160, 400});
    ASSERT_TRUE(kit.Shown(MESSAGE));
    EXPECT_FALSE(controller.IsTouchDown());
    kit.Click(QUIT);
    // The button is still held after the window has closed. If the old drag could resume, it would
    // do so in these ten frames and the Release would launch the player.
    for (int i = 0; i < 10; ++i) kit.MoveTo({1160, 400});
    kit.Release();
    kit.Frames(10);
    // A launch would show twice, as its sound and as speed; the small allowance leaves room for
    // the body settling.
    EXPECT_EQ(kit.Played("jump_06"), 0);
    EXPECT_LT(kit.PlayerBody().Velocity().Length(), 0.5f);
}

TEST(MessageWindow, OnTheFinalMapTheGameRunsOnThePlayerTurnsWhiteAndQuitButtonStartsTheTrueEnding) {
    StoryKit kit({{51, "ChestRoom"}}, 51);
    kit.LoadGame();
    // Must come before CloseDialog, since the test is about closing the arrival story with every
    // chest already marked open. The 90 frames that follow give the credits a chance to start
    // wrongly.
    GameManager::IsOpenChestList.assign(GameManager::CHEST_COUNT, true);
    ASSERT_TRUE(kit.CloseDialog());
    kit.Frames(90);
    ASSERT_FALSE(StoryManager::IsEndingCredit) << "all chests open: the story closes into nothing";
    ASSERT_TRUE(kit.Shown("Canvas/StageText"));

    OpenChest(kit, "FinalChest");
    EXPECT_EQ(kit.TimeScale(), 1.0f);
    EXPECT_TRUE(kit.Player().GetComponent<engine::Animator>()->GetBool("IsWhite"));
    EXPECT_EQ(kit.Player().Layer(), kit.Rt().Project().LayerIndex("PlayerInvincible"));
    // The opposite of the map 12 test: there game time must stand still, here it must grow.
    const double before = kit.Rt().GetTime().GameTime;
    kit.Frames(30);
    EXPECT_GT(kit.Rt().GetTime().GameTime, before) << "the game runs under the message";
    // No launch: the press is over the message window or the player is on the wrong layer.
    for (engine::Vec2 from : {engine::Vec2{960, 540}, engine::Vec2{100, 100}}) {
        // One drag starts mid-screen and one near a corner, each moving by 200 and -150: {960,
        // 540} ends at {1160, 390}, {100, 100} at {300, -50}.
        kit.Press(from);
        kit.MoveTo({from.x + 200, from.y - 150});
        kit.Release();
    }
    kit.Frames(10);
    EXPECT_EQ(kit.Played("jump_06"), 0);
    // Checked just before the click, so that the flag found set afterwards can be put down to
    // QuitButton.
    EXPECT_FALSE(StoryManager::IsTrueEnding);

    kit.Click(QUIT);
    EXPECT_FALSE(kit.Shown(MESSAGE));
    EXPECT_TRUE(StoryManager::IsTrueEnding);
    EXPECT_EQ(kit.Object("CM vcam").GetComponent<engine::FollowCamera>()->OrthographicSize, 3.5f);
    ASSERT_FALSE(kit.Music().empty());
    EXPECT_EQ(kit.Music().back(), "ending_true");
    EXPECT_EQ(kit.TextOf("Canvas/GameEndingWindow/EndingText/EndingTitle"), "True Ending");
    EXPECT_EQ(kit.TextOf("Canvas/GameEndingWindow/EndingText/EndingContent"), "<잔혹하게 다가온 새하얀 진실>");
    for (const char* hud : {"Canvas/StageText", "Canvas/HealthHolder", "Canvas/PauseButton"}) EXPECT_FALSE(kit.Shown(hud)) << hud;
    const double ended = kit.Rt().GetTime().GameTime;
    ASSERT_TRUE(kit.RunUntil([] { return StoryManager::IsEndingCredit; }, 200));
    // The credits are due 1.5 s of game time after the click. The tolerance of 1.5 / 60 = 0.025 s
    // is one and a half frames at 60 per second, as the condition is seen at frame ends.
    EXPECT_NEAR(kit.Rt().GetTime().GameTime - ended, 1.5, 1.5 / 60.0);
    // The view while aiming left the story's close-up alone all along.
    EXPECT_EQ(kit.Object("CM vcam").GetComponent<engine::FollowCamera>()->OrthographicSize, 3.5f);
    EXPECT_EQ(kit.Object("Main Camera").GetComponent<engine::Camera>()->OrthographicSize, 3.5f);
    EXPECT_FALSE(StoryManager::IsEndedCredit);
}

}  // namespace
}  // namespace slingcell::test
