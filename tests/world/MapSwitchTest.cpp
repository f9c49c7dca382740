// Crossing map lines on the real game scene: where the player lands, what the label and
// run state say, which crossings do nothing, and the work of arriving on a map (the
// camera tint, the device's story counter, which stories are handed out).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/LocalBackend.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"
#include "engine/platform/PlatformServices.h"
#include "engine/render/Camera.h"
#include "engine/ui/Text.h"
#include "frontend/MenuScene.h"
#include "frontend/SettingManager.h"
#include "game/GameManager.h"
#include "online/LeaderboardData.h"
#include "online/PlayfabManager.h"
#include "server/EmbeddedServer.h"
#include "server/PlayerStore.h"
#include "tests/world/WorldKit.h"
#include "world/MapManager.h"

namespace slingcell::test {
namespace {

// A flying start towards a line: from 3 units inside the map, moving at 6 units per
// second outwards and 4 upwards.
void FlyTowards(WorldKit& kit, bool finishLine) {
    const float side = finishLine ? 1.0f : -1.0f;
    kit.PlacePlayer({side * 28.0f, 0.0f}, {side * 6.0f, 4.0f});
}

int MapNumAfterFlight(WorldKit& kit, bool finishLine) {
    const int before = GameManager::MapNum;
    FlyTowards(kit, finishLine);
    kit.RunUntil([&] { return GameManager::MapNum != before; }, 120);
    return GameManager::MapNum;
}

std::string StageLabel(WorldKit& kit) {
    return kit.Rt().FindIncludingInactive("StageText")->GetComponent<engine::Text>()->GetText();
}

// Records every story handed out by the map managers.
struct StoryRecorder {
    std::vector<std::vector<std::string>> Shown;
    void Record(const std::vector<std::string>& dialog, const std::vector<std::string>& emoticons) {
        Shown.push_back(dialog);
        EXPECT_TRUE(emoticons.empty());
    }
    StoryRecorder() { MapManager::OnStoryShowed.Subscribe<&StoryRecorder::Record>(this); }
    ~StoryRecorder() { MapManager::OnStoryShowed.Unsubscribe<&StoryRecorder::Record>(this); }
};

std::vector<std::string> StoryLines(WorldKit& kit, int map) {
    auto text = engine::PlatformServices::Of(kit.Rt()).Phrases().Find("Story" + std::to_string(map));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(text->substr(start, end - start));
    lines.push_back(text->substr(start));
    return lines;
}

TEST(MapSwitch, CrossingEitherLineLandsAtTheOtherEndAtTheSameHeightAndSpeed) {
    struct Case {
        bool finishLine;
        int expectedMap;
        float expectedX;
    };
    for (const Case c : {Case{true, 8, -30.5f}, Case{false, 6, 30.5f}}) {
        SCOPED_TRACE(c.finishLine ? "finish line of map 7" : "left line of map 7");
        WorldKit kit({{6, "Corridor"}, {7, "Corridor"}, {8, "Corridor"}}, 7);
        kit.LoadGame();
        FlyTowards(kit, c.finishLine);
        engine::Vec2 lastPosition, lastVelocity;
        ASSERT_TRUE(kit.RunUntil([&] {
            if (GameManager::MapNum != 7) return true;
            lastPosition = kit.Player().Position();
            lastVelocity = kit.PlayerBody().Velocity();
            return false;
        }, 120));

        EXPECT_EQ(GameManager::MapNum, c.expectedMap);
        EXPECT_EQ(StageLabel(kit), "<Stage" + std::to_string(c.expectedMap) + ">");
        // Within one step of the last frame on the old map: the same height and motion.
        const engine::Vec2 p = kit.Player().Position();
        const engine::Vec2 v = kit.PlayerBody().Velocity();
        EXPECT_FLOAT_EQ(p.x, c.expectedX);
        EXPECT_NEAR(p.y, lastPosition.y, std::abs(lastVelocity.y) * 0.02f + 0.01f);
        EXPECT_NEAR(v.x, lastVelocity.x, 0.05f);
        EXPECT_NEAR(v.y, lastVelocity.y, 0.3f);

        // The old map is gone at the end of the frame; the new one is the only map.
        kit.Frames(1);
        EXPECT_EQ(kit.Rt().FindIncludingInactive("Map_7_(Clone)"), nullptr);
        ASSERT_NE(kit.CurrentMap(), nullptr);
        EXPECT_NE(kit.CurrentMap()->GetComponent<MapManager>(), nullptr);
    }
}

TEST(MapSwitch, TheFinishLineOfTheLastMapLeadsNowhere) {
    WorldKit kit({{50, "Corridor"}, {51, "Corridor"}}, 51);
    kit.LoadGame();
    ASSERT_EQ(GameManager::EndedMapNum, 51);
    FlyTowards(kit, true);
    kit.Frames(90);
    EXPECT_EQ(GameManager::MapNum, 51);
    EXPECT_NE(kit.CurrentMap(), nullptr);
    EXPECT_GT(kit.Player().Position().x, 31.0f) << "the player passes through the line";
    EXPECT_EQ(StageLabel(kit), "<Stage51>");
}

TEST(MapSwitch, OnlyTheTagsPlayerAndPlayerInvincibleCross) {
    struct Case {
        const char* tag;
        bool crosses;
    };
    for (const Case c : {Case{"Player", true}, Case{"PlayerInvincible", true}, Case{"Untagged", false}, Case{"Virus", false}}) {
        SCOPED_TRACE(c.tag);
        WorldKit kit({{7, "Corridor"}, {8, "Corridor"}}, 7);
        kit.LoadGame();
        kit.Player().SetTag(c.tag);
        FlyTowards(kit, true);
        kit.Frames(90);
        EXPECT_EQ(GameManager::MapNum, c.crosses ? 8 : 7);
    }
}

TEST(MapSwitch, AnUntaggedBodyPassesThroughALine) {
    WorldKit kit({{7, "Corridor"}, {8, "Corridor"}}, 7);
    kit.LoadGame();
    engine::SceneObject& ball = kit.Rt().CreateObject("Ball");
    ball.SetPosition({28.0f, 0.0f});
    ball.AddComponent<engine::Body>();
    ball.AddComponent<engine::CircleCollider>();
    ball.GetComponent<engine::Body>()->SetVelocity({8.0f, 3.0f});
    kit.Frames(90);
    EXPECT_GT(ball.Position().x, 32.0f);
    EXPECT_EQ(GameManager::MapNum, 7);
    EXPECT_NE(kit.Rt().FindIncludingInactive("Map_7_(Clone)"), nullptr);
}

TEST(MapSwitch, MapsAboveFortyFiveTintTheCameraForTheRestOfTheRun) {
    WorldKit kit({{45, "Corridor"}, {46, "Corridor"}}, 45);
    kit.LoadGame();
    auto* camera = kit.Rt().Find("Main Camera")->GetComponent<engine::Camera>();
    const engine::Color sceneColour = camera->BackgroundColor;
    const engine::Color tint{0.5f, 0.75f, 0.75f, 0.56f};
    EXPECT_NE(sceneColour, tint) << "map 45 is not tinted";

    ASSERT_EQ(MapNumAfterFlight(kit, true), 46);
    kit.Frames(1);
    EXPECT_EQ(camera->BackgroundColor, tint);

    ASSERT_EQ(MapNumAfterFlight(kit, false), 45);
    kit.Frames(1);
    EXPECT_EQ(camera->BackgroundColor, tint) << "walking back keeps the tint";
}

TEST(MapSwitch, TheDevicesStoryCounterOnlyGrows) {
    struct Case {
        int storedBefore;
        int afterStart;      // on map 7
        int afterForward;    // on map 8
        int afterBack;       // on map 7 again
    };
    for (const Case c : {Case{0, 7, 8, 8}, Case{40, 40, 40, 40}}) {
        SCOPED_TRACE(c.storedBefore);
        WorldKit kit({{7, "Corridor"}, {8, "Corridor"}}, 7);
        auto& prefs = engine::PlatformServices::Of(kit.Rt()).Prefs();
        if (c.storedBefore) prefs.SetInt("StoryNum", c.storedBefore);
        kit.LoadGame();
        EXPECT_EQ(prefs.GetInt("StoryNum", 0), c.afterStart);
        ASSERT_EQ(MapNumAfterFlight(kit, true), 8);
        kit.Frames(1);
        EXPECT_EQ(prefs.GetInt("StoryNum", 0), c.afterForward);
        ASSERT_EQ(MapNumAfterFlight(kit, false), 7);
        kit.Frames(1);
        EXPECT_EQ(prefs.GetInt("StoryNum", 0), c.afterBack);
    }
}

TEST(MapSwitch, AMapsStoryIsHandedOutOnItsFirstArrivalOfTheRunOnly) {
    WorldKit kit({{7, "Corridor"}, {8, "Corridor"}}, 7);
    SettingManager::SetIsShownStoryAlways(true);
    StoryRecorder stories;
    kit.LoadGame();
    kit.Unfreeze();
    ASSERT_EQ(stories.Shown.size(), 1u);
    EXPECT_EQ(stories.Shown[0], StoryLines(kit, 7));
    EXPECT_EQ(MapManager::DialogList, StoryLines(kit, 7));
    EXPECT_EQ(GameManager::PassedMapNum, 7);

    ASSERT_EQ(MapNumAfterFlight(kit, true), 8);
    kit.Frames(1);
    ASSERT_EQ(stories.Shown.size(), 2u);
    EXPECT_EQ(stories.Shown[1], StoryLines(kit, 8));
    kit.Unfreeze();

    // Back to 7 and forward to 8 again: both were reached in this run.
    ASSERT_EQ(MapNumAfterFlight(kit, false), 7);
    kit.Frames(1);
    ASSERT_EQ(MapNumAfterFlight(kit, true), 8);
    kit.Frames(1);
    EXPECT_EQ(stories.Shown.size(), 2u);
    EXPECT_EQ(GameManager::PassedMapNum, 8);
}

// With the story setting off, a story plays only on a map beyond the account's saved
// stage (1 for an account with nothing saved), and never without an account.
TEST(MapSwitch, WithTheStorySettingOffOnlyMapsBeyondTheSavedStageTellTheirStory) {
    struct Case {
        bool account;
        size_t storiesOnMap1;
        size_t storiesAfterMap2;
    };
    for (const Case c : {Case{false, 0, 0}, Case{true, 0, 1}}) {
        SCOPED_TRACE(c.account ? "with an account" : "without an account");
        WorldKit kit({{1, "Corridor"}, {2, "Corridor"}}, 1, c.account);
        StoryRecorder stories;
        kit.LoadGame();
        ASSERT_EQ(PlayfabManager::Instance() != nullptr, c.account);
        EXPECT_EQ(stories.Shown.size(), c.storiesOnMap1);
        ASSERT_EQ(MapNumAfterFlight(kit, true), 2);
        kit.Frames(1);
        EXPECT_EQ(stories.Shown.size(), c.storiesAfterMap2);
        EXPECT_EQ(GameManager::PassedMapNum, 2) << "the arrival is handled either way";
    }
}

TEST(MapSwitch, AMapWithoutAStoryPhraseTellsNoneAndIsStillArrivedOn) {
    WorldKit kit({{52, "Corridor"}}, 52);
    ASSERT_FALSE(engine::PlatformServices::Of(kit.Rt()).Phrases().Find("Story52"));
    SettingManager::SetIsShownStoryAlways(true);
    StoryRecorder stories;
    kit.LoadGame();
    EXPECT_TRUE(stories.Shown.empty());
    EXPECT_EQ(GameManager::PassedMapNum, 52);
}

// Runs frames until done, for at most `seconds` of real time (backend replies come
// from another thread).
bool Pump(WorldKit& kit, const std::function<bool()>& done, double seconds = 10.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) kit.Frames(1);
    return done();
}

// The finishing time the local server holds for the player, if any.
std::optional<int> RecordOf(server::PlayerStore& store, const server::PlayerRecord& player) {
    for (const server::LeaderboardRow& row : store.LeaderboardAroundPlayer(PlayfabManager::RECORD_STATISTIC, player.Row, 1))
        if (row.PlayFabId == player.PlayFabId) return row.Value;
    return std::nullopt;
}

// Every arrival on the last map saves stage 51 on the account; the time is reported on
// every arrival of a run begun as a new game, and never in a continued run or a run
// started without the menu.
TEST(MapSwitch, EveryArrivalOnTheLastMapSavesItAndOnlyANewGameReportsItsTime) {
    struct Case {
        const char* what;
        std::optional<bool> newGame;
        bool reports;
    };
    for (const Case c : {Case{"a new game", true, true}, Case{"a continued run", false, false},
                         Case{"a run without the menu", std::nullopt, false}}) {
        SCOPED_TRACE(c.what);
        WorldKit kit({{50, "Corridor"}, {51, "Corridor"}}, 50, /*accountClient=*/true);
        kit.LoadGame();
        PlayfabManager& account = *PlayfabManager::Instance();
        server::EmbeddedServer* local = slingcell::app::LocalServer(kit.Rt());
        ASSERT_TRUE(local && local->Store());
        server::PlayerStore& store = *local->Store();
        const auto login = store.Login(server::Credential::CustomId, "last-map-arrival", /*create=*/true);
        ASSERT_TRUE(login);
        bool signedIn = false;
        account.PCLogin("last-map-arrival", [&] { signedIn = true; });
        ASSERT_TRUE(Pump(kit, [&] { return signedIn; })) << "no sign-in on the local server";
        ASSERT_TRUE(Pump(kit, [&] { return account.UserData().has_value(); })) << "saves wait for the stored stage";
        ASSERT_EQ(account.Level(), 1);
        // The arrival reads the run start choice; the run itself began here without the menu.
        MenuScene::IsNewGameStart = c.newGame;

        // The time of the arrival, in the hundredths of the statistic; the arrival comes
        // before the frame's own time is added, so within one frame of it.
        auto reported = [&](float arrivedAt) {
            const std::optional<int> value = RecordOf(store, login->Player);
            return value && std::abs(*value - LeaderboardData::RecordValue(arrivedAt)) <= 2;
        };
        ASSERT_EQ(MapNumAfterFlight(kit, true), 51);
        const float arrivedAt = GameManager::time;
        kit.Frames(1);
        EXPECT_TRUE(Pump(kit, [&] { return account.Level() == 51; })) << "stage 51 saved on the first arrival";
        if (c.reports) {
            EXPECT_TRUE(Pump(kit, [&] { return reported(arrivedAt); })) << "the time reported on arrival";
        } else {
            Pump(kit, [] { return false; }, 0.5);
            EXPECT_EQ(RecordOf(store, login->Player), std::nullopt);
        }

        // Back to map 50 with an older stage on the account and a better time in the run:
        // the next arrival saves and reports again.
        ASSERT_EQ(MapNumAfterFlight(kit, false), 50);
        account.SaveStage(30);
        ASSERT_TRUE(Pump(kit, [&] { return account.Level() == 30; }));
        GameManager::time = 1.0f;
        ASSERT_EQ(MapNumAfterFlight(kit, true), 51);
        const float secondArrival = GameManager::time;
        kit.Frames(1);
        EXPECT_TRUE(Pump(kit, [&] { return account.Level() == 51; })) << "stage 51 saved again";
        if (c.reports) {
            EXPECT_TRUE(Pump(kit, [&] { return reported(secondArrival); }))
                << "the second arrival's time is reported too";
        } else {
            Pump(kit, [] { return false; }, 0.5);
            EXPECT_EQ(RecordOf(store, login->Player), std::nullopt);
        }
    }
}

}  // namespace
}  // namespace slingcell::test
