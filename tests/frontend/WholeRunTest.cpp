// The whole program end to end: a player signs in on the menu and starts a new game,
// plays the recorded run of the whole game (tests/world/replays/whole_game.jsonl) to
// the true ending, and the local account server then holds the reached stage, every
// opened chest and the finishing time, which the leaderboard lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Replay.h"
#include "engine/core/SceneObject.h"
#include "game/GameManager.h"
#include "online/LeaderboardData.h"
#include "online/PlayfabManager.h"
#include "story/StoryManager.h"
#include "tests/frontend/MenuKit.h"

namespace slingcell::test {
namespace {

const std::string MENU = "Canvas/MenuScene";
const std::string START = "Canvas/StartMenu";

TEST(WholeRun, ANewGameToTheTrueEndingSavesTheStageTheChestsAndTheTimeOnTheServer) {
    MenuKit kit;
    kit.LoadMenu();
    const server::PlayerRecord me = kit.Provision("runner", "완주세포");
    kit.SignIn("runner");
    kit.Click(MENU + "/Buttons/StartBtn");
    kit.Click(START + "/Buttons/NewGameButton");  // the game scene loads at the next frame

    // The recorded frames from the game scene's first frame on, as a replay plays them.
    const engine::Replay replay =
        engine::Replay::Load(std::filesystem::path(SLINGCELL_WORLD_REPLAYS) / "whole_game.jsonl", slingcell::app::APP_NAME);
    // The run's time before and after the frame in which the last map was reached.
    float timeBefore = -1.0f, timeOnArrival = -1.0f;
    for (const engine::FrameInput& frame : replay.Frames) {
        const float before = GameManager::time;
        kit.Rt().RunFrame(frame);
        if (kit.Rt().SceneName() == "GameScene" && GameManager::MapNum == 51 && timeOnArrival < 0.0f) {
            timeBefore = before;
            timeOnArrival = GameManager::time;
        }
    }
    ASSERT_EQ(kit.Rt().SceneName(), "MenuScene") << "the run did not end in a credit";
    ASSERT_GT(timeOnArrival, 0.0f) << "the last map was never reached";
    EXPECT_TRUE(StoryManager::IsEndedCredit);
    ASSERT_TRUE(kit.Pump([&] { return !kit.Account().IsLoading(); }));
    // The stage save is sent beside the score report and does not mark the client
    // busy: the server may answer it after the report.
    kit.Pump([&] {
        const auto saved = kit.Store().GetUserData(me.Row, true, {}).Records;
        return saved.contains(PlayfabManager::LEVEL_KEY) && saved.at(PlayfabManager::LEVEL_KEY).Value == "51";
    });

    // What arriving on the last map saved for the player.
    const server::UserDataSet data = kit.Store().GetUserData(me.Row, true, {});
    ASSERT_TRUE(data.Records.contains(PlayfabManager::LEVEL_KEY));
    EXPECT_EQ(data.Records.at(PlayfabManager::LEVEL_KEY).Value, "51");
    ASSERT_TRUE(data.Records.contains(PlayfabManager::CHEST_KEY));
    EXPECT_EQ(data.Records.at(PlayfabManager::CHEST_KEY).Value,
              "True, True, True, True, True, True, True, True, True, True, True");

    // The finishing time, on the leaderboard.
    bool listed = false;
    for (const server::LeaderboardRow& row : kit.Store().Leaderboard(PlayfabManager::RECORD_STATISTIC, 0, 100)) {
        if (row.PlayFabId != me.PlayFabId) continue;
        listed = true;
        EXPECT_EQ(row.DisplayName, "완주세포");
        // Minus hundredths: the later the time, the lower the value.
        EXPECT_GE(row.Value, LeaderboardData::RecordValue(timeOnArrival));
        EXPECT_LE(row.Value, LeaderboardData::RecordValue(timeBefore));
        EXPECT_EQ(row.Position, 0) << "the only finished run is the best";
    }
    EXPECT_TRUE(listed) << "the finishing time was not reported";

    // Back on the menu, the continue button offers the last map.
    kit.Click(MENU + "/Buttons/StartBtn");
    EXPECT_NE(kit.TextOf(START + "/Buttons/ContinueGameButton/BtnTitle_1").find("51"), std::string::npos);
}

}  // namespace
}  // namespace slingcell::test
