// The recorded run of the first ten maps (tests/world/replays/maps_1_to_10.jsonl, made
// by tools/replaygen), played back headless on the real game and content exactly as
// `slingcell --replay` plays it: every map reached in turn without a death, the stories
// clicked away, map 4's and map 10's walls opened, the first lore chest read, and map
// 10 left over its finish line at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Replay.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "game/GameManager.h"
#include "tests/kit/HeadlessGame.h"

namespace slingcell::test {
namespace {

namespace fs = std::filesystem;

class RecordedRun : public ::testing::Test {
protected:
    void SetUp() override { rt = MakeHeadlessGame(SLINGCELL_TEST_CONTENT, data.Path(), SLINGCELL_TEST_AUDIO); }

    engine::SceneObject* Active(const std::string& name) {
        engine::SceneObject* o = rt->FindIncludingInactive(name);
        return o && o->ActiveInHierarchy() ? o : nullptr;
    }

    TempFolder data{"data"};
    std::unique_ptr<engine::Runtime> rt;
};

TEST_F(RecordedRun, TakesThePlayerFromMapOneOverMapTensFinishLine) {
    const engine::Replay replay = engine::Replay::Load(fs::path(SLINGCELL_WORLD_REPLAYS) / "maps_1_to_10.jsonl");
    ASSERT_EQ(replay.Header.Scene, "GameScene");
    rt->LoadSceneNow(replay.Header.Scene);

    std::vector<int> mapsInTurn;
    // Whether the wall of each map with viruses stood open before the player left it.
    bool wallOpen[2] = {false, false};
    const int wallMaps[2] = {4, 10};
    for (const engine::FrameInput& frame : replay.Frames) {
        rt->RunFrame(frame);
        if (mapsInTurn.empty() || mapsInTurn.back() != GameManager::MapNum) mapsInTurn.push_back(GameManager::MapNum);
        ASSERT_EQ(Active("GameoverWindow"), nullptr) << "the player died on map " << GameManager::MapNum << " at frame " << rt->GetTime().FrameCount;
        for (int i = 0; i < 2; ++i) {
            engine::SceneObject* map = Active("Map_" + std::to_string(wallMaps[i]) + "_(Clone)");
            if (!map) continue;
            engine::SceneObject* wall = map->FindChild("MaceWall");
            wallOpen[i] = !wall || wall->IsDestroying() || !wall->ActiveInHierarchy();
        }
    }

    EXPECT_EQ(mapsInTurn, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})) << "each map once, in order, never back";
    EXPECT_TRUE(wallOpen[0]) << "map 4's three viruses were killed";
    EXPECT_TRUE(wallOpen[1]) << "map 10's three viruses were killed";
    EXPECT_LT(rt->FindIncludingInactive("Player")->Position().x, -29.0f) << "just arrived on map 11";
    EXPECT_GT(GameManager::Health, 0.0f);
    ASSERT_FALSE(GameManager::IsOpenChestList.empty());
    EXPECT_TRUE(GameManager::IsOpenChestList[0]) << "map 9's lore chest was read";
    EXPECT_EQ(rt->GetTime().TimeScale, 1.0f) << "no dialog or message left open";
}

}  // namespace
}  // namespace slingcell::test
