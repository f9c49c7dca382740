// The idle menu drawn frame after frame makes no heap allocation: its labels are laid
// out and their textures made once, not on every draw. The real menu scene, signed in
// on the local server, drawn by the desktop renderer into an off-screen target, with
// operator new counted in this program (tests/kit/AllocationCounter).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/desktop/SceneRenderer.h"
#include "engine/desktop/TextRenderer.h"
#include "online/PlayfabManager.h"
#include "tests/frontend/MenuKit.h"
#include "tests/kit/AllocationCounter.h"

namespace slingcell::test {
namespace {

TEST(MenuDrawing, AnIdleMenuDrawnFrameAfterFrameMakesNoHeapAllocation) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 960, 540, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    {
        MenuKit kit(/*playGames=*/true);
        kit.LoadMenu();
        engine::desktop::SceneRenderer scene(kit.Rt(), renderer);
        ASSERT_TRUE(scene.Text().Ready()) << scene.Text().Error();
        // Signed in, the saved data loaded, every label of the menu drawn once.
        ASSERT_TRUE(kit.Pump([&] {
            scene.Render();
            return kit.Account().IsLogin() && !kit.Account().IsLoading();
        }));
        for (int i = 0; i < 120; ++i) {
            kit.Rt().RunFrame();
            scene.Render();
        }
        engine::SetLogSink([](engine::LogLevel, std::string_view) {});

        CountedAllocations counted;
        for (int i = 0; i < 300; ++i) {
            kit.Rt().RunFrame();
            scene.Render();
        }
        EXPECT_EQ(counted.Stop(), 0) << "heap allocations in 300 drawn frames of the idle menu";
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace slingcell::test
