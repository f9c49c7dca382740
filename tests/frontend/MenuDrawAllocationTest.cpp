// The menu drawn frame after frame makes no heap allocation, idle or under the pointer:
// its labels are laid out and their textures made once, not on every draw, and the
// interface's hit tests and a button's pressed look reuse what they hold. The real
// menu scene, signed in on the local server, drawn by the desktop renderer into an
// off-screen target, with operator new counted in this program
// (tests/kit/AllocationCounter).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/Log.h"
#include "engine/desktop/SceneRenderer.h"
#include "engine/desktop/TextRenderer.h"
#include "engine/ui/Canvas.h"
#include "online/PlayfabManager.h"
#include "tests/frontend/MenuKit.h"
#include "tests/kit/AllocationCounter.h"

namespace slingcell::test {
namespace {

constexpr const char* START_BUTTON = "Canvas/MenuScene/Buttons/StartBtn";

enum class Pointer {
    Away,          // the idle menu: nobody touches it
    OverAButton,   // the pointer wanders over the start button, not pressed
    HoldingAButton // the start button held down (its pressed look), not released
};

struct MenuCase {
    const char* Name;
    Pointer State;
};

class MenuDrawing : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuDrawing, DrawnFrameAfterFrameMakesNoHeapAllocation) {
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
        const engine::Rect button = engine::Canvas::RectOf(kit.Object(START_BUTTON));
        const engine::Vec2 centre{button.x + button.width * 0.5f, button.y + button.height * 0.5f};
        auto frame = [&](int i) {
            engine::FrameInput& in = kit.Rt().NextInput();
            const float turn = 6.2831853f * static_cast<float>(i % 90) / 90.0f;
            switch (GetParam().State) {
                case Pointer::Away: break;
                case Pointer::OverAButton:
                    in.MousePosition = {centre.x + button.width * 0.3f * std::cos(turn), centre.y + button.height * 0.3f * std::sin(turn)};
                    in.MouseDown = false;
                    break;
                case Pointer::HoldingAButton:
                    in.MousePosition = {centre.x + 4.0f * std::cos(turn), centre.y + 4.0f * std::sin(turn)};
                    in.MouseDown = true;
                    break;
            }
            kit.Rt().RunFrame();
            scene.Render();
        };
        for (int i = 0; i < 120; ++i) frame(i);
        engine::SetLogSink([](engine::LogLevel, std::string_view) {});

        CountedAllocations counted;
        for (int i = 0; i < 300; ++i) frame(i);
        EXPECT_EQ(counted.Stop(), 0) << "heap allocations in 300 drawn frames of the menu (" << GetParam().Name << ")";
        EXPECT_TRUE(kit.Shown(START_BUTTON)) << "the menu stayed";
        EXPECT_FALSE(kit.Shown("Canvas/StartMenu")) << "nothing was clicked";
        engine::SetLogSink({});
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

INSTANTIATE_TEST_SUITE_P(Pointer, MenuDrawing,
                         ::testing::Values(MenuCase{"Idle", Pointer::Away}, MenuCase{"OverAButton", Pointer::OverAButton},
                                           MenuCase{"HoldingAButton", Pointer::HoldingAButton}),
                         [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace slingcell::test
