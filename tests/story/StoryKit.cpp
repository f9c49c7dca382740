#include "tests/story/StoryKit.h"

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
#include "engine/platform/PlatformServices.h"
#include "engine/ui/Text.h"
#include "frontend/MenuScene.h"
#include "game/GameManager.h"
#include "story/StoryManager.h"
#include "world/MapManager.h"

namespace fs = std::filesystem;

namespace slingcell::test {

namespace {

fs::path FreshFolder(const char* what) {
    std::random_device rd;
    fs::path p = fs::temp_directory_path() / ("slingcell-story-" + std::string(what) + "-" + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

StoryKit::StoryKit(const std::map<int, std::string>& maps, int startMap, StoryKitOptions options) {
    const fs::path real = SLINGCELL_TEST_CONTENT;
    const fs::path fixtures = SLINGCELL_STORY_FIXTURES;
    contentDir = FreshFolder("content");
    for (const auto& entry : fs::directory_iterator(real)) {
        const fs::path name = entry.path().filename();
        if (name != "scenes" && name != "maps" && name != "templates") fs::create_symlink(entry.path(), contentDir / name);
    }
    // Only the fixture maps, as maps and as nothing else.
    fs::create_directories(contentDir / "templates");
    for (const auto& entry : fs::directory_iterator(real / "templates"))
        if (entry.path().filename() != "Map") fs::create_symlink(entry.path(), contentDir / "templates" / entry.path().filename());
    fs::create_directories(contentDir / "maps");
    for (const auto& [number, fixture] : maps)
        fs::create_symlink(fixtures / "maps" / (fixture + ".tmj"), contentDir / "maps" / ("Map_" + std::to_string(number) + "_.tmj"));
    // The real game scene, its run starting on startMap, and a stand-in menu.
    fs::create_directories(contentDir / "scenes");
    std::string scene = ReadAll(real / "scenes" / "GameScene.json");
    const std::string setting = "\"StartMapNum\": 1";
    const size_t at = scene.find(setting);
    if (at == std::string::npos) throw std::runtime_error("GameScene.json no longer holds " + setting);
    scene.replace(at, setting.size(), "\"StartMapNum\": " + std::to_string(startMap));
    std::ofstream(contentDir / "scenes" / "GameScene.json", std::ios::binary) << scene;
    if (options.MenuScene)
        fs::create_symlink((options.RealMenuScene ? real : fixtures) / "scenes" / "MenuScene.json",
                           contentDir / "scenes" / "MenuScene.json");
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
    engine::RuntimeOptions runtimeOptions;
    runtimeOptions.ContentDir = contentDir;
    runtimeOptions.FixedFrameTime = 1.0 / 60.0;
    runtime = std::make_unique<engine::Runtime>(runtimeOptions);
    runtime->GetResources().AddAssetDir(fs::path(SLINGCELL_TEST_AUDIO));
    app::AppOptions appOptions;
    appOptions.ContentDir = contentDir;
    appOptions.DataDir = dataDir;
    app::InstallSystems(*runtime, appOptions, engine::Paths(dataDir), /*persistent=*/false);
}

StoryKit::~StoryKit() {
    runtime.reset();
    engine::SetLogSink({});
    std::error_code ec;
    fs::remove_all(contentDir, ec);
    fs::remove_all(dataDir, ec);
}

void StoryKit::LoadGame() {
    runtime->LoadSceneNow("GameScene");
    runtime->RunFrames(2);
}

void StoryKit::RunRealSeconds(double seconds) {
    const double end = runtime->GetTime().RealTime + seconds;
    do runtime->RunFrame();
    while (runtime->GetTime().RealTime + 1e-9 < end);
}

void StoryKit::Click(const std::string& path) {
    runtime->NextInput().Clicks.push_back(path);
    runtime->RunFrame();
}

bool StoryKit::CloseDialog(int maxClicks) {
    for (int i = 0; i < maxClicks && Shown("Canvas/StoryWindow"); ++i) Click("Canvas/StoryWindow");
    return !Shown("Canvas/StoryWindow");
}

void StoryKit::Press(engine::Vec2 screen) {
    runtime->NextInput().MousePosition = screen;
    runtime->NextInput().MouseDown = true;
    runtime->RunFrame();
}

void StoryKit::MoveTo(engine::Vec2 screen) { Press(screen); }

void StoryKit::Release() {
    runtime->NextInput().MouseDown = false;
    runtime->RunFrame();
}

engine::SceneObject& StoryKit::Object(const std::string& path) {
    engine::SceneObject* o = runtime->FindPath(path);
    if (!o) throw std::runtime_error("no object at " + path);
    return *o;
}

bool StoryKit::Shown(const std::string& path) { return Object(path).ActiveInHierarchy(); }

std::string StoryKit::TextOf(const std::string& path) { return Object(path).GetComponent<engine::Text>()->GetText(); }

engine::SceneObject& StoryKit::Player() { return Object("Player"); }

engine::Body& StoryKit::PlayerBody() { return *Player().GetComponent<engine::Body>(); }

void StoryKit::Touch(const std::string& mapChild) {
    engine::SceneObject* map = runtime->FindIncludingInactive("Map_" + std::to_string(GameManager::MapNum) + "_(Clone)");
    engine::SceneObject* target = map ? map->FindChild(mapChild) : nullptr;
    if (!target) throw std::runtime_error("no " + mapChild + " in the current map");
    Player().SetPosition(target->Position());
    PlayerBody().SetVelocity({});
    runtime->RunFrames(3);
}

int StoryKit::Played(const std::string& effect) {
    const auto& e = runtime->GetRecords().Effects;
    return static_cast<int>(std::count(e.begin(), e.end(), effect));
}

std::string StoryKit::Phrase(const std::string& name) {
    return engine::PlatformServices::Of(*runtime).Phrases().Find(name).value_or("");
}

}  // namespace slingcell::test
