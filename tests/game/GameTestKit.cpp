/*
 * Builds a headless game over a content folder of its own and drives it frame by frame. The
 * constructor makes the runtime after the links it reads and after the log sink, which can then
 * catch its first lines; the fixture map's source is added last, before a scene is loaded. The
 * input methods fill in the runtime's next input and run the frames, so a test can check the
 * effect as soon as they return. The scene accessors look objects up afresh by path on each call
 * and need a loaded scene.
 */
#include "tests/game/GameTestKit.h"

#include <gtest/gtest.h>


#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"

namespace fs = std::filesystem;

namespace slingcell::test {


GameKit::GameKit() {
    // A content folder of links to the real one, with a stand-in menu scene; the real
    // maps are left out (the small fixture map stands as map 1, below).
    const fs::path real = SLINGCELL_TEST_CONTENT;
    const fs::path fixtures = SLINGCELL_TEST_FIXTURES;
    // The scenes folder is left out here so that it can be linked entry by entry, with the fixture
    // menu in place of the real one.
    content.LinkEntries(real, "", {"scenes", "maps"});
    content.LinkEntries(real / "scenes", "scenes", {"MenuScene.json"});
    content.Link(fixtures / "scenes" / "MenuScene.json", "scenes/MenuScene.json");

    engine::SetLogSink([this](engine::LogLevel level, std::string_view line) {
        (level == engine::LogLevel::Error ? ErrorLog : InfoLog).emplace_back(line);
    });
    runtime = MakeHeadlessGame(content.Path(), data.Path(), SLINGCELL_TEST_AUDIO);
    // The fixture map, an object file of its own, is served as map 1 in place of the
    // Tiled maps.
    engine::Resources& resources = runtime->GetResources();
    const fs::path map = fixtures / "FixtureMap.json";
    auto fixtureMap = resources.ParseJson(ReadFile(map), map.string());
    // The file is parsed once and the description shared between requests; null means this source
    // does not have the path.
    resources.AddTemplateSource([fixtureMap](std::string_view path) -> std::shared_ptr<const engine::FileDesc> {
        return path == "Map/Map_1_" ? fixtureMap : nullptr;
    });
}

// The runtime goes first, while the logs its last lines may be written to still exist. The sink
// holds a pointer to this kit, so it has to be cleared before the kit is gone.
GameKit::~GameKit() {
    runtime.reset();
    engine::SetLogSink({});
}

void GameKit::ServeFixtureMapAs(int n) {
    engine::Resources& resources = runtime->GetResources();
    auto first = resources.Template("Map/Map_1_");
    const std::string name = "Map_" + std::to_string(n) + "_";
    resources.AddTemplateSource([first, name](std::string_view path) -> std::shared_ptr<const engine::FileDesc> {
        if (path != "Map/" + name) return nullptr;
        // Map 1's description is shared and const, so the new name goes on a copy.
        auto renamed = std::make_shared<engine::FileDesc>(*first);
        renamed->Roots.front().Name = name;
        return renamed;
    });
}

void GameKit::LoadScene(const std::string& name) { runtime->LoadSceneNow(name); }

// A failed ASSERT_TRUE leaves only this function; a test body that called it goes on.
void GameKit::LoadGame() {
    runtime->LoadSceneNow("GameScene");
    ASSERT_TRUE(SettlePlayer()) << "the player never came to rest on the ground";
}

bool GameKit::SettlePlayer(int maxFrames) {
    // At rest on ground for ten frames running (the first frames run no physics step).
    int still = 0;
    return runtime->RunUntil(
        [&] {
            // One airborne or moving frame sets the count back to 0, so a bounce after nine still
            // frames needs ten more.
            still = Controller().IsGrounded() && PlayerBody().Velocity().Length() < 1e-4f ? still + 1 : 0;
            return still >= 10;
        },
        maxFrames);
}

void GameKit::Press(engine::Vec2 screen) {
    runtime->NextInput().MousePosition = screen;
    runtime->NextInput().MouseDown = true;
    runtime->RunFrame();
}

// The same input as Press: it is a drag because the button was already down in the frame before.
void GameKit::MoveTo(engine::Vec2 screen) {
    runtime->NextInput().MousePosition = screen;
    runtime->NextInput().MouseDown = true;
    runtime->RunFrame();
}

void GameKit::Hold(int frames) {
    for (int i = 0; i < frames; ++i) {
        runtime->NextInput().MouseDown = true;
        runtime->RunFrame();
    }
}

void GameKit::Release() {
    runtime->NextInput().MouseDown = false;
    runtime->RunFrame();
}

void GameKit::Fling(engine::Vec2 from, engine::Vec2 to) {
    Press(from);
    MoveTo(to);
    Release();
}

// Names the object to the input directly, with no mouse position or button, unlike Tap.
void GameKit::Click(const std::string& objectPath) {
    runtime->NextInput().Clicks.push_back(objectPath);
    runtime->RunFrame();
}

engine::Vec2 GameKit::CentreOf(const std::string& objectPath) {
    const engine::Rect r = engine::Canvas::RectOf(Object(objectPath));
    return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
}

void GameKit::Tap(const std::string& objectPath) {
    Press(CentreOf(objectPath));
    Release();
}

void GameKit::HoldKey(engine::Key key, int frames) {
    for (int i = 0; i < frames; ++i) {
        runtime->NextInput().KeysHeld.push_back(key);
        runtime->RunFrame();
    }
}

engine::SceneObject& GameKit::Object(const std::string& path) {
    engine::SceneObject* o = runtime->FindPath(path);
    if (!o) throw std::runtime_error("no object at " + path);
    return *o;
}

engine::SceneObject& GameKit::Player() { return Object("Player"); }

PlayerController& GameKit::Controller() { return *Player().GetComponent<PlayerController>(); }

engine::Body& GameKit::PlayerBody() { return *Player().GetComponent<engine::Body>(); }

GameManager& GameKit::Manager() { return *Object("GameManager").GetComponent<GameManager>(); }

bool GameKit::Shown(const std::string& path) { return Object(path).ActiveInHierarchy(); }

std::string GameKit::TextOf(const std::string& path) { return Object(path).GetComponent<engine::Text>()->GetText(); }

engine::Vec2 GameKit::SizeOf(const std::string& path) { return Object(path).EnsureRect().SizeDelta; }

// The dots are scene roots sharing one name, which a path could not tell apart, so the roots are
// walked and counted.
int GameKit::ShownDots(const std::string& cloneName) {
    int shown = 0;
    for (engine::SceneObject* root : runtime->SceneRoots())
        if (root->Name() == cloneName && root->ActiveInHierarchy()) ++shown;
    return shown;
}

}  // namespace slingcell::test
