#include "tests/world/WorldKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/AppOptions.h"
#include "app/GameSetup.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/platform/Paths.h"
#include "frontend/MenuScene.h"
#include "frontend/SettingManager.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "story/StoryManager.h"
#include "world/MapManager.h"

namespace fs = std::filesystem;

namespace slingcell::test {

namespace {

fs::path FreshFolder(const char* what) {
    std::random_device rd;
    fs::path p = fs::temp_directory_path() / ("slingcell-world-" + std::string(what) + "-" + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Cuts the root object of that name (with the comma after it) out of the scene's text.
void RemoveObject(std::string& scene, const std::string& name) {
    const size_t named = scene.find("\"name\": \"" + name + "\"");
    if (named == std::string::npos) return;
    const size_t open = scene.rfind('{', named);
    int depth = 0;
    size_t end = open;
    for (; end < scene.size(); ++end) {
        if (scene[end] == '{') ++depth;
        if (scene[end] == '}' && --depth == 0) break;
    }
    const size_t comma = scene.find_first_not_of(" \n\r\t", end + 1);
    scene.erase(open, (comma != std::string::npos && scene[comma] == ',' ? comma + 1 : end + 1) - open);
}

}  // namespace

WorldKit::WorldKit(const std::map<int, std::string>& maps, int startMap, bool accountClient) {
    const fs::path real = SLINGCELL_TEST_CONTENT;
    const fs::path fixtures = SLINGCELL_WORLD_FIXTURES;
    contentDir = FreshFolder("content");
    for (const auto& entry : fs::directory_iterator(real)) {
        const fs::path name = entry.path().filename();
        if (name != "scenes" && name != "maps") fs::create_symlink(entry.path(), contentDir / name);
    }
    // The chosen fixtures stand as the chosen map numbers; no real map is there.
    fs::create_directories(contentDir / "maps");
    for (const auto& [number, fixture] : maps)
        fs::create_symlink(fixtures / "maps" / (fixture + ".tmj"), contentDir / "maps" / ("Map_" + std::to_string(number) + "_.tmj"));
    // The real game scene, its run starting on startMap.
    fs::create_directories(contentDir / "scenes");
    for (const auto& entry : fs::directory_iterator(real / "scenes"))
        if (entry.path().filename() != "GameScene.json")
            fs::create_symlink(entry.path(), contentDir / "scenes" / entry.path().filename());
    std::string scene = ReadAll(real / "scenes" / "GameScene.json");
    const std::string setting = "\"StartMapNum\": 1";
    const size_t at = scene.find(setting);
    if (at == std::string::npos) throw std::runtime_error("GameScene.json no longer holds " + setting);
    scene.replace(at, setting.size(), "\"StartMapNum\": " + std::to_string(startMap));
    if (!accountClient) RemoveObject(scene, "PlayfabManager");
    // Without the story manager and the buttons bound to it: its dialogs and chest messages
    // would freeze the world these tests watch (the story tests cover them).
    if (const size_t type = scene.find("\"type\": \"StoryManager\""); type != std::string::npos) {
        const size_t open = scene.rfind('{', type);
        const size_t close = scene.find('}', type);
        const size_t comma = scene.find_last_not_of(" \n", open - 1);
        if (open != std::string::npos && close != std::string::npos && comma != std::string::npos && scene[comma] == ',')
            scene.erase(comma, close + 1 - comma);
    }
    for (size_t use; (use = scene.find(":StoryManager.")) != std::string::npos;) {
        const size_t open = scene.rfind('[', use);
        const size_t close = scene.find(']', use);
        if (open == std::string::npos || close == std::string::npos) break;
        scene.replace(open, close + 1 - open, "[]");
    }
    std::ofstream(contentDir / "scenes" / "GameScene.json", std::ios::binary) << scene;
    dataDir = FreshFolder("data");

    engine::SetLogSink([this](engine::LogLevel level, std::string_view line) {
        if (level == engine::LogLevel::Error) ErrorLog.emplace_back(line);
    });

    // Static state that passes between scenes starts as at program start.
    MenuScene::IsNewGameStart.reset();
    StoryManager::IsEndingCredit = false;
    StoryManager::IsEndedCredit = false;
    StoryManager::IsTrueEnding = false;
    MapManager::DialogList.clear();

    app::RegisterAllComponents();
    engine::RuntimeOptions options;
    options.ContentDir = contentDir;
    options.FixedFrameTime = 1.0 / 60.0;
    runtime = std::make_unique<engine::Runtime>(options);
    runtime->GetResources().AddAssetDir(fs::path(SLINGCELL_TEST_AUDIO));
    app::AppOptions appOptions;
    appOptions.ContentDir = contentDir;
    appOptions.DataDir = dataDir;
    app::InstallSystems(*runtime, appOptions, engine::Paths(dataDir), /*persistent=*/false);
    SettingManager::SetIsShownStoryAlways(false);
}

WorldKit::~WorldKit() {
    runtime.reset();
    engine::SetLogSink({});
    std::error_code ec;
    fs::remove_all(contentDir, ec);
    fs::remove_all(dataDir, ec);
}

void WorldKit::LoadGame() {
    runtime->LoadSceneNow("GameScene");
    auto* controller = Player().GetComponent<PlayerController>();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(RunUntil([&] { return controller->IsGrounded() && PlayerBody().Velocity().Length() < 1e-3f; }, 600))
        << "the player never came to rest on the ground";
}

void WorldKit::RunSeconds(double seconds) {
    const double end = runtime->GetTime().GameTime + seconds;
    const int maxFrames = static_cast<int>(seconds / runtime->Options().FixedFrameTime) + 2;
    runtime->RunUntil([&] { return runtime->GetTime().GameTime + 1e-9 >= end; }, maxFrames);
}

void WorldKit::Unfreeze() {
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
