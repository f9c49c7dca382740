// Crossing a map's line builds the next map's objects, components and bodies and
// allocates for little else: the old map's teardown, the bookkeeping of the build and
// the read-ahead of the sprites the maps around it draw reuse what the scene already
// holds. The real game scene on real maps, headless, with operator new counted in
// this program (tests/kit/AllocationCounter).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "game/GameManager.h"
#include "tests/kit/AllocationCounter.h"
#include "tests/kit/HeadlessGame.h"

namespace fs = std::filesystem;

namespace slingcell::test {
namespace {

struct Held {
    long Objects = 0;
    long Components = 0;
};

Held HeldBy(const engine::SceneObject& o) {
    Held held{1, static_cast<long>(o.Components().size())};
    for (const engine::SceneObject* child : o.Children()) {
        const Held below = HeldBy(*child);
        held.Objects += below.Objects;
        held.Components += below.Components;
    }
    return held;
}

class MapSwitchAllocation : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const fs::path real = SLINGCELL_TEST_CONTENT;
        content.LinkEntries(real, "", {"scenes"});
        content.LinkEntries(real / "scenes", "scenes", {"GameScene.json"});
        content.Write("scenes/GameScene.json", WithStartMap(ReadFile(real / "scenes" / "GameScene.json"), GetParam()));
        engine::SetLogSink([](engine::LogLevel, std::string_view) {});
        runtime = MakeHeadlessGame(content.Path(), data.Path(), SLINGCELL_TEST_AUDIO);
        runtime->LoadSceneNow("GameScene");
        runtime->NextInput().Clicks.reserve(4);
        Arrive();
    }
    void TearDown() override { engine::SetLogSink({}); }

    // The map's story (on a first arrival) clicked away, and its read-ahead done.
    void Arrive() {
        runtime->RunFrames(3);
        for (int i = 0; i < 300 && runtime->Find("StoryWindow"); ++i) {
            runtime->NextInput().Clicks.push_back("Canvas/StoryWindow");
            runtime->RunFrame();
        }
        ASSERT_EQ(runtime->Find("StoryWindow"), nullptr);
        runtime->RunFrames(30);
    }

    // Flies the cell over the finish line (or the line back), high above the ground;
    // the allocations from the flight to 30 frames after the new map arrived.
    long Cross(bool finishLine) {
        const int before = GameManager::MapNum;
        engine::SceneObject& player = *runtime->FindIncludingInactive("Player");
        const float side = finishLine ? 1.0f : -1.0f;
        player.SetPosition({side * 29.0f, 14.0f});
        player.GetComponent<engine::Body>()->SetVelocity({side * 10.0f, 0.0f});
        CountedAllocations counted;
        for (int i = 0; i < 120 && GameManager::MapNum == before; ++i) runtime->RunFrame();
        runtime->RunFrames(30);
        const long allocations = counted.Stop();
        EXPECT_EQ(GameManager::MapNum, before + (finishLine ? 1 : -1)) << "crossed from map " << before;
        return allocations;
    }

    [[nodiscard]] Held CurrentMap() const {
        const engine::SceneObject* map = runtime->Find("Map_" + std::to_string(GameManager::MapNum) + "_(Clone)");
        return map ? HeldBy(*map) : Held{};
    }

    ContentFolder content;
    TempFolder data{"data"};
    std::unique_ptr<engine::Runtime> runtime;
};

// The first arrival on a map reads the map beyond it ahead (a file parsed once per
// run) and tells the map's story; the crossings counted are the later ones, back and
// forth between maps already read. Each object the new map holds may take its own
// block and its lists of components and children, each component its own block and
// one more of its own (a sprite's path, a collider's points); nothing else.
TEST_P(MapSwitchAllocation, CrossingALineAllocatesNoMoreThanTheNewMapsObjectsNeed) {
    const int first = GetParam();
    Cross(true);   // first arrival on first + 1
    Arrive();
    for (bool finishLine : {false, true, false, true}) {
        const long allocations = Cross(finishLine);
        const Held held = CurrentMap();
        ASSERT_GT(held.Objects, 10) << "map " << GameManager::MapNum << " was not built";
        const long need = 3 * held.Objects + 2 * held.Components;
        EXPECT_LE(allocations, need) << "crossing to map " << GameManager::MapNum << " (" << held.Objects << " objects, "
                                     << held.Components << " components)";
        Arrive();
    }
    EXPECT_EQ(GameManager::MapNum, first + 1);
}

// 19: grounds, a river and saws; 36: viruses, an enemy, maces and a mace wall;
// 44: maces, a chest and polygon grounds.
INSTANTIATE_TEST_SUITE_P(Maps, MapSwitchAllocation, ::testing::Values(19, 36, 44),
                         [](const ::testing::TestParamInfo<int>& info) { return "Map" + std::to_string(info.param); });

}  // namespace
}  // namespace slingcell::test
