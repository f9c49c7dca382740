// The recorded runs of tests/world/replays (made by tools/replaygen), played back
// headless on the real game and content exactly as `slingcell --replay` plays them:
// the first ten maps (every map reached in turn without a death, the stories clicked
// away, map 4's and map 10's walls opened, the first lore chest read, map 10 left over
// its finish line), and the whole game (all 51 maps, every lore chest, the final
// chest and the true ending, back to the menu).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/core/Replay.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "game/GameManager.h"
#include "story/StoryManager.h"
#include "tests/kit/HeadlessGame.h"

namespace slingcell::test {
namespace {

namespace fs = std::filesystem;

class RecordedRun : public ::testing::Test {
protected:
    void SetUp() override { rt = MakeHeadlessGame(SLINGCELL_TEST_CONTENT, data.Path(), SLINGCELL_TEST_AUDIO); }

    // Plays a recorded run from its scene, calling check after every frame; stops at the
    // first fatal failure.
    void Play(const std::string& file, const std::function<void()>& check) {
        const engine::Replay replay = engine::Replay::Load(fs::path(SLINGCELL_WORLD_REPLAYS) / file, slingcell::app::APP_NAME);
        ASSERT_EQ(replay.Header.Scene, "GameScene");
        rt->LoadSceneNow(replay.Header.Scene);
        for (const engine::FrameInput& frame : replay.Frames) {
            rt->RunFrame(frame);
            if (rt->SceneName() == "GameScene") {
                if (mapsInTurn.empty() || mapsInTurn.back() != GameManager::MapNum) mapsInTurn.push_back(GameManager::MapNum);
                ASSERT_EQ(Active("GameoverWindow"), nullptr)
                    << "the player died on map " << GameManager::MapNum << " at frame " << rt->GetTime().FrameCount;
            }
            check();
            if (HasFatalFailure()) return;
        }
    }
    static std::vector<int> MapsUpTo(int last) {
        std::vector<int> maps(static_cast<size_t>(last));
        std::iota(maps.begin(), maps.end(), 1);
        return maps;
    }

    engine::SceneObject* Active(const std::string& name) {
        engine::SceneObject* o = rt->FindIncludingInactive(name);
        return o && o->ActiveInHierarchy() ? o : nullptr;
    }

    TempFolder data{"data"};
    std::unique_ptr<engine::Runtime> rt;
    std::vector<int> mapsInTurn;  // the maps the run was on, in turn
};

TEST_F(RecordedRun, TakesThePlayerFromMapOneOverMapTensFinishLine) {
    // Whether the wall of each map with viruses stood open before the player left it.
    bool wallOpen[2] = {false, false};
    const int wallMaps[2] = {4, 10};
    Play("maps_1_to_10.jsonl", [&] {
        for (int i = 0; i < 2; ++i) {
            engine::SceneObject* map = Active("Map_" + std::to_string(wallMaps[i]) + "_(Clone)");
            if (!map) continue;
            engine::SceneObject* wall = map->FindChild("MaceWall");
            wallOpen[i] = !wall || wall->IsDestroying() || !wall->ActiveInHierarchy();
        }
    });
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(mapsInTurn, MapsUpTo(11)) << "each map once, in order, never back";
    EXPECT_TRUE(wallOpen[0]) << "map 4's three viruses were killed";
    EXPECT_TRUE(wallOpen[1]) << "map 10's three viruses were killed";
    EXPECT_LT(rt->FindIncludingInactive("Player")->Position().x, -29.0f) << "just arrived on map 11";
    EXPECT_GT(GameManager::Health, 0.0f);
    ASSERT_FALSE(GameManager::IsOpenChestList.empty());
    EXPECT_TRUE(GameManager::IsOpenChestList[0]) << "map 9's lore chest was read";
    EXPECT_EQ(rt->GetTime().TimeScale, 1.0f) << "no dialog or message left open";
}

TEST_F(RecordedRun, TheWholeGameEndsInTheTrueEndingAndTheMenuShowsItsTitle) {
    std::vector<bool> chestsOnArrival;  // the lore chests' flags when the last map was reached
    bool credit = false;
    Play("whole_game.jsonl", [&] {
        if (GameManager::MapNum == 51 && chestsOnArrival.empty()) chestsOnArrival = GameManager::IsOpenChestList;
        credit = credit || StoryManager::IsEndingCredit;
    });
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(mapsInTurn, MapsUpTo(51)) << "each map once, in order, never back";
    EXPECT_EQ(chestsOnArrival, std::vector<bool>(GameManager::CHEST_COUNT, true)) << "every lore chest read on the way";
    EXPECT_TRUE(credit);
    EXPECT_TRUE(StoryManager::IsEndedCredit);
    ASSERT_EQ(rt->SceneName(), "MenuScene") << "the credit rolled to its end";
    rt->RunFrames(2);
    engine::SceneObject* trueTitle = rt->FindIncludingInactive("TrueTitle");
    ASSERT_NE(trueTitle, nullptr);
    EXPECT_TRUE(trueTitle->ActiveInHierarchy()) << "the menu after the true ending shows its title";
}

}  // namespace
}  // namespace slingcell::test
