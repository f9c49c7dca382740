// Viruses, healing cells and chests on the real game scene: what touching them does to
// the player and the run, and what is left of them when their map is entered again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/AudioManager.h"
#include "audio/BgmAudio.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "engine/render/Animator.h"
#include "engine/render/ParticleBurst.h"
#include "game/GameManager.h"
#include "game/PlayerObserver.h"
#include "tests/world/WorldKit.h"
#include "world/Chest.h"

namespace slingcell::test {
namespace {

// Into a pickup floating in the air, and the frames for its trigger to report.
void Touch(WorldKit& kit, const std::string& name) {
    engine::SceneObject* pickup = kit.InMap(name);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_NE(pickup, nullptr) << name;
    kit.PlacePlayer(pickup->Position());
    kit.Frames(2);
}

// Leaves the current map through its finish line and comes back through the next
// map's left line.
void LeaveAndComeBack(WorldKit& kit) {
    const int map = GameManager::MapNum;
    kit.PlacePlayer({29.0f, 0.0f}, {8.0f, 2.0f});
    ASSERT_TRUE(kit.RunUntil([&] { return GameManager::MapNum == map + 1; }, 120));
    kit.PlacePlayer({-29.0f, 0.0f}, {-8.0f, 2.0f});
    ASSERT_TRUE(kit.RunUntil([&] { return GameManager::MapNum == map; }, 120));
    kit.Frames(2);
    // Takes the player away from the line it has just come in by, so the checks that follow are
    // made on this map.
    kit.PlacePlayer({0.0f, -3.0f});
    kit.Frames(1);
}

// A killed virus stays in the map for a while with its sprite hidden, so finding the object is not
// enough to call it alive.
bool IsAlive(WorldKit& kit, int k) {
    engine::SceneObject* virus = kit.InMap("Virus (" + std::to_string(k) + ")");
    return virus && !virus->IsDestroying() && virus->FindChild("Virus_Sprite")->ActiveSelf();
}

// An object marked for destruction can still be found until the frame ends; here it already counts
// as gone.
bool Present(WorldKit& kit, const std::string& name) {
    engine::SceneObject* o = kit.InMap(name);
    return o && !o->IsDestroying();
}

// Collects chest messages for as long as it lives. The subscription holds this object's address,
// so the destructor has to end it. Tests declare it after the kit, so it is destroyed first.
struct ChestMessages {
    std::vector<std::string> Shown;
    void Record(const std::string& message) { Shown.push_back(message); }
    ChestMessages() { PlayerObserver::OnChestOpened.Subscribe<&ChestMessages::Record>(this); }
    ~ChestMessages() { PlayerObserver::OnChestOpened.Unsubscribe<&ChestMessages::Record>(this); }
};

std::vector<std::string> ChestLines(WorldKit& kit) {
    auto text = engine::PlatformServices::Of(kit.Rt()).Phrases().Find("Chest");
    std::vector<std::string> lines;
    size_t start = 0;
    // Cuts the phrase at each newline, and the rest after the last one is added below: "a\nb"
    // gives two lines, and a newline at the very end would give an empty last line.
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(text->substr(start, end - start));
    lines.push_back(text->substr(start));
    return lines;
}

bool IsOpen(WorldKit& kit, const std::string& chest) {
    return kit.InMap(chest)->GetComponent<engine::Animator>()->GetBool("IsOpen");
}

TEST(Viruses, KillingOneHealsByTwentyUpToFull) {
    // 40 + 20 gives 60, while 90 + 20 would be 110 and stops at 100. Each pair gets a fresh game,
    // so the virus is there again.
    for (auto [before, after] : {std::pair{40.0f, 60.0f}, std::pair{90.0f, 100.0f}}) {
        WorldKit kit({{7, "Viruses"}}, 7);
        kit.LoadGame();
        GameManager::Health = before;
        Touch(kit, "Virus (2)");
        EXPECT_FLOAT_EQ(GameManager::Health, after);
        EXPECT_EQ(kit.Played("virus_killed"), 1);
    }
}

TEST(Viruses, AKilledVirusBurstsCountsEveryNewTouchAgainAndIsGoneTwoSecondsAfterTheFirst) {
    WorldKit kit({{7, "Viruses"}}, 7);
    kit.LoadGame();
    // Low enough that two heals stay below full and both can be seen: 50 + 20 + 20 = 90.
    GameManager::Health = 50.0f;
    Touch(kit, "Virus (0)");
    engine::SceneObject* virus = kit.InMap("Virus (0)");
    ASSERT_NE(virus, nullptr);
    EXPECT_FALSE(virus->FindChild("Virus_Sprite")->ActiveSelf());
    auto* burst = virus->GetComponent<engine::ParticleBurst>();
    EXPECT_TRUE(burst->IsAlive());

    // Its trigger stays while it waits to be removed: a new touch is a kill again, with
    // a fresh burst, the sound and the heal.
    kit.PlacePlayer({-12.0f, 8.0f});
    kit.Frames(40);
    // Without this, the check after the second touch could be seeing the first burst still
    // playing.
    ASSERT_FALSE(burst->IsAlive()) << "the first burst is over";
    Touch(kit, "Virus (0)");
    EXPECT_FLOAT_EQ(GameManager::Health, 90.0f);
    EXPECT_EQ(kit.Played("virus_killed"), 2);
    EXPECT_TRUE(burst->IsAlive());

    // Removed 2 s after the first kill, not the second.
    kit.RunSeconds(1.0);
    // With frames of 1/60 s, the two touches and the 40 frames between them take about 0.7 s, so
    // this is about 1.7 s after the first kill and the next check about 2.3 s. Counted from the
    // second kill, removal would come only at about 2.7 s.
    EXPECT_NE(kit.InMap("Virus (0)"), nullptr);
    kit.RunSeconds(0.6);
    EXPECT_EQ(kit.InMap("Virus (0)"), nullptr);
}

TEST(Viruses, TheWallOpensOnTheLastLiveVirusAmongTheSixNames) {
    WorldKit kit({{7, "Viruses"}, {8, "Corridor"}}, 7);
    kit.LoadGame();
    // The wall is checked before each touch, so opening one virus too early fails as surely as not
    // opening at all.
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(Present(kit, "MaceWall")) << "still shut before virus " << k;
        Touch(kit, "Virus (" + std::to_string(k) + ")");
        EXPECT_FALSE(IsAlive(kit, k));
    }
    // "Virus (6)" is never waited for; the wall goes at once, while the last burst plays.
    EXPECT_TRUE(IsAlive(kit, 6));
    EXPECT_FALSE(Present(kit, "MaceWall"));
    EXPECT_TRUE(kit.InMap("Virus (5)")->GetComponent<engine::ParticleBurst>()->IsAlive());
    // Opening the wall stores the number of the cleared map, here 7, which later arrivals compare
    // with their own.
    EXPECT_EQ(GameManager::RecentVirus, 7);
    kit.Frames(1);
    EXPECT_EQ(kit.InMap("MaceWall"), nullptr);

    // A kill after the wall is gone changes nothing.
    GameManager::RecentVirus = 3;
    // The marker was set to 3 by hand just before; had this kill run the opening again, it would
    // be back at 7.
    Touch(kit, "Virus (6)");
    EXPECT_EQ(GameManager::RecentVirus, 3);
}

TEST(Viruses, ReenteringAMapRemovesItsVirusesAndWallOnceTheRunClearedItOrALaterMap) {
    struct Case {
        int recentVirus;
        bool shown;
    };
    // Map 7 keeps its viruses while the marker is below 7 (0 and 6) and loses them from 7 on (7
    // and 9).
    for (const Case c : {Case{0, true}, Case{6, true}, Case{7, false}, Case{9, false}}) {
        SCOPED_TRACE(c.recentVirus);
        WorldKit kit({{7, "Viruses"}, {8, "Corridor"}}, 7);
        kit.LoadGame();
        Touch(kit, "Virus (0)");  // a single kill opens nothing and is not remembered
        // Set after the touch and before leaving, so this is the value the next arrival reads.
        GameManager::RecentVirus = c.recentVirus;
        LeaveAndComeBack(kit);
        for (int k = 0; k <= 6; ++k) EXPECT_EQ(Present(kit, "Virus (" + std::to_string(k) + ")"), c.shown) << k;
        EXPECT_EQ(Present(kit, "MaceWall"), c.shown);
    }
}

// Here the game itself writes the marker, where the test above sets it by hand. "Virus (6)" was
// never touched, yet it goes with the rest.
TEST(Viruses, ClearingAMapKeepsItOpenOnTheNextArrival) {
    WorldKit kit({{7, "Viruses"}, {8, "Corridor"}}, 7);
    kit.LoadGame();
    for (int k = 0; k < 6; ++k) Touch(kit, "Virus (" + std::to_string(k) + ")");
    LeaveAndComeBack(kit);
    EXPECT_FALSE(Present(kit, "MaceWall"));
    EXPECT_FALSE(Present(kit, "Virus (6)"));
}

TEST(Cells, TakingOneHealsByFiftyAndMarksTheRun) {
    WorldKit kit({{7, "Cells"}}, 7);
    kit.LoadGame();
    GameManager::Health = 30.0f;
    Touch(kit, "Cell");
    EXPECT_FLOAT_EQ(GameManager::Health, 80.0f);
    // On map 7 the two cells leave different markers, 6.5 for "Cell" and 7 for "LastCell"; the
    // next test shows what they decide.
    EXPECT_FLOAT_EQ(GameManager::RecentHeal, 6.5f);
    EXPECT_EQ(kit.Played("item"), 1);
    EXPECT_EQ(kit.InMap("Cell"), nullptr);
    Touch(kit, "LastCell");
    EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
    EXPECT_FLOAT_EQ(GameManager::RecentHeal, 7.0f);
}

TEST(Cells, WhatIsLeftOnTheNextArrivalFollowsTheMarkerOfTheCellTakenLast) {
    struct Case {
        std::vector<std::string> taken;
        bool cellBack;
        bool lastCellBack;
    };
    // With the marker at 6.5 only "Cell" is gone. At 7 both are gone, even though "Cell" was never
    // taken.
    const std::vector<Case> cases = {
        {{"Cell"}, false, true},
        {{"LastCell"}, false, false},
        // The marker is the latest cell's, not the highest: the last cell returns.
        {{"LastCell", "Cell"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken.back());
        WorldKit kit({{7, "Cells"}, {8, "Corridor"}}, 7);
        kit.LoadGame();
        for (const std::string& cell : c.taken) Touch(kit, cell);
        LeaveAndComeBack(kit);
        EXPECT_EQ(Present(kit, "Cell"), c.cellBack);
        EXPECT_EQ(Present(kit, "LastCell"), c.lastCellBack);
    }
}

TEST(Chests, ALoreChestOpensAtOnceAndGivesItsTextKeyAndFlagAfterOneAndAQuarterSeconds) {
    WorldKit kit({{7, "Chests"}, {8, "Corridor"}}, 7);
    ChestMessages messages;
    kit.LoadGame();
    auto& prefs = engine::PlatformServices::Of(kit.Rt()).Prefs();
    ASSERT_FALSE(IsOpen(kit, "Chest"));

    Touch(kit, "Chest");
    // Read after the two frames of the touch, so the measured wait can fall a little short of 1.25
    // s; the tolerance of two frames covers that.
    const double touched = kit.Rt().GetTime().GameTime;
    EXPECT_TRUE(IsOpen(kit, "Chest"));
    EXPECT_EQ(kit.Played("openchest"), 1);
    ASSERT_TRUE(kit.RunUntil([&] { return !messages.Shown.empty(); }, 200));
    EXPECT_NEAR(kit.Rt().GetTime().GameTime - touched, 1.25, 2.0 / 60.0);
    ASSERT_EQ(messages.Shown.size(), 1u);
    // The chest's index, 3, picks the line of the phrase counted from 0, the "Chest3" key and the
    // entry in the list of flags.
    EXPECT_EQ(messages.Shown[0], ChestLines(kit)[3]);
    EXPECT_EQ(prefs.GetInt("Chest3", 0), 1);
    EXPECT_TRUE(GameManager::IsOpenChestList[3]);
    kit.Unfreeze();

    // An open chest does nothing; it starts open on the next arrival.
    kit.PlacePlayer({0.0f, 2.0f});
    kit.Frames(30);
    Touch(kit, "Chest");
    // Longer than the 1.25 s wait, so a second opening would have shown its message by now.
    kit.RunSeconds(1.5);
    EXPECT_EQ(messages.Shown.size(), 1u);
    LeaveAndComeBack(kit);
    EXPECT_TRUE(IsOpen(kit, "Chest"));
}

TEST(Chests, SwitchingTheMapDuringTheWaitCancelsTheOpening) {
    WorldKit kit({{7, "Chests"}, {8, "Corridor"}}, 7);
    ChestMessages messages;
    kit.LoadGame();
    Touch(kit, "Chest");
    kit.RunSeconds(0.5);
    // Starts close to the line, so the map changes while the opening is still waiting.
    kit.PlacePlayer({30.0f, -3.0f}, {8.0f, 0.0f});
    ASSERT_TRUE(kit.RunUntil([&] { return GameManager::MapNum == 8; }, 60));
    // Well past the moment the message was due, so an opening that had survived the switch would
    // show up here.
    kit.RunSeconds(2.0);
    EXPECT_TRUE(messages.Shown.empty());
    EXPECT_FALSE(engine::PlatformServices::Of(kit.Rt()).Prefs().HasKey("Chest3"));
    EXPECT_FALSE(GameManager::IsOpenChestList[3]);
    kit.PlacePlayer({-29.0f, 0.0f}, {-8.0f, 2.0f});
    ASSERT_TRUE(kit.RunUntil([&] { return GameManager::MapNum == 7; }, 120));
    kit.Frames(2);
    EXPECT_FALSE(IsOpen(kit, "Chest")) << "closed again on the next arrival";
}

TEST(Chests, TheFinalChestStopsTheMusicShowsItsTextAndIsClosedAgainOnTheNextArrival) {
    WorldKit kit({{50, "Corridor"}, {51, "Chests"}}, 51);
    ChestMessages messages;
    kit.LoadGame();
    engine::AudioSource* music = AudioManager::Instance()->BgmAudio.Get()->Source();
    ASSERT_TRUE(music->IsPlaying());
    // A copy, compared after the opening: the special chest saves its "Chest-1" key but must leave
    // the lore chests' flags as they were.
    const std::vector<bool> flagsBefore = GameManager::IsOpenChestList;

    Touch(kit, "FinalChest");
    ASSERT_TRUE(kit.RunUntil([&] { return !messages.Shown.empty(); }, 200));
    EXPECT_EQ(messages.Shown[0], Chest::SPECIAL_TEXT);
    EXPECT_EQ(std::count(messages.Shown[0].begin(), messages.Shown[0].end(), '\n'), 3);
    // Compares where the last match begins with where the ending would have to begin, which holds
    // only if the text ends with this sentence. Both sizes are in bytes, so the Korean letters do
    // not upset the sum.
    EXPECT_EQ(messages.Shown[0].rfind("셀은 암세포다."), messages.Shown[0].size() - std::string("셀은 암세포다.").size());
    EXPECT_FALSE(music->IsPlaying());
    EXPECT_EQ(engine::PlatformServices::Of(kit.Rt()).Prefs().GetInt("Chest-1", 0), 1);
    EXPECT_EQ(GameManager::IsOpenChestList, flagsBefore);
    kit.Unfreeze();

    // Back from map 50: closed, and it opens again.
    kit.PlacePlayer({-29.0f, 0.0f}, {-8.0f, 2.0f});
    // Goes out by the left line, since the finish line of map 51 leads nowhere; LeaveAndComeBack
    // would not work here.
    ASSERT_TRUE(kit.RunUntil([&] { return GameManager::MapNum == 50; }, 120));
    kit.PlacePlayer({29.0f, 0.0f}, {8.0f, 2.0f});
    ASSERT_TRUE(kit.RunUntil([&] { return GameManager::MapNum == 51; }, 120));
    kit.Frames(2);
    // Unlike a lore chest, it starts closed although its key is already saved.
    EXPECT_FALSE(IsOpen(kit, "FinalChest"));
    Touch(kit, "FinalChest");
    ASSERT_TRUE(kit.RunUntil([&] { return messages.Shown.size() == 2; }, 200));
}

}  // namespace
}  // namespace slingcell::test
