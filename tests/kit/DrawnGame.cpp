/*
 * Builds a private content folder whose game scene starts on the chosen map, makes a headless
 * runtime over it, and draws that runtime into an SDL surface in memory. Frame advances the
 * runtime and then renders; Draw renders the same state again. DismissStory and AwaitRasters
 * repeat these under a fixed count, so a test fails rather than hangs. The renderer uses both the
 * runtime and the SDL objects, which sets the order of construction and teardown.
 */
#include "tests/kit/DrawnGame.h"

#include <SDL.h>

#include <cstdlib>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/desktop/SceneRenderer.h"
#include "engine/desktop/SpriteCache.h"

namespace fs = std::filesystem;

namespace slingcell::test {

DrawnGame::DrawnGame(int map) : DrawnGame(map, Options{}) {}

DrawnGame::DrawnGame(int map, Options options) {
    const fs::path real = SLINGCELL_TEST_CONTENT;
    if (options.MapFile.empty()) {
        content.LinkEntries(real, "", {"scenes"});
    } else {
        // For map 36 this is Map_36_.tmj. The real file of that name is left out of the links, so
        // the fixture can take its place.
        const std::string name = "Map_" + std::to_string(map) + "_.tmj";
        content.LinkEntries(real, "", {"scenes", "maps"});
        content.LinkEntries(real / "maps", "maps", {name});
        content.Link(fs::absolute(options.MapFile), fs::path("maps") / name);
    }
    // GameScene.json must not be a link here, since writing through it would change the real
    // scene.
    content.LinkEntries(real / "scenes", "scenes", {"GameScene.json"});
    content.Write("scenes/GameScene.json", WithStartMap(ReadFile(real / "scenes" / "GameScene.json"), map));
    // Nothing is kept of what is logged (the interface's trace lines).
    engine::SetLogSink([](engine::LogLevel, std::string_view) {});
    runtime = MakeHeadlessGame(content.Path(), data.Path(), SLINGCELL_TEST_AUDIO);

    // The last argument, 0, keeps a driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(std::string("SDL video: ") + SDL_GetError());
    video = true;
    surface = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) throw std::runtime_error(std::string("off-screen target: ") + SDL_GetError());
    renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) throw std::runtime_error(std::string("software renderer: ") + SDL_GetError());
    if (options.Text) {
        scene = std::make_unique<engine::desktop::SceneRenderer>(*runtime, renderer);
        if (!scene->Text().Ready()) throw std::runtime_error("no Korean font: " + scene->Text().Error());
    } else {
        scene = std::make_unique<engine::desktop::SceneRenderer>(*runtime, renderer, std::nullopt);
    }
    runtime->LoadSceneNow("GameScene");
}

DrawnGame::~DrawnGame() {
    // The scene goes first because it refers to the runtime and the renderer; the surface outlives
    // the renderer that draws into it.
    scene.reset();
    runtime.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    engine::SetLogSink({});
}

engine::desktop::SpriteCache& DrawnGame::Sprites() { return scene->Sprites(); }

void DrawnGame::Frame() {
    runtime->RunFrame();
    scene->Render();
}

void DrawnGame::Draw() { scene->Render(); }

bool DrawnGame::Shown(const std::string& path) {
    const engine::SceneObject* o = runtime->FindPath(path);
    return o && o->ActiveInHierarchy();
}

bool DrawnGame::DismissStory() {
    for (int i = 0; i < 300 && Shown("Canvas/StoryWindow"); ++i) {
        runtime->NextInput().Clicks.push_back("Canvas/StoryWindow");
        Frame();
    }
    return !Shown("Canvas/StoryWindow");
}

bool DrawnGame::AwaitRasters(bool frames) {
    // 3000 rounds of 2 ms give the 6 seconds; the time spent drawing comes on top.
    for (int i = 0; i < 3000 && Sprites().PendingCount() > 0; ++i) {
        SDL_Delay(2);
        frames ? Frame() : Draw();
    }
    return Sprites().PendingCount() == 0;
}

}  // namespace slingcell::test
