// Crossing a map's line rasterises no sprite on the drawing thread: the real game
// scene with the real maps, real physics and the desktop renderer drawing into an
// off-screen target every frame. While a map plays, the sprites of the maps its lines
// lead to are rasterised on the sprite cache's worker and uploaded a band a frame, so
// the frame that brings a map (a new season's first map too) and the frames after it
// find every sprite there. Over a run of maps the textures stay within the budget.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/desktop/SceneRenderer.h"
#include "engine/desktop/SpriteCache.h"
#include "engine/desktop/TextRenderer.h"
#include "engine/physics/Body.h"
#include "game/GameManager.h"
#include "tests/kit/HeadlessGame.h"

namespace fs = std::filesystem;

namespace slingcell::test {
namespace {

class MapSwitchDrawing : public ::testing::Test {
protected:
    void Start(int map) {
        const fs::path real = SLINGCELL_TEST_CONTENT;
        content.LinkEntries(real, "", {"scenes"});
        content.LinkEntries(real / "scenes", "scenes", {"GameScene.json"});
        content.Write("scenes/GameScene.json", WithStartMap(ReadFile(real / "scenes" / "GameScene.json"), map));
        engine::SetLogSink([](engine::LogLevel, std::string_view) {});
        runtime = MakeHeadlessGame(content.Path(), data.Path(), SLINGCELL_TEST_AUDIO);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        surface = SDL_CreateRGBSurfaceWithFormat(0, 960, 540, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(surface, nullptr);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr);
        scene = std::make_unique<engine::desktop::SceneRenderer>(*runtime, renderer);
        runtime->LoadSceneNow("GameScene");
        Settle();
    }

    void TearDown() override {
        scene.reset();
        runtime.reset();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        engine::SetLogSink({});
    }

    void Frame() {
        runtime->RunFrame();
        scene->Render();
    }
    bool Shown(const std::string& path) {
        const engine::SceneObject* o = runtime->FindPath(path);
        return o && o->ActiveInHierarchy();
    }
    engine::desktop::SpriteCache& Sprites() { return scene->Sprites(); }

    // The map's story clicked away, and every raster asked for made and uploaded.
    void Settle() {
        for (int i = 0; i < 5; ++i) Frame();
        for (int i = 0; i < 300 && Shown("Canvas/StoryWindow"); ++i) {
            runtime->NextInput().Clicks.push_back("Canvas/StoryWindow");
            Frame();
        }
        ASSERT_FALSE(Shown("Canvas/StoryWindow"));
        for (int i = 0; i < 3000 && Sprites().PendingCount() > 0; ++i) {
            SDL_Delay(2);
            Frame();
        }
        ASSERT_EQ(Sprites().PendingCount(), 0u) << "the worker finished";
    }

    // Flies the cell over the finish line (or the line back), high above the ground;
    // the number of rasters the drawing thread made from the flight to 30 frames after
    // the new map arrived.
    long Cross(bool finishLine) {
        const int before = GameManager::MapNum;
        const long rasters = Sprites().MainThreadRasters();
        engine::SceneObject& player = *runtime->FindIncludingInactive("Player");
        const float side = finishLine ? 1.0f : -1.0f;
        player.SetPosition({side * 29.0f, 14.0f});
        player.GetComponent<engine::Body>()->SetVelocity({side * 10.0f, 0.0f});
        for (int i = 0; i < 120 && GameManager::MapNum == before; ++i) Frame();
        EXPECT_EQ(GameManager::MapNum, before + (finishLine ? 1 : -1)) << "crossed from map " << before;
        for (int i = 0; i < 30; ++i) Frame();
        return Sprites().MainThreadRasters() - rasters;
    }

    ContentFolder content;
    TempFolder data{"data"};
    std::unique_ptr<engine::Runtime> runtime;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<engine::desktop::SceneRenderer> scene;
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

}  // namespace
}  // namespace slingcell::test
