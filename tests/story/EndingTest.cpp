// The endings: the normal-ending check at the close of a story, the credit's roll,
// fade and speed-up, and the return to the menu.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "game/GameManager.h"
#include "game/PlayerObserver.h"
#include "story/StoryManager.h"
#include "tests/story/StoryKit.h"

namespace slingcell::test {
namespace {

// Drives the game to its endings through StoryKit and measures the credit by the height of its
// text block and the alpha of its window. A normal ending comes from closing a story, or from the
// ending event, on map 51 with a lore chest shut; the true one comes from closing a chest message
// there with the chests open. Either leads to IsEndingCredit while the credit rolls, then
// IsEndedCredit, then the menu scene. These flags and the chest list are static, so they outlive a
// scene, and several tests check what a reload or the menu leaves in them.
const std::string WINDOW = "Canvas/GameEndingWindow";
const std::string BLOCK = WINDOW + "/EndingText";
constexpr double FRAME = 1.0 / 60.0;

float Alpha(StoryKit& kit) { return kit.Object(WINDOW).GetComponent<engine::Image>()->Color.a; }
// The block's y grows as the credit rises, so later minus earlier gives the distance rolled.
float BlockY(StoryKit& kit) { return kit.Object(BLOCK).Position().y; }

// A run on map 51 whose arrival story closes with a lore chest unopened.
void NormalEnding(StoryKit& kit) {
    kit.LoadGame();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(kit.CloseDialog());
    // The credit starts 1.5 seconds after the story closes, so callers get the scene at the moment
    // the flag goes up, before the roll has gone far.
    ASSERT_TRUE(kit.RunUntil([] { return StoryManager::IsEndingCredit; }, 200));
}

TEST(Endings, ClosingAStoryStartsTheNormalEndingOnlyOnTheFinalMapWithALoreChestUnopened) {
    struct Case {
        int map;
        int openChests;
        bool ends;
    };
    // With 10 open, indexes 0 to 9 are true and index 10 is still shut, which is enough to end the
    // game on map 51; with 11 it is not. The other maps must not end whatever the chests hold.
    for (const Case c : {Case{50, 10, false}, Case{12, 0, false}, Case{51, 11, false}, Case{51, 10, true}, Case{51, 0, true}}) {
        SCOPED_TRACE("map " + std::to_string(c.map) + ", open chests " + std::to_string(c.openChests));
        StoryKit kit({{c.map, "Corridor"}}, c.map);
        kit.LoadGame();
        ASSERT_TRUE(kit.Shown("Canvas/StoryWindow"));
        // Set after loading and before the dialog closes, because the close is when the chests are
        // looked at.
        for (int k = 0; k < c.openChests; ++k) GameManager::IsOpenChestList[static_cast<size_t>(k)] = true;
        ASSERT_TRUE(kit.CloseDialog());
        const double closed = kit.Rt().GetTime().GameTime;
        // The HUD is checked with no frame run in between: it has to go as soon as the story
        // closes, not when the credit begins 1.5 seconds later.
        for (const char* hud : {"Canvas/StageText", "Canvas/HealthHolder", "Canvas/PauseButton"})
            EXPECT_EQ(kit.Shown(hud), !c.ends) << hud;
        // The result is not asserted here because the cases that do not end are meant to run into
        // the limit; the flag is compared right after.
        kit.RunUntil([] { return StoryManager::IsEndingCredit; }, 200);
        EXPECT_EQ(StoryManager::IsEndingCredit, c.ends);
        if (!c.ends) continue;
        EXPECT_NEAR(kit.Rt().GetTime().GameTime - closed, 1.5, 1.5 * FRAME);
        EXPECT_FALSE(StoryManager::IsTrueEnding);
        EXPECT_EQ(kit.TextOf(BLOCK + "/EndingTitle"), kit.Phrase("NormalEndingTitle"));
        EXPECT_EQ(kit.TextOf(BLOCK + "/EndingContent"), kit.Phrase("NormalEndingContent"));
        // The window is expected one frame after the flag goes up, not in the same frame.
        kit.Frames(1);
        EXPECT_TRUE(kit.Shown(WINDOW));
    }
}

TEST(Endings, TheCreditRisesFiftyPixelsASecondSixHundredWhileHeldAndTheFadeStopsAtHalf) {
    StoryKit kit({{51, "Corridor"}}, 51);
    NormalEnding(kit);
    kit.Frames(1);
    // Fade in at factor 1: 0.2 a second up to 0.53, then it waits for the mark.
    const double start = kit.Rt().GetTime().GameTime;
    ASSERT_TRUE(kit.RunUntil([&] { return Alpha(kit) >= 0.53f; }, 400));
    // 0.53 at 0.2 a second takes 2.65 seconds.
    EXPECT_NEAR(kit.Rt().GetTime().GameTime - start, 2.65, 2 * FRAME);
    // Two more seconds at 0.2 would add 0.4 and reach about 0.93, so a fade that did not stop
    // would be plain to see. The check allows one frame's step, about 0.0033, past 0.53.
    kit.Frames(120);
    EXPECT_LT(Alpha(kit), 0.53f + 0.2f * FRAME + 1e-4f);

    float y = BlockY(kit);
    kit.Frames(60);
    EXPECT_NEAR(BlockY(kit) - y, 50.0f, 0.5f);
    y = BlockY(kit);
    // The screen is pressed afresh for each of the sixty frames, which keeps it held for one
    // second: 50 pixels times 12 gives 600.
    for (int i = 0; i < 60; ++i) kit.Press({960, 540});
    EXPECT_NEAR(BlockY(kit) - y, 600.0f, 6.0f);
    kit.Release();

    // No launch while the credit rolls.
    kit.Press({960, 540});
    // The same pull launches the player in the test that reloads the scene, so silence here is due
    // to the credit and not to a pull that is too short.
    kit.MoveTo({1160, 390});
    kit.Release();
    kit.Frames(5);
    EXPECT_EQ(kit.Played("jump_06"), 0);
}

TEST(Endings, LeavingTheWindowDuringTheCreditOpensNoPauseWindow) {
    StoryKit kit({{51, "Corridor"}}, 51);
    NormalEnding(kit);
    kit.Frames(120);
    kit.Rt().NextInput().InBackground = true;
    kit.Frames(5);
    kit.Rt().NextInput().InBackground = false;
    EXPECT_FALSE(kit.Shown("Canvas/PauseWindow")) << "the credit offers no pause";
    const float y = BlockY(kit);
    kit.Frames(60);
    EXPECT_GT(BlockY(kit), y) << "the credit rolls on";
}

TEST(Endings, AHeldScreenFadesTheWindowInTwelveTimesAsFast) {
    StoryKit kit({{51, "Corridor"}}, 51);
    NormalEnding(kit);
    // The input keeps its value from frame to frame, so setting it once holds the button until it
    // is set back.
    kit.Rt().NextInput().MouseDown = true;
    kit.Frames(1);
    const double start = kit.Rt().GetTime().GameTime;
    ASSERT_TRUE(kit.RunUntil([&] { return Alpha(kit) >= 0.53f; }, 400));
    // 2.65 / 12 is about 0.22 seconds, or 13 frames.
    EXPECT_NEAR(kit.Rt().GetTime().GameTime - start, 2.65 / 12.0, 2 * FRAME);
}

TEST(Endings, PastItsMarkTheWindowDarkensATenthASecondOnTopOfTheFadeInAndTwelveTimesThatHeld) {
    struct Case {
        const char* name;
        bool held;
        float alphaAtMark;  // < 0 leaves the alpha the fade-in reached
        float perSecond;
    };
    // The rates add up: past the mark the window gains 0.1 a second, and a window still below 0.53
    // also gains its fade-in of 0.2, which makes 0.3. Holding turns 0.1 into 1.2.
    for (const Case c : {Case{"faded in", false, -1.0f, 0.1f}, Case{"faded in, held", true, -1.0f, 1.2f},
                         Case{"still fading in", false, 0.1f, 0.3f}}) {
        SCOPED_TRACE(c.name);
        StoryKit kit({{51, "Corridor"}}, 51);
        NormalEnding(kit);
        // The mark depends on the height of the laid-out text block, so it is worked out from the
        // scene and not written as a fixed number.
        const float mark = engine::Canvas::RectOf(kit.Object(BLOCK)).height + 1100.0f;
        // Held up to just below the mark, then as the case says.
        kit.Rt().NextInput().MouseDown = true;
        // A held roll moves 10 pixels a frame, so this stops 20 to 30 pixels short and leaves at
        // least one frame below the mark to read the alpha in.
        ASSERT_TRUE(kit.RunUntil([&] { return BlockY(kit) > mark - 30.0f; }, 60 * 60));
        kit.Rt().NextInput().MouseDown = c.held;
        // Starting from 0.1, the last 20 to 30 pixels at 50 a second take 0.4 to 0.6 seconds and
        // add about 0.1. The window is then near 0.2 at the mark, still well below 0.53, so the
        // fade-in is running during the measurement.
        if (c.alphaAtMark >= 0) kit.Object(WINDOW).GetComponent<engine::Image>()->Color.a = c.alphaAtMark;
        const float approaching = Alpha(kit);
        float beforeMark = approaching;
        ASSERT_TRUE(kit.RunUntil([&] {
            if (BlockY(kit) > mark) return true;
            // Keeps the alpha of the last frame at or below the mark; the frame that crosses it
            // may already have darkened.
            beforeMark = Alpha(kit);
            return false;
        }, 60 * 60));
        if (c.alphaAtMark < 0) {
            EXPECT_GE(approaching, 0.53f);
            EXPECT_EQ(beforeMark, approaching) << "no darkening before the mark";
        }
        const float a0 = Alpha(kit);
        const double t0 = kit.Rt().GetTime().GameTime;
        // Ten frames at the fastest rate add 0.2, so a window near 0.53 stays below 1 and the
        // credit cannot finish during the measurement.
        kit.Frames(10);
        const double seconds = kit.Rt().GetTime().GameTime - t0;
        EXPECT_NEAR((Alpha(kit) - a0) / seconds, c.perSecond, 0.01);
        EXPECT_FALSE(StoryManager::IsEndedCredit);
    }
}

TEST(Endings, TheEndingEventStartsTheNormalEndingOnTheFinalMapWithALoreChestClosed) {
    for (const int map : {51, 50, 12}) {
        SCOPED_TRACE("map " + std::to_string(map));
        StoryKit kit({{map, "Corridor"}}, map);
        kit.LoadGame();
        GameManager::IsOpenChestList.assign(GameManager::CHEST_COUNT, true);
        ASSERT_TRUE(kit.CloseDialog());
        // Two seconds are longer than the 1.5 second delay, so an ending wrongly started by
        // closing the story would have shown by now. What follows can then only come from the
        // event.
        kit.Frames(120);
        ASSERT_FALSE(StoryManager::IsEndingCredit);
        // One shut chest is enough, and it is shut only after the story has closed, so the close
        // itself had nothing to act on.
        GameManager::IsOpenChestList[4] = false;
        PlayerObserver::GameEndingShowed();
        const bool ends = map == 51;
        EXPECT_EQ(kit.Shown("Canvas/PauseButton"), !ends);
        // On the other maps the wait has to run out and return false.
        EXPECT_EQ(kit.RunUntil([] { return StoryManager::IsEndingCredit; }, 200), ends);
    }
}

TEST(Endings, LeavingTheSceneWhileTheCreditRollsLeavesTheNextRunPlayable) {
    StoryKit kit({{51, "Corridor"}}, 51);
    NormalEnding(kit);
    kit.Frames(30);
    // Restart or home from the pause window reloads a scene in the middle of the roll.
    kit.Rt().LoadScene("GameScene");
    kit.Frames(1);
    EXPECT_FALSE(StoryManager::IsEndingCredit) << "a credit left behind no longer rolls";
    EXPECT_FALSE(StoryManager::IsEndedCredit) << "nor did it finish";
    ASSERT_TRUE(kit.CloseDialog());
    // Kept short on purpose: this run is on the final map with chests shut again, so its own
    // ending may start 1.5 seconds after the close and would block the launch. Half a second and
    // the pull stay inside that time.
    kit.Frames(30);
    kit.Press({960, 540});
    kit.MoveTo({1160, 390});
    kit.Release();
    kit.Frames(2);
    EXPECT_EQ(kit.Played("jump_06"), 1) << "the new run takes input";
}

TEST(Endings, ATrueEndingLeftBeforeItsCreditEndsLeavesNoTrueTitleForTheNextCredit) {
    StoryKit kit({{51, "ChestRoom"}}, 51, {.RealMenuScene = true});
    kit.LoadGame();
    // With every chest open the close starts no normal ending, which leaves the way free for the
    // final chest.
    GameManager::IsOpenChestList.assign(GameManager::CHEST_COUNT, true);
    ASSERT_TRUE(kit.CloseDialog());
    kit.Frames(30);
    kit.Touch("FinalChest");
    ASSERT_TRUE(kit.RunUntil([&] { return kit.Shown("Canvas/MessageWindow"); }, 200));
    kit.Click("Canvas/MessageWindow/QuitButton");
    // The flag goes up with the click that closes the message, before any credit rolls, so a scene
    // left in between could carry it into the next run.
    ASSERT_TRUE(StoryManager::IsTrueEnding);
    kit.Frames(30);
    // Restart from the pause window in the middle of the true ending.
    kit.Rt().LoadScene("GameScene");
    kit.Frames(1);
    EXPECT_FALSE(StoryManager::IsTrueEnding) << "that true ending never finished";

    // The next run ends normally; the menu after its credit shows the normal title.
    GameManager::IsOpenChestList.assign(GameManager::CHEST_COUNT, false);
    ASSERT_TRUE(kit.CloseDialog());
    kit.Rt().NextInput().MouseDown = true;
    ASSERT_TRUE(kit.RunUntil([&] { return kit.Rt().SceneName() == "MenuScene"; }, 60 * 60));
    kit.Rt().NextInput().MouseDown = false;
    kit.Frames(2);
    EXPECT_TRUE(kit.Shown("Canvas/MenuScene/Title"));
    EXPECT_FALSE(kit.Shown("Canvas/MenuScene/TrueTitle"));
}

TEST(Endings, TheMenuLoadsThreeSecondsAfterTheWindowTurnsOpaquePastTheMark) {
    StoryKit kit({{51, "Corridor"}}, 51);
    NormalEnding(kit);
    const float height = engine::Canvas::RectOf(kit.Object(BLOCK)).height;
    kit.Rt().NextInput().MouseDown = true;  // held: twelve times as fast
    ASSERT_TRUE(kit.RunUntil([] { return StoryManager::IsEndedCredit; }, 60 * 60));
    EXPECT_GT(BlockY(kit), height + 1100.0f);
    EXPECT_GE(Alpha(kit), 1.0f);
    EXPECT_FALSE(StoryManager::IsEndingCredit);
    // The button stays held through the wait, yet three full seconds are expected: holding speeds
    // up the roll and the fades but not this delay.
    const double opaque = kit.Rt().GetTime().GameTime;
    ASSERT_TRUE(kit.RunUntil([&] { return kit.Rt().SceneName() == "MenuScene"; }, 400));
    EXPECT_NEAR(kit.Rt().GetTime().GameTime - opaque, 3.0, 2 * FRAME);
    EXPECT_TRUE(StoryManager::IsEndedCredit);
    EXPECT_FALSE(StoryManager::IsEndingCredit);
    EXPECT_EQ(kit.TimeScale(), 1.0f);
}

TEST(Endings, TheFinishedCreditStaysStillUntilTheMenuAndStaysWithAnErrorWhenThereIsNoMenu) {
    StoryKit kit({{51, "Corridor"}}, 51, {.MenuScene = false});
    NormalEnding(kit);
    kit.Rt().NextInput().MouseDown = true;
    ASSERT_TRUE(kit.RunUntil([] { return StoryManager::IsEndedCredit; }, 60 * 60));
    const float y = BlockY(kit);
    const float alpha = Alpha(kit);
    // Four seconds go past the three-second delay, so the failed load has happened by the time of
    // the checks.
    kit.Frames(240);
    EXPECT_EQ(BlockY(kit), y) << "the roll has stopped";
    EXPECT_EQ(Alpha(kit), alpha);
    EXPECT_EQ(kit.Rt().SceneName(), "GameScene");
    // Has to be an ASSERT, since back() on an empty log is undefined.
    ASSERT_FALSE(kit.ErrorLog.empty());
    EXPECT_NE(kit.ErrorLog.back().find("MenuScene"), std::string::npos);
}

TEST(Endings, TwoMessagesOnTheFinalMapRunTheTrueEndingTwiceOnOneClickButTheCreditRollsOnce) {
    StoryKit kit({{51, "Corridor"}}, 51);
    kit.LoadGame();
    GameManager::IsOpenChestList.assign(GameManager::CHEST_COUNT, true);
    ASSERT_TRUE(kit.CloseDialog());
    PlayerObserver::ChestOpened("첫 번째");
    // The second message replaces the text of the first, but both leave a listener on the quit
    // button, so one click runs the true ending twice.
    PlayerObserver::ChestOpened("두 번째");
    EXPECT_EQ(kit.TextOf("Canvas/MessageWindow/Content"), "두 번째");
    const size_t music = kit.Music().size();
    kit.Click("Canvas/MessageWindow/QuitButton");
    EXPECT_EQ(kit.Music().size() - music, 2u) << "the true-ending music was started by each listener";
    ASSERT_TRUE(kit.RunUntil([] { return StoryManager::IsEndingCredit; }, 200));
    kit.Frames(1);
    const float y = BlockY(kit);
    kit.Frames(60);
    // Two rolls at once would move the block 100 pixels in this second.
    EXPECT_NEAR(BlockY(kit) - y, 50.0f, 0.5f) << "one roll, not two";
    kit.Rt().NextInput().MouseDown = true;
    ASSERT_TRUE(kit.RunUntil([&] { return kit.Rt().SceneName() == "MenuScene"; }, 60 * 60));
    // Both flags are still up when the menu scene loads, as the real menu needs them to choose its
    // title and music.
    EXPECT_TRUE(StoryManager::IsTrueEnding);
    EXPECT_TRUE(StoryManager::IsEndedCredit);
}

TEST(Endings, TheMenuAfterACreditLeavesTheEndingMusicAndShowsTheTrueTitleAfterTheTrueEndingOnly) {
    for (const bool trueEnding : {false, true}) {
        SCOPED_TRACE(trueEnding ? "true ending" : "normal ending");
        StoryKit kit({{51, "ChestRoom"}}, 51, {.RealMenuScene = true});
        kit.LoadGame();
        // Opened only for the true ending; otherwise the chests stay shut and closing the story
        // starts the normal one by itself.
        if (trueEnding) GameManager::IsOpenChestList.assign(GameManager::CHEST_COUNT, true);
        ASSERT_TRUE(kit.CloseDialog());
        if (trueEnding) {
            kit.Frames(30);
            kit.Touch("FinalChest");
            ASSERT_TRUE(kit.RunUntil([&] { return kit.Shown("Canvas/MessageWindow"); }, 200));
            kit.Click("Canvas/MessageWindow/QuitButton");
        }
        kit.Rt().NextInput().MouseDown = true;
        ASSERT_TRUE(kit.RunUntil([&] { return kit.Rt().SceneName() == "MenuScene"; }, 60 * 60));
        kit.Rt().NextInput().MouseDown = false;
        // Counted once the menu scene is up, so the ending's own music is left out and a track
        // started by the menu in the next ten frames would show.
        const size_t music = kit.Music().size();
        kit.Frames(10);
        EXPECT_EQ(kit.Music().size(), music) << "no menu music after a credit";
        EXPECT_EQ(kit.Shown("Canvas/MenuScene/TrueTitle"), trueEnding);
        EXPECT_EQ(kit.Shown("Canvas/MenuScene/Title"), !trueEnding);
        // The menu takes the flag down after using it, so a later visit does not show the true
        // title again.
        EXPECT_FALSE(StoryManager::IsTrueEnding) << "shown once";
    }
}

}  // namespace
}  // namespace slingcell::test
