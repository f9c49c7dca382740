#pragma once
// The whole game headless on small fixture maps: the program's own components and
// systems (preferences in memory, null audio), the real content and game scene, with
// chosen fixture files (tests/world/fixtures/maps) standing as chosen map numbers and
// the scene's run starting on a chosen map. The story setting starts off and the scene's
// account client is left out unless asked for, so arriving on a map freezes nothing
// unless a test wants a story.
//
//   WorldKit kit({{7, "Corridor"}, {8, "Corridor"}}, /*startMap=*/7);
//   kit.LoadGame();

#include <filesystem>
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

class WorldKit {
public:
    // maps: map number -> fixture name (without .tmj); startMap: where the run begins;
    // accountClient: keep the scene's PlayfabManager (signed in to nothing, stage 1).
    WorldKit(const std::map<int, std::string>& maps, int startMap, bool accountClient = false);
    ~WorldKit();
    WorldKit(const WorldKit&) = delete;
    WorldKit& operator=(const WorldKit&) = delete;

    engine::Runtime& Rt() { return *runtime; }
    [[nodiscard]] const std::filesystem::path& ContentDir() const { return content.Path(); }
    // Loads "GameScene" and runs frames until the player rests on the ground.
    void LoadGame();

    void Frames(int count) { runtime->RunFrames(count); }
    bool RunUntil(const std::function<bool()>& condition, int maxFrames) { return runtime->RunUntil(condition, maxFrames); }
    // Runs frames for this many seconds of game time (at least one frame; it gives up
    // when the game stays frozen).
    void RunSeconds(double seconds);
    // What closing a story dialog or a chest message does to the game: time runs again.
    void Unfreeze();

    engine::SceneObject& Player();
    engine::Body& PlayerBody();
    // Moves the player (the body follows before the next step) and sets its velocity.
    void PlacePlayer(engine::Vec2 position, engine::Vec2 velocity = {});
    // The current map's instance, "Map_{MapNum}_(Clone)", or nullptr.
    [[nodiscard]] engine::SceneObject* CurrentMap() const;
    // A direct child of the current map, or nullptr.
    [[nodiscard]] engine::SceneObject* InMap(const std::string& name) const;
    [[nodiscard]] const std::vector<std::string>& Effects() { return engine::AudioSystem::Of(*runtime)->Effects(); }
    // How often an effect was played.
    [[nodiscard]] int Played(const std::string& effect);

    std::vector<std::string> ErrorLog;

private:
    ContentFolder content;
    TempFolder data{"data"};
    std::unique_ptr<engine::Runtime> runtime;
};

}  // namespace slingcell::test
