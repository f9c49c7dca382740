// Crossing a map's line rasterises no sprite on the drawing thread: the real game
// scene with the real maps, real physics and the desktop renderer drawing into an
// off-screen target every frame. While a map plays, the sprites of the maps its lines
// lead to are rasterised on the sprite cache's worker and uploaded a few tiles a frame,
// so the frame that brings a map (a new season's first map too) and the frames after it
// find every sprite there; so does the story dialog that opens there. Over a run of maps
// the textures stay within the budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/core/SceneObject.h"
#include "engine/desktop/SpriteCache.h"
#include "engine/physics/Body.h"
#include "game/GameManager.h"
#include "tests/kit/DrawnGame.h"

namespace slingcell::test {
namespace {

class MapSwitchDrawing : public ::testing::Test {
protected:
    void Start(int map) {
        game = std::make_unique<DrawnGame>(map);
        Settle();
    }

    void Frame() { game->Frame(); }
    engine::desktop::SpriteCache& Sprites() { return game->Sprites(); }

    // The map's story clicked away, and every raster asked for made and uploaded.
    void Settle() {
        for (int i = 0; i < 5; ++i) Frame();
        ASSERT_TRUE(game->DismissStory());
        ASSERT_TRUE(game->AwaitRasters()) << "the worker finished";
    }

    // Flies the cell over the finish line (or the line back), high above the ground;
    // the number of rasters the drawing thread made from the flight to 30 frames after
    // the new map arrived.
    long Cross(bool finishLine) {
        const int before = GameManager::MapNum;
        const long rasters = Sprites().MainThreadRasters();
        engine::SceneObject& player = *game->Rt().FindIncludingInactive("Player");
        const float side = finishLine ? 1.0f : -1.0f;
        player.SetPosition({side * 29.0f, 14.0f});
        player.GetComponent<engine::Body>()->SetVelocity({side * 10.0f, 0.0f});
        for (int i = 0; i < 120 && GameManager::MapNum == before; ++i) Frame();
        EXPECT_EQ(GameManager::MapNum, before + (finishLine ? 1 : -1)) << "crossed from map " << before;
        for (int i = 0; i < 30; ++i) Frame();
        return Sprites().MainThreadRasters() - rasters;
    }

    std::unique_ptr<DrawnGame> game;
};

TEST_F(MapSwitchDrawing, CrossingIntoANewSeasonAndBackRasterisesNothingOnTheDrawingThread) {
    Start(19);
    for (bool finishLine : {true, true, true, false}) {   // 20, 21 (autumn), 22, back to 21
        const int from = GameManager::MapNum;
        EXPECT_EQ(Cross(finishLine), 0) << "rasters made while crossing from map " << from;
        Settle();
    }
    EXPECT_EQ(GameManager::MapNum, 21);
}

// A season's background is the largest texture there is. On a season's last map the
// next season's is made ahead, so for that map both are held; once the new season's
// first map is drawn the old one is given up, not kept as the picture of a map behind.
// Going back over the line draws the old season from its small raster while the whole
// one is made again on the worker.
TEST_F(MapSwitchDrawing, ASeasonLeftBehindGivesUpItsBackgroundOnceTheNewOneIsDrawn) {
    constexpr const char* SPRING = "sprites/bg_spring.svg";
    constexpr const char* AUTUMN = "sprites/bg_autumn.svg";
    constexpr long long LARGE = engine::desktop::SpriteCache::LARGE_BYTES;
    Start(20);   // spring's last map
    EXPECT_GE(Sprites().TextureBytesOf(SPRING), LARGE) << "map 20's own background";
    EXPECT_GE(Sprites().TextureBytesOf(AUTUMN), LARGE) << "map 21's background, made ahead";

    EXPECT_EQ(Cross(true), 0) << "rasters made while crossing into autumn";
    EXPECT_LT(Sprites().TextureBytesOf(SPRING), LARGE) << "30 frames into map 21, spring's background is held";
    EXPECT_GE(Sprites().TextureBytesOf(AUTUMN), LARGE);
    Settle();
    EXPECT_LT(Sprites().TextureBytesOf(SPRING), LARGE) << "spring's background was made again for a map behind";

    EXPECT_EQ(Cross(false), 0) << "rasters made while crossing back into spring";
    Settle();
    EXPECT_GE(Sprites().TextureBytesOf(SPRING), LARGE) << "back on map 20, spring's background is whole again";
}

TEST_F(MapSwitchDrawing, OverARunOfSeasonsTexturesStayWithinTheBudgetAndNothingIsRasterisedAtALine) {
    Start(35);
    // Small enough that the earlier seasons' textures must go to keep within it.
    constexpr long long BUDGET = 20LL << 20;
    Sprites().SetBudget(BUDGET);
    Settle();
    long long most = 0;
    for (int map = 36; map <= 47; ++map) {   // winter from 37, the last season from 46
        EXPECT_EQ(Cross(true), 0) << "rasters made while crossing into map " << map;
        Settle();
        EXPECT_LE(Sprites().TextureBytes(), BUDGET) << "on map " << map;
        most = std::max(most, Sprites().TextureBytes());
    }
    EXPECT_GT(most, BUDGET / 2) << "the budget was what kept the textures down";
}

// The dialog's bubbles and portraits, hidden while a map plays, are made ahead like the
// maps' sprites: when the next map's story opens at the line, even after their textures
// went to keep within the budget, nothing of the dialog is rasterised on the drawing
// thread.
TEST_F(MapSwitchDrawing, AStoryOpeningAtALineFindsItsBubblesAndPortraitsReady) {
    Start(19);
    // Every texture not on the screen goes, then there is room again.
    Sprites().SetBudget(0);
    Frame();
    Sprites().SetBudget(engine::desktop::SpriteCache::TEXTURE_BUDGET_BYTES);
    for (int i = 0; i < 120; ++i) Frame();
    ASSERT_TRUE(game->AwaitRasters());
    EXPECT_EQ(Cross(true), 0) << "rasters made while the story of map 20 opened";
    EXPECT_TRUE(game->Shown("Canvas/StoryWindow/CellSpeech") || game->Shown("Canvas/StoryWindow/BoneSpeech"))
        << "map 20 tells its story";
}

// A run begins with its map's story: the dialog opens in the game scene's first frames,
// before the worker could have made anything. Its bubbles and portraits are made while
// the scene loads (its first drawn frame), so the frames that open it make none.
TEST_F(MapSwitchDrawing, TheStoryAtARunsStartFindsItsBubblesAndPortraitsMadeWithTheScene) {
    game = std::make_unique<DrawnGame>(19);
    game->Draw();   // the scene's first frame, as it loads
    const long rasters = Sprites().MainThreadRasters();
    bool opened = false;
    for (int i = 0; i < 30; ++i) {
        Frame();
        opened = opened || game->Shown("Canvas/StoryWindow/CellSpeech") || game->Shown("Canvas/StoryWindow/BoneSpeech");
    }
    ASSERT_TRUE(opened) << "map 19 tells its story";
    EXPECT_EQ(Sprites().MainThreadRasters(), rasters) << "rasters made on the drawing thread after the scene's first frame";
}

}  // namespace
}  // namespace slingcell::test
