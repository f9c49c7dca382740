// A run started from the menu draws its map at full detail from its first frame: the
// start menu, where the player chooses between a new game (map 1) and the saved stage,
// has both maps' sprites made on the sprite cache's worker while the player chooses,
// so the game scene's first frames draw no sprite from a blurry stand-in. The real menu
// and game scenes, signed in on the local server, drawn by the desktop renderer into an
// off-screen target.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/desktop/SceneRenderer.h"
#include "engine/desktop/SpriteCache.h"
#include "game/GameManager.h"
#include "tests/frontend/MenuKit.h"

namespace slingcell::test {
namespace {

const std::string START_BUTTON = "Canvas/MenuScene/Buttons/StartBtn";
const std::string CHOICES = "Canvas/StartMenu/Buttons/";
constexpr int SAVED_STAGE = 27;   // autumn: another season's background than map 1's

struct RunStart {
    const char* Name;
    const char* Button;   // under the start menu's buttons
    int Map;              // where the run starts
};

class RunStartDrawing : public ::testing::TestWithParam<RunStart> {};

TEST_P(RunStartDrawing, TheRunsFirstFramesDrawItsMapAtFullDetail) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 960, 540, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    {
        MenuKit kit;
        kit.LoadMenu();
        kit.Provision("chooser", "고르는세포", SAVED_STAGE);
        kit.SignIn("chooser");
        engine::desktop::SceneRenderer scene(kit.Rt(), renderer, std::nullopt);
        engine::desktop::SpriteCache& sprites = scene.Sprites();
        auto frame = [&] {
            kit.Rt().RunFrame();
            scene.Render();
        };
        frame();
        kit.Click(START_BUTTON);
        scene.Render();
        // The player reads the two choices while the worker makes what was listed.
        for (int i = 0; i < 3000 && sprites.PendingCount() > 0; ++i) {
            SDL_Delay(2);
            frame();
        }
        ASSERT_EQ(sprites.PendingCount(), 0u) << "the worker finished";

        kit.Click(CHOICES + GetParam().Button);
        scene.Render();
        const long standIns = sprites.StandInDraws();
        for (int i = 0; i < 5 && kit.Rt().SceneName() != "GameScene"; ++i) frame();
        ASSERT_EQ(kit.Rt().SceneName(), "GameScene");
        EXPECT_EQ(GameManager::MapNum, GetParam().Map);
        for (int i = 0; i < 30; ++i) frame();
        EXPECT_EQ(sprites.StandInDraws() - standIns, 0) << "sprites drawn with less detail than asked for";
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

INSTANTIATE_TEST_SUITE_P(Choices, RunStartDrawing,
                         ::testing::Values(RunStart{"NewGame", "NewGameButton", 1},
                                           RunStart{"Continue", "ContinueGameButton", SAVED_STAGE}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace slingcell::test
