// The recorded run of the first ten maps (tests/world/replays/maps_1_to_10.jsonl, made
// by tools/replaygen), played back headless on the real game and content exactly as
// `slingcell --replay` plays it: every map reached in turn without a death, the stories
// clicked away, map 4's and map 10's walls opened, the first lore chest read and the
// player standing past map 10's wall at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/GameSetup.h"
#include "engine/core/Replay.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Paths.h"
#include "game/GameManager.h"

namespace slingcell::test {
namespace {

namespace fs = std::filesystem;

class RecordedRun : public ::testing::Test {
protected:
    void SetUp() override {
        app::RegisterAllComponents();
        std::random_device rd;
        data = fs::temp_directory_path() / ("slingcell-recorded-run-" + std::to_string(rd()));
        fs::create_directories(data);
        engine::RuntimeOptions options;
        options.ContentDir = SLINGCELL_TEST_CONTENT;
        rt = std::make_unique<engine::Runtime>(options);
        app::AppOptions appOptions;
        appOptions.ContentDir = SLINGCELL_TEST_CONTENT;
        appOptions.DataDir = data;
        app::InstallSystems(*rt, appOptions, engine::Paths(data), /*persistent=*/false);
    }
    void TearDown() override {
        rt.reset();
        std::error_code ec;
        fs::remove_all(data, ec);
    }

    engine::SceneObject* Active(const std::string& name) {
        engine::SceneObject* o = rt->FindIncludingInactive(name);
        return o && o->ActiveInHierarchy() ? o : nullptr;
    }

    fs::path data;
    std::unique_ptr<engine::Runtime> rt;
};

TEST_F(RecordedRun, TakesThePlayerFromMapOneThroughMapTensWall) {
    const engine::Replay replay = engine::Replay::Load(fs::path(SLINGCELL_WORLD_REPLAYS) / "maps_1_to_10.jsonl");
    ASSERT_EQ(replay.Header.Scene, "GameScene");
    rt->LoadSceneNow(replay.Header.Scene);

    std::vector<int> mapsInTurn;
    bool wall4Opened = false;
    for (const engine::FrameInput& frame : replay.Frames) {
        rt->RunFrame(frame);
        if (mapsInTurn.empty() || mapsInTurn.back() != GameManager::MapNum) mapsInTurn.push_back(GameManager::MapNum);
        ASSERT_EQ(Active("GameoverWindow"), nullptr) << "the player died on map " << GameManager::MapNum << " at frame " << rt->GetTime().FrameCount;
        if (GameManager::MapNum == 4 && Active("Map_4_(Clone)")) {
            engine::SceneObject* wall = Active("Map_4_(Clone)")->FindChild("MaceWall");
            wall4Opened = wall4Opened || !wall || wall->IsDestroying() || !wall->ActiveInHierarchy();
        }
    }

    EXPECT_EQ(mapsInTurn, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << "each map once, in order, never back";
    EXPECT_TRUE(wall4Opened);
    engine::SceneObject* map10 = Active("Map_10_(Clone)");
    ASSERT_NE(map10, nullptr);
    engine::SceneObject* wall10 = map10->FindChild("MaceWall");
    EXPECT_TRUE(!wall10 || wall10->IsDestroying() || !wall10->ActiveInHierarchy()) << "map 10's three viruses are dead";
    EXPECT_GT(rt->FindIncludingInactive("Player")->Position().x, 27.0f) << "past map 10's wall";
    EXPECT_GT(GameManager::Health, 0.0f);
    ASSERT_FALSE(GameManager::IsOpenChestList.empty());
    EXPECT_TRUE(GameManager::IsOpenChestList[0]) << "map 9's lore chest was read";
    EXPECT_EQ(rt->GetTime().TimeScale, 1.0f) << "no dialog or message left open";
}

}  // namespace
}  // namespace slingcell::test
