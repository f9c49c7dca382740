#pragma once
// The whole game headless, for the game, audio and frontend tests: the program's own
// component registration and systems (preferences in memory, null audio), the real
// content with the generated audio, a stand-in "MenuScene" (the menu is not built
// yet) and a small fixture map 1 (flat bottom ground, three ledges, two walls), in a
// content folder made of links to the real one.
//
// Input is injected with the mouse, which the engine turns into the first touch:
//   kit.Press({960, 500}); kit.MoveTo({960, 300}); kit.Release();

#include <filesystem>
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

namespace slingcell {
class GameManager;
class PlayerController;
}  // namespace slingcell

namespace slingcell::test {

class GameKit {
public:
    GameKit();
    ~GameKit();
    GameKit(const GameKit&) = delete;
    GameKit& operator=(const GameKit&) = delete;

    engine::Runtime& Rt() { return *runtime; }
    // Loads "GameScene" and runs frames until the player rests on the ground.
    void LoadGame();
    void LoadScene(const std::string& name);
    // The fixture map also stands as map n ("Map/Map_{n}_", its root named "Map_{n}_").
    void ServeFixtureMapAs(int n);

    // ---- input: one frame each ----
    void Press(engine::Vec2 screen);
    void MoveTo(engine::Vec2 screen);
    void Hold(int frames = 1);            // mouse held where it is
    void Release();                       // mouse up where it is
    void Click(const std::string& objectPath);
    // A press and a release (two frames) at the centre of an interface object, through
    // the interface's own hit tests as a player's tap.
    void Tap(const std::string& objectPath);
    [[nodiscard]] engine::Vec2 CentreOf(const std::string& objectPath);
    void HoldKey(engine::Key key, int frames = 1);
    void Frames(int count) { runtime->RunFrames(count); }
    // A press at from, a drag to to in one move, and a release there.
    void Fling(engine::Vec2 from, engine::Vec2 to);

    // ---- the scene ----
    engine::SceneObject& Object(const std::string& path);
    engine::SceneObject& Player();
    PlayerController& Controller();
    engine::Body& PlayerBody();
    GameManager& Manager();
    [[nodiscard]] bool Shown(const std::string& path);
    [[nodiscard]] std::string TextOf(const std::string& path);
    [[nodiscard]] engine::Vec2 SizeOf(const std::string& path);
    // Dots of the preview that are shown, by template name ("TrajectoryPt(Clone)").
    [[nodiscard]] int ShownDots(const std::string& cloneName);
    [[nodiscard]] const std::vector<std::string>& Effects() { return engine::AudioSystem::Of(*runtime)->Effects(); }
    [[nodiscard]] const std::vector<std::string>& Music() { return engine::AudioSystem::Of(*runtime)->Music(); }
    // Info lines of the engine log since the kit was made (or cleared).
    std::vector<std::string> InfoLog;
    std::vector<std::string> ErrorLog;

    // Runs frames until the player is grounded and still; false when it never is.
    bool SettlePlayer(int maxFrames = 600);

private:
    ContentFolder content;
    TempFolder data{"data"};
    std::unique_ptr<engine::Runtime> runtime;
};

}  // namespace slingcell::test
