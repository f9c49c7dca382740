#pragma once
// The whole game headless for the story tests: the program's own components and
// systems (preferences in memory, null audio), the real content and game scene, with
// small fixture maps (tests/story/fixtures/maps) standing as chosen map numbers, the
// run starting on a chosen map, and a stand-in "MenuScene".
//
//   StoryKit kit({{51, "ChestRoom"}}, /*startMap=*/51);
//   kit.LoadGame();          // the arrival story of map 51 is now on screen
//   kit.CloseDialog();

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Runtime.h"
#include "tests/kit/HeadlessGame.h"
#include "engine/audio/AudioSystem.h"

namespace engine {
class Body;
class SceneObject;
}  // namespace engine

namespace slingcell::test {

struct StoryKitOptions {
    bool MenuScene = true;        // a "MenuScene" exists: a stand-in...
    bool RealMenuScene = false;   // ...or the real one
};

class StoryKit {
public:
    StoryKit(const std::map<int, std::string>& maps, int startMap, StoryKitOptions options = {});
    ~StoryKit();
    StoryKit(const StoryKit&) = delete;
    StoryKit& operator=(const StoryKit&) = delete;

    engine::Runtime& Rt() { return *runtime; }
    // Loads "GameScene" and runs two frames: the first map has arrived.
    void LoadGame();

    void Frames(int count) { runtime->RunFrames(count); }
    bool RunUntil(const std::function<bool()>& condition, int maxFrames) { return runtime->RunUntil(condition, maxFrames); }
    // Frames until this much real time has passed (at least one frame).
    void RunRealSeconds(double seconds);
    // One frame with a click on the interface object at this path.
    void Click(const std::string& path);
    // Clicks the story window until it closes; false when it never does.
    bool CloseDialog(int maxClicks = 200);
    // Mouse input, one frame each (the engine's first touch).
    void Press(engine::Vec2 screen);
    void MoveTo(engine::Vec2 screen);
    void Release();

    engine::SceneObject& Object(const std::string& path);
    [[nodiscard]] bool Shown(const std::string& path);
    [[nodiscard]] std::string TextOf(const std::string& path);
    engine::SceneObject& Player();
    engine::Body& PlayerBody();
    // Puts the player on a direct child of the current map (a chest) to touch it.
    void Touch(const std::string& mapChild);
    [[nodiscard]] int Played(const std::string& effect);
    [[nodiscard]] const std::vector<std::string>& Music() { return engine::AudioSystem::Of(*runtime)->Music(); }
    [[nodiscard]] float TimeScale() { return runtime->GetTime().TimeScale; }
    [[nodiscard]] std::string Phrase(const std::string& name);

    std::vector<std::string> ErrorLog;

private:
    ContentFolder content;
    TempFolder data{"data"};
    std::unique_ptr<engine::Runtime> runtime;
};

}  // namespace slingcell::test
