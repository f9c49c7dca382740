#pragma once
// The game scene on one real map, run headless with real physics and drawn by the
// desktop renderer into an off-screen target (a software renderer on a 960x540
// surface), for the tests of what the game draws and what drawing costs.
//
//   DrawnGame game(36);          // the run starts on map 36; the scene is loaded
//   game.Frame();                // one frame of the game, then drawn
//   game.DismissStory();         // the map's story clicked away
//   game.AwaitRasters();         // every sprite raster asked for has arrived
//
// Nothing logged is kept. The content is the real one with the game scene's run
// starting on the map given; the data folder is a fresh temporary one.

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/Runtime.h"
#include "tests/kit/HeadlessGame.h"

struct SDL_Surface;
struct SDL_Renderer;

namespace engine::desktop {
class SceneRenderer;
class SpriteCache;
}  // namespace engine::desktop

namespace slingcell::test {

class DrawnGame {
public:
    static constexpr int WIDTH = 960;    // pixels of the off-screen target
    static constexpr int HEIGHT = 540;

    struct Options {
        bool Text = true;   // false: the renderer has no font and draws no text
        // When set, this Tiled file is the map the run starts on (a fixture in place of
        // the real map of that number).
        std::filesystem::path MapFile;
    };

    // Throws when the video subsystem, the target or the renderer cannot be made.
    explicit DrawnGame(int map);
    DrawnGame(int map, Options options);
    ~DrawnGame();
    DrawnGame(const DrawnGame&) = delete;
    DrawnGame& operator=(const DrawnGame&) = delete;

    [[nodiscard]] engine::Runtime& Rt() { return *runtime; }
    [[nodiscard]] engine::desktop::SceneRenderer& Scene() { return *scene; }
    [[nodiscard]] engine::desktop::SpriteCache& Sprites();
    // The target's pixels (RGBA32, WIDTH x HEIGHT), as the last Draw left them.
    [[nodiscard]] const SDL_Surface& Target() const { return *surface; }

    // One frame of the game, then drawn.
    void Frame();
    // Draws the game's current state without running a frame.
    void Draw();
    // The object at path exists and is active in the hierarchy.
    [[nodiscard]] bool Shown(const std::string& path);
    // Clicks the map's story window until it is gone (at most 300 frames); false when
    // it stays.
    bool DismissStory();
    // Frames (drawn, a short pause each) until the sprite cache's worker has made and
    // uploaded every raster asked for; false when it has not within about 6 seconds.
    // With frames false only draws, leaving the game's state as it is.
    bool AwaitRasters(bool frames = true);

private:
    ContentFolder content;
    TempFolder data{"data"};
    std::unique_ptr<engine::Runtime> runtime;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<engine::desktop::SceneRenderer> scene;
    bool video = false;
};

}  // namespace slingcell::test
