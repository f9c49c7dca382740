/*
 * Sets up a content folder that mixes links to the real content with fixture maps and an edited
 * copy of the game scene, then starts a headless game on it. The constructor loads no scene, so
 * LoadGame comes before the calls that need the player or a map. The current map number and the
 * time scale go through GameManager, not through fields of the kit.
 */
#include "tests/world/WorldKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "frontend/SettingManager.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"

namespace fs = std::filesystem;

namespace slingcell::test {


WorldKit::WorldKit(const std::map<int, std::string>& maps, int startMap, bool accountClient) {
    const fs::path real = SLINGCELL_TEST_CONTENT;
    const fs::path fixtures = SLINGCELL_WORLD_FIXTURES;
    content.LinkEntries(real, "", {"scenes", "maps"});
    // The chosen fixtures stand as the chosen map numbers; no real map is there.
    fs::create_directories(content.Path() / "maps");
    // The pair {7, "Corridor"} links maps/Corridor.tmj as maps/Map_7_.tmj, and several numbers may
    // share one fixture.
    for (const auto& [number, fixture] : maps)
        content.Link(fixtures / "maps" / (fixture + ".tmj"), fs::path("maps") / ("Map_" + std::to_string(number) + "_.tmj"));
    // The real game scene, its run starting on startMap.
    content.LinkEntries(real / "scenes", "scenes", {"GameScene.json"});
    std::string scene = WithStartMap(ReadFile(real / "scenes" / "GameScene.json"), startMap);
    if (!accountClient) RemoveObject(scene, "PlayfabManager");
    // Without the story manager and the buttons bound to it: its dialogs and chest messages
    // would freeze the world these tests watch (the story tests cover them).
    if (const size_t type = scene.find("\"type\": \"StoryManager\""); type != std::string::npos) {
        const size_t open = scene.rfind('{', type);
        const size_t close = scene.find('}', type);
        const size_t comma = scene.find_last_not_of(" \n", open - 1);
        // The comma before the object goes with it, so "{A}, {S}, {B}" becomes "{A}, {B}" and
        // stays valid JSON. The closing brace is the first one after the type, which holds only
        // while no nested object follows it.
        if (open != std::string::npos && close != std::string::npos && comma != std::string::npos && scene[comma] == ',')
            scene.erase(comma, close + 1 - comma);
    }
    // Each pass empties the whole list around one match, other entries included, so the matches
    // run out and the loop ends.
    for (size_t use; (use = scene.find(":StoryManager.")) != std::string::npos;) {
        const size_t open = scene.rfind('[', use);
        const size_t close = scene.find(']', use);
        if (open == std::string::npos || close == std::string::npos) break;
        scene.replace(open, close + 1 - open, "[]");
    }
    content.Write("scenes/GameScene.json", scene);

    // Set before the runtime is made, so errors logged during startup are kept too.
    engine::SetLogSink([this](engine::LogLevel level, std::string_view line) {
        if (level == engine::LogLevel::Error) ErrorLog.emplace_back(line);
    });
    runtime = MakeHeadlessGame(content.Path(), data.Path(), SLINGCELL_TEST_AUDIO);
    SettingManager::SetIsShownStoryAlways(false);
}

WorldKit::~WorldKit() {
    // The runtime goes first, while the sink and ErrorLog can still take its last errors.
    runtime.reset();
    engine::SetLogSink({});
}

void WorldKit::LoadGame() {
    runtime->LoadSceneNow("GameScene");
    auto* controller = Player().GetComponent<PlayerController>();
    ASSERT_TRUE(controller);
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_TRUE(RunUntil([&] { return controller->IsGrounded() && PlayerBody().Velocity().Length() < 1e-3f; }, 600))
        << "the player never came to rest on the ground";
}

void WorldKit::RunSeconds(double seconds) {
    const double end = runtime->GetTime().GameTime + seconds;
    // For 0.5 seconds at 0.25 per frame the cap is 2 + 2 = 4 frames.
    const int maxFrames = static_cast<int>(seconds / runtime->Options().FixedFrameTime) + 2;
    runtime->RunUntil([&] { return runtime->GetTime().GameTime + 1e-9 >= end; }, maxFrames);
}

void WorldKit::Unfreeze() {
    // Slowed time, such as 0.5, is left alone.
    if (runtime->GetTime().TimeScale == 0.0f) GameManager::ChangeTimeScale(1);
}

engine::SceneObject& WorldKit::Player() {
    engine::SceneObject* p = runtime->FindIncludingInactive("Player");
    if (!p) throw std::runtime_error("no player in the scene");
    return *p;
}

engine::Body& WorldKit::PlayerBody() { return *Player().GetComponent<engine::Body>(); }

void WorldKit::PlacePlayer(engine::Vec2 position, engine::Vec2 velocity) {
    Player().SetPosition(position);
    PlayerBody().SetVelocity(velocity);
}

engine::SceneObject* WorldKit::CurrentMap() const {
    return runtime->FindIncludingInactive("Map_" + std::to_string(GameManager::MapNum) + "_(Clone)");
}

engine::SceneObject* WorldKit::InMap(const std::string& name) const {
    engine::SceneObject* map = CurrentMap();
    return map ? map->FindChild(name) : nullptr;
}

int WorldKit::Played(const std::string& effect) {
    const auto& e = Effects();
    return static_cast<int>(std::count(e.begin(), e.end(), effect));
}

}  // namespace slingcell::test
