/*
 * Builds a content folder from links to the real content, the chosen maps and an edited game
 * scene, starts a headless runtime on it and drives that runtime frame by frame. The input methods
 * fill in the runtime's next input and then run a frame, so each press, move, release or click
 * also advances the game. Lookups go through Object, which throws on an unknown path instead of
 * returning null. LoadGame comes before them, as it loads the scene in which the paths are found.
 */
#include "tests/story/StoryKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/platform/PlatformServices.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"
#include "engine/audio/AudioSystem.h"

namespace fs = std::filesystem;

namespace slingcell::test {


StoryKit::StoryKit(const std::map<int, std::string>& maps, int startMap, StoryKitOptions options) {
    const fs::path real = SLINGCELL_TEST_CONTENT;
    const fs::path fixtures = SLINGCELL_STORY_FIXTURES;
    content.LinkEntries(real, "", {"scenes", "maps"});
    // Only the fixture maps.
    fs::create_directories(content.Path() / "maps");
    // An entry {12, "ChestRoom"} links fixtures/maps/ChestRoom.tmj as maps/Map_12_.tmj, so a
    // fixture can be played under any map number.
    for (const auto& [number, fixture] : maps)
        content.Link(fixtures / "maps" / (fixture + ".tmj"), fs::path("maps") / ("Map_" + std::to_string(number) + "_.tmj"));
    // The real game scene, its run starting on startMap, and a stand-in menu.
    content.Write("scenes/GameScene.json", WithStartMap(ReadFile(real / "scenes" / "GameScene.json"), startMap));
    if (options.MenuScene)
        content.Link((options.RealMenuScene ? real : fixtures) / "scenes" / "MenuScene.json", "scenes/MenuScene.json");

    // Installed before the runtime is made, so errors logged during startup are kept in ErrorLog
    // as well.
    engine::SetLogSink([this](engine::LogLevel level, std::string_view line) {
        if (level == engine::LogLevel::Error) ErrorLog.emplace_back(line);
    });
    runtime = MakeHeadlessGame(content.Path(), data.Path(), SLINGCELL_TEST_AUDIO);
}

StoryKit::~StoryKit() {
    // The runtime goes first, while the sink can still record what its shutdown logs. The sink
    // must then be cleared because it holds `this`.
    runtime.reset();
    engine::SetLogSink({});
}

void StoryKit::LoadGame() {
    runtime->LoadSceneNow("GameScene");
    runtime->RunFrames(2);
}

void StoryKit::RunRealSeconds(double seconds) {
    const double end = runtime->GetTime().RealTime + seconds;
    // The 1e-9 absorbs rounding in the summed frame times; without it a sum just short of the end
    // would cost an extra frame.
    do runtime->RunFrame();
    while (runtime->GetTime().RealTime + 1e-9 < end);
}

void StoryKit::Click(const std::string& path) {
    runtime->NextInput().Clicks.push_back(path);
    runtime->RunFrame();
}

bool StoryKit::CloseDialog(int maxClicks) {
    // A window that is already hidden gets no click and counts as closed.
    for (int i = 0; i < maxClicks && Shown("Canvas/StoryWindow"); ++i) Click("Canvas/StoryWindow");
    return !Shown("Canvas/StoryWindow");
}

void StoryKit::Press(engine::Vec2 screen) {
    runtime->NextInput().MousePosition = screen;
    runtime->NextInput().MouseDown = true;
    runtime->RunFrame();
}

// The button is held down as in Press, so without an earlier Press this call starts a touch
// itself.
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
    // The name follows the map being played: with MapNum 12 it is "Map_12_(Clone)".
    engine::SceneObject* map = runtime->FindIncludingInactive("Map_" + std::to_string(GameManager::MapNum) + "_(Clone)");
    engine::SceneObject* target = map ? map->FindChild(mapChild) : nullptr;
    if (!target) throw std::runtime_error("no " + mapChild + " in the current map");
    Player().SetPosition(target->Position());
    // Leftover speed could carry the player off the target before the three frames register the
    // contact.
    PlayerBody().SetVelocity({});
    runtime->RunFrames(3);
}

int StoryKit::Played(const std::string& effect) {
    const auto& e = engine::AudioSystem::Of(*runtime)->Effects();
    return static_cast<int>(std::count(e.begin(), e.end(), effect));
}

std::string StoryKit::Phrase(const std::string& name) {
    // An unknown phrase becomes "", so a wrong name shows up as a failed comparison, not as an
    // exception.
    return engine::PlatformServices::Of(*runtime).Phrases().Find(name).value_or("");
}

}  // namespace slingcell::test
