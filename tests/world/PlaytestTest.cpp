// The simulated player's trap search on small fixture maps with the real game: a saw that
// throws the cell onto solid ground is found, named by spot and aim, and its replay shows
// it again; maps without such a place give nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/core/Replay.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Animator.h"
#include "game/GameManager.h"
#include "tests/kit/HeadlessGame.h"
#include "tools/playtest/Playtest.h"

namespace fs = std::filesystem;

namespace slingcell::test {
namespace {

// The real content with fixture maps standing as maps 6, 7 and 8.
struct FixtureContent : ContentFolder {
    explicit FixtureContent(const std::string& map7) {
        LinkEntries(SLINGCELL_TEST_CONTENT, "", {"maps"});
        const fs::path maps = fs::path(SLINGCELL_WORLD_FIXTURES) / "maps";
        fs::create_directories(Path() / "maps");
        Link(maps / "Corridor.tmj", "maps/Map_6_.tmj");
        Link(maps / (map7 + ".tmj"), "maps/Map_7_.tmj");
        Link(maps / "Corridor.tmj", "maps/Map_8_.tmj");
    }
};

playtest::Grid SmallGrid() {
    playtest::Grid g;
    g.Spacing = 6.0f;
    g.Angles = {15, 40, 140, 165};
    g.Pulls = {40, 340, 483};
    g.Waits = {0};
    return g;
}

TEST(Playtest, ASawThatThrowsTheCellOntoSolidGroundIsATrapNamedBySpotAndAim) {
    FixtureContent content("SawOverSolid");
    playtest::Playtester tester(content.Path());
    const auto found = playtest::SearchTraps(tester, 7, SmallGrid(), {});
    ASSERT_FALSE(found.empty()) << "the saw over the solid floor traps nobody";
    for (const auto& f : found) {
        EXPECT_EQ(f.Outcome.Result, playtest::End::Trapped) << playtest::Describe(f);
        EXPECT_EQ(f.Outcome.Map, 7);
        EXPECT_GE(f.Outcome.Hits, 1) << "trapped without the saw: " << playtest::Describe(f);
        EXPECT_NE(f.Outcome.What.find("invincible on solid ground"), std::string::npos) << playtest::Describe(f);
    }
    // From the start point a full flat launch to the right runs into the saw.
    const auto start = std::find_if(found.begin(), found.end(), [](const auto& f) {
        return f.From.Kind == "start" && f.With.Angle == 15.0f && f.With.Pull == 483.0f;
    });
    ASSERT_NE(start, found.end());
    EXPECT_EQ(playtest::Describe(*start).substr(0, 63), "map 7, from start (-6.00, -3.20), angle 15.00 pull 483.00: trap");

    // Its replay, played on a fresh game of its own content, ends in the same place.
    TempFolder out("trap");
    tester.WriteReplay(start->Outcome, 7, start->From.Position, out.Path());
    const engine::Replay replay = engine::Replay::Load(out.Path() / "replay.jsonl", slingcell::app::APP_NAME);
    EXPECT_EQ(replay.Frames.size(), start->Outcome.Frames.size());
    TempFolder data("data");
    auto rt = MakeHeadlessGame(out.Path() / "content", data.Path(), SLINGCELL_TEST_AUDIO);
    rt->LoadSceneNow("GameScene");
    for (const engine::FrameInput& f : replay.Frames) rt->RunFrame(f);
    engine::SceneObject* player = rt->FindIncludingInactive("Player");
    ASSERT_TRUE(player);
    EXPECT_EQ(GameManager::MapNum, 7);
    EXPECT_EQ(rt->Project().LayerName(player->Layer()), "PlayerInvincible");
    EXPECT_NEAR(player->Position().x, start->Outcome.Rest.x, 0.05f);
}

TEST(Playtest, MapsWhereEveryThrowOrRideEndsOnSoftGroundHaveNoTraps) {
    for (const std::string map : {"Corridor", "River"}) {
        SCOPED_TRACE(map);
        FixtureContent content(map);
        playtest::Playtester tester(content.Path());
        playtest::SearchStats stats;
        const auto found = playtest::SearchTraps(tester, 7, SmallGrid(), {}, &stats);
        EXPECT_GT(stats.Spots, 4);
        for (const auto& f : found) ADD_FAILURE() << playtest::Describe(f);
    }
}

}  // namespace
}  // namespace slingcell::test

namespace slingcell::test {
namespace {

// The noisy player on a plain floor whose route is only the crossing: with no noise it
// does what the planner found every time; with a launch budget of one it can still
// cross, as one launch suffices, and a broken route is refused with its file named.
TEST(Playtest, TheNoisyPlayerCrossesAPlainMapAndARouteFileIsCheckedAsItIsRead) {
    FixtureContent content("Corridor");
    TempFolder routes("routes");
    std::ofstream(routes.Path() / "Map_7_.json") << R"({"steps": [{"what": "map 7: to the exit", "cross": true}]})";
    const auto steps = playtest::LoadRoute(routes.Path() / "Map_7_.json");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_TRUE(steps[0].Cross);

    playtest::Playtester tester(content.Path());
    playtest::NoisyOptions exact;
    exact.Trials = 2;
    exact.Noise = 0.0f;
    const auto figures = playtest::MeasureNoisy(tester, 7, steps, 80.0f, 2, exact);
    EXPECT_EQ(figures.Trials, 2);
    EXPECT_EQ(figures.Completed, 2);
    EXPECT_GE(figures.Launches, 2);

    std::ofstream(routes.Path() / "Map_8_.json") << R"({"steps": [{"what": "map 8: nowhere", "angles": []}]})";
    try {
        playtest::LoadRoute(routes.Path() / "Map_8_.json");
        ADD_FAILURE() << "a step without angles was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Map_8_.json"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace slingcell::test

namespace slingcell::test {
namespace {

// A cell that lands in a pit against its far wall cannot climb out forwards (the wall
// takes its sideways speed); the noisy player hops back across the pit first and then
// climbs out, as a player would, instead of finding no launch at all.
TEST(Playtest, TheNoisyPlayerHopsBackOutOfAPitItLiesInAgainstTheFarWall) {
    FixtureContent content("Pit");
    TempFolder routes("routes");
    std::ofstream(routes.Path() / "Map_7_.json") << R"({"steps": [
        {"what": "map 7: into the pit, against its far wall", "rest": [-12.8, -12.0]},
        {"what": "map 7: out of the pit", "rest": [-8, 20]},
        {"what": "map 7: to the exit", "cross": true}]})";
    const auto steps = playtest::LoadRoute(routes.Path() / "Map_7_.json");
    playtest::Playtester tester(content.Path());
    playtest::NoisyOptions exact;
    exact.Trials = 1;
    exact.Noise = 0.0f;
    const auto figures = playtest::MeasureNoisy(tester, 7, steps, 80.0f, 3, exact);
    EXPECT_EQ(figures.Lost, 0) << "no launch found from the foot of the pit's wall";
    EXPECT_EQ(figures.Completed, 1);
}

}  // namespace
}  // namespace slingcell::test

namespace slingcell::test {
namespace {

// A content whose own run starts on a later map (a stretch recorded from map 17, say) is
// still started on the map the trial asks for.
TEST(Playtest, AContentWhoseRunStartsOnALaterMapIsStartedWhereTheTrialAsks) {
    ContentFolder content;
    content.LinkEntries(SLINGCELL_TEST_CONTENT, "", {"maps", "scenes"});
    content.LinkEntries(fs::path(SLINGCELL_TEST_CONTENT) / "scenes", "scenes", {"GameScene.json"});
    content.Write("scenes/GameScene.json",
                  WithStartMap(ReadFile(fs::path(SLINGCELL_TEST_CONTENT) / "scenes" / "GameScene.json"), 17));
    const fs::path maps = fs::path(SLINGCELL_WORLD_FIXTURES) / "maps";
    fs::create_directories(content.Path() / "maps");
    for (const int n : {6, 7, 8}) content.Link(maps / "Corridor.tmj", "maps/Map_" + std::to_string(n) + "_.tmj");

    playtest::Playtester tester(content.Path());
    const playtest::Trial t = tester.Launch(7, {-6.0f, -3.2f}, playtest::Aim{45.0f, 200.0f});
    EXPECT_EQ(t.Result, playtest::End::Rests) << t.What;
    EXPECT_EQ(t.Map, 7);
}

}  // namespace
}  // namespace slingcell::test

namespace slingcell::test {
namespace {

// Where the noisy player stands when it plans: a cell at rest on `at`, the route's
// steps from `first` on still to do, one trial without noise.
playtest::NoisyFigures PlayFrom(const std::string& map, const std::string& route, engine::Vec2 at, size_t first = 0) {
    FixtureContent content(map);
    TempFolder routes("routes");
    std::ofstream(routes.Path() / "Map_7_.json") << route;
    const auto steps = playtest::LoadRoute(routes.Path() / "Map_7_.json");
    playtest::Playtester tester(content.Path());
    playtest::NoisyOptions exact;
    exact.Trials = 1;
    exact.Noise = 0.0f;
    exact.Start = at;
    exact.FirstStep = first;
    return playtest::MeasureNoisy(tester, 7, steps, 80.0f, 3, exact);
}

// At the foot of a ledge's wall the route's angles run into the wall, and a hop back
// only gets somewhere else; a steep launch up along the wall gets onto the ledge, and
// the planner finds it rather than hopping away and back.
TEST(Playtest, TheNoisyPlayerAtTheFootOfALedgeJumpsUpAlongItsWall) {
    const auto figures = PlayFrom("Ledge", R"({"steps": [
        {"what": "map 7: onto the ledge", "rest": [0.5, 5.5], "angles": [55, 45, 65, 35]},
        {"what": "map 7: to the exit", "cross": true}]})", {-0.6f, -3.2f});
    EXPECT_EQ(figures.Completed, 1);
    EXPECT_EQ(figures.OutOfLaunches + figures.Lost, 0);
    EXPECT_LE(figures.Launches, 3) << "hopped about before climbing the ledge";
}

}  // namespace
}  // namespace slingcell::test

namespace slingcell::test {
namespace {

// A slab stands over a river that runs left to the soft bank the cell starts on. A launch
// that flies past the slab comes down in the river and is carried back to the bank,
// short of where it started to aim: judged by where it rests, it went too short, so a
// search over the drag length pulls ever harder and never finds the slab. Judged by
// where it came down, it went too far. Both the noisy player's planner and the search
// that records the whole-game run find the landing on the slab in one launch.
constexpr const char* SLAB_ROUTE = R"({"steps": [
    {"what": "map 7: onto the slab over the river", "rest": [2.1, 3.9], "angles": [45]}]})";

TEST(Playtest, ALaunchIntoARiverIsJudgedByWhereItCameDownNotWhereItWasCarried) {
    const auto figures = PlayFrom("RiverSlab", SLAB_ROUTE, {-6.0f, -3.2f});
    EXPECT_EQ(figures.Completed, 1);
    EXPECT_EQ(figures.Launches, 1) << "the slab was not found in one launch";

    // The recorded-run search, from the same start point (a run starting on map 7).
    FixtureContent content("RiverSlab");
    TempFolder routes("routes");
    std::ofstream(routes.Path() / "Map_7_.json") << SLAB_ROUTE;
    TempFolder out("run");
    const std::string command = std::string("'") + SLINGCELL_REPLAYGEN + "' '" + (out.Path() / "run.jsonl").string() +
                                "' --from 7 --to 7 --content '" + content.Path().string() + "' --routes '" + routes.Path().string() +
                                "' 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_TRUE(child) << command;
    std::string printed;
    for (char buffer[512]; std::fgets(buffer, sizeof buffer, child);) printed += buffer;
    EXPECT_EQ(pclose(child), 0) << printed;
    const size_t slab = printed.find("map 7: onto the slab over the river");
    ASSERT_NE(slab, std::string::npos) << printed;
    const std::string line = printed.substr(slab, printed.find('\n', slab) - slab);
    EXPECT_EQ(line.find("on the way"), std::string::npos) << printed;
    EXPECT_NE(printed.find("map 7 reached"), std::string::npos) << printed;
}

}  // namespace
}  // namespace slingcell::test

namespace slingcell::test {
namespace {

// A chest's text comes a moment after its lid opens and stops play; a press made just
// then is lost (on a narrow perch, every launch the planner tried from there was, and
// it found none). After a launch that opens a chest, the noisy player waits for the
// text, closes it and only then aims again, as a player does.
TEST(Playtest, TheNoisyPlayerClosesAChestsTextBeforeItAimsAgain) {
    FixtureContent content("Chests");
    TempFolder routes("routes");
    std::ofstream(routes.Path() / "Map_7_.json") << R"({"steps": [
        {"what": "map 7: onto the chest", "rest": [3.5, 4.5], "open": "Chest"},
        {"what": "map 7: to the exit", "cross": true}]})";
    const auto steps = playtest::LoadRoute(routes.Path() / "Map_7_.json");
    playtest::Playtester tester(content.Path());
    std::vector<std::vector<engine::FrameInput>> played;
    playtest::NoisyOptions exact;
    exact.Trials = 1;
    exact.Noise = 0.0f;
    exact.Start = engine::Vec2{3.0f, -3.2f};
    exact.Played = &played;
    const auto figures = playtest::MeasureNoisy(tester, 7, steps, 100.0f, 2, exact);
    EXPECT_EQ(figures.Completed, 1);
    ASSERT_EQ(played.size(), 1u);

    // The trial played again: the lid opens, its text shows and is closed, then the next press.
    TempFolder data("data");
    auto rt = MakeHeadlessGame(tester.SpotContent(7, {3.0f, -3.2f}), data.Path(), SLINGCELL_TEST_AUDIO);
    rt->LoadSceneNow("GameScene");
    int opened = -1, shown = -1, closed = -1, pressAfter = -1;
    bool wasDown = false;
    for (size_t i = 0; i < played[0].size(); ++i) {
        const engine::FrameInput& f = played[0][i];
        const int frame = static_cast<int>(i);
        if (f.MouseDown && !wasDown && opened >= 0 && pressAfter < 0) pressAfter = frame;
        wasDown = f.MouseDown;
        rt->RunFrame(f);
        if (GameManager::MapNum != 7) break;
        engine::SceneObject* chest = rt->FindIncludingInactive("Chest");
        auto* lid = chest ? chest->GetComponent<engine::Animator>() : nullptr;
        if (opened < 0 && lid && lid->GetBool("IsOpen")) opened = frame;
        engine::SceneObject* message = rt->FindIncludingInactive("MessageWindow");
        const bool showing = message && message->ActiveInHierarchy();
        if (showing && shown < 0) shown = frame;
        if (!showing && shown >= 0 && closed < 0) closed = frame;
    }
    ASSERT_GE(opened, 0) << "the chest was never opened";
    ASSERT_GE(shown, 0) << "its text never showed";
    ASSERT_GE(closed, 0) << "its text was never closed";
    EXPECT_GT(pressAfter, closed) << "opened at " << opened << ", pressed at frame " << pressAfter << ", the text showed from " << shown << " to " << closed;
}

}  // namespace
}  // namespace slingcell::test

namespace slingcell::test {
namespace {

// The trap search launches every aim from one standing on a copy of that game (a child
// process) instead of a game made afresh for each: the trials come out the same, the
// traps with the same frames, so their replays show the same thing.
TEST(Playtest, LaunchesPlayedOnCopiesOfOneStandingEndAsLaunchesFromFreshGames) {
    FixtureContent content("SawOverSolid");
    playtest::Playtester tester(content.Path());
    const engine::Vec2 start{-6.0f, -3.2f};
    const std::vector<playtest::Aim> aims{{15, 483, 0}, {40, 40, 0}, {65, 340, 0}, {140, 200, 0}, {15, 340, 30}};
    const std::vector<playtest::Trial> copies = tester.LaunchAll(7, start, aims);
    ASSERT_EQ(copies.size(), aims.size());
    bool trapped = false;
    for (size_t i = 0; i < aims.size(); ++i) {
        SCOPED_TRACE(playtest::Describe(aims[i]));
        const playtest::Trial fresh = tester.Launch(7, start, aims[i]);
        EXPECT_EQ(copies[i].Result, fresh.Result);
        EXPECT_EQ(copies[i].What, fresh.What);
        EXPECT_EQ(copies[i].Map, fresh.Map);
        EXPECT_EQ(copies[i].Rest.x, fresh.Rest.x);
        EXPECT_EQ(copies[i].Rest.y, fresh.Rest.y);
        EXPECT_EQ(copies[i].Hits, fresh.Hits);
        EXPECT_EQ(copies[i].Health, fresh.Health);
        EXPECT_EQ(copies[i].Launched, fresh.Launched);
        if (playtest::IsFailure(fresh.Result)) {
            trapped = true;
            ASSERT_EQ(copies[i].Frames.size(), fresh.Frames.size());
            for (size_t f = 0; f < fresh.Frames.size(); ++f) {
                ASSERT_EQ(copies[i].Frames[f].MousePosition.x, fresh.Frames[f].MousePosition.x) << "frame " << f;
                ASSERT_EQ(copies[i].Frames[f].MousePosition.y, fresh.Frames[f].MousePosition.y) << "frame " << f;
                ASSERT_EQ(copies[i].Frames[f].MouseDown, fresh.Frames[f].MouseDown) << "frame " << f;
                ASSERT_EQ(copies[i].Frames[f].Clicks, fresh.Frames[f].Clicks) << "frame " << f;
            }
        }
    }
    EXPECT_TRUE(trapped) << "none of the aims ran into the saw";
}

}  // namespace
}  // namespace slingcell::test

namespace slingcell::test {
namespace {

// With too little health for a launch that gets anywhere (the cheapest leaves less than
// another launch costs, every longer one kills), the noisy player has run out of health:
// that is a death, not a launch it failed to find.
TEST(Playtest, ANoisyPlayerWithTooLittleHealthForAnyLaunchCountsAsDead) {
    FixtureContent content("Corridor");
    TempFolder routes("routes");
    std::ofstream(routes.Path() / "Map_7_.json") << R"({"steps": [{"what": "map 7: to the exit", "cross": true}]})";
    const auto steps = playtest::LoadRoute(routes.Path() / "Map_7_.json");
    playtest::Playtester tester(content.Path());
    playtest::NoisyOptions exact;
    exact.Trials = 1;
    exact.Noise = 0.0f;
    const auto figures = playtest::MeasureNoisy(tester, 7, steps, 1.0f, 2, exact);
    EXPECT_EQ(figures.Completed, 0);
    EXPECT_EQ(figures.Died, 1);
    EXPECT_EQ(figures.Lost, 0) << "counted as no launch found";
}

}  // namespace
}  // namespace slingcell::test

namespace slingcell::test {
namespace {

// In a pit against its far wall, no launch gets the cell out and well on (the wall takes
// the sideways speed of every steep one, and none gets closer): the planner backs off
// for a run-up, to the nearest place its launches reach from which one launch does it
// (a few units back in the pit). Without that search it takes the launch that ends
// farthest away, all the way back at the map's left end, and needs one launch more
// than the five this trial allows.
TEST(Playtest, TheNoisyPlayerBacksOffForARunUpWhenNoLaunchDoesTheStepFromWhereItLies) {
    for (const bool runUps : {true, false}) {
        SCOPED_TRACE(runUps ? "with the run-up search" : "without the run-up search");
        FixtureContent content("Pit");
        TempFolder routes("routes");
        std::ofstream(routes.Path() / "Map_7_.json") << R"({"steps": [
            {"what": "map 7: into the pit, against its far wall", "rest": [-12.8, -12.0], "angles": [35]},
            {"what": "map 7: out of the pit and well on", "rest": [0, 20], "angles": [55, 35]},
            {"what": "map 7: to the exit", "cross": true, "angles": [35]}]})";
        const auto steps = playtest::LoadRoute(routes.Path() / "Map_7_.json");
        playtest::Playtester tester(content.Path());
        playtest::NoisyOptions exact;
        exact.Trials = 1;
        exact.Noise = 0.0f;
        exact.Budget = 5;
        exact.RunUps = runUps;
        const auto figures = playtest::MeasureNoisy(tester, 7, steps, 80.0f, 3, exact);
        EXPECT_EQ(figures.Completed, runUps ? 1 : 0);
        EXPECT_EQ(figures.OutOfLaunches, runUps ? 0 : 1);
        EXPECT_EQ(figures.Lost, 0);
    }
}

}  // namespace
}  // namespace slingcell::test
