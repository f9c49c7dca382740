#pragma once
// The simulated player: the real game headless (the game scene, the maps, the physics and
// the touch input a player gives), started on any map with the cell on any spot, and
// launched by a press, a drag and a release in the reference canvas, as a finger does.
//
// A trial is one launch followed until the cell rests, on whatever map it ends on
// (knock-backs and map lines included), and then tried: a rest from which a real press,
// drag and release launches again is a rest; one where none does for a few seconds of
// game time is a trap. Every trial starts a fresh game, so its frames, written as a
// replay, show it again in the window (WriteReplay).
//
//   Playtester tester(contentDir);
//   for (const Spot& spot : tester.Spots(10, CiGrid(), {})) ...
//   Trial t = tester.Launch(10, spot.Position, Aim{35, 300});
//
// One tester at a time in a process (the game keeps its run in static state).

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Input.h"
#include "engine/core/Math.h"

namespace slingcell::playtest {

// A launch as the player makes it: the drag from the middle of the reference canvas is
// `Pull` pixels long and points away from `Angle` (degrees above the horizontal to the
// right; over 90 launches to the left, below 0 into the ground), released after `Wait`
// frames of standing.
struct Aim {
    float Angle = 45.0f;
    float Pull = 300.0f;
    int Wait = 0;
};
std::string Describe(const Aim& aim);

// Where a trial starts: the cell is put there when the game scene loads.
struct Spot {
    engine::Vec2 Position{};
    std::string Kind;   // "entry", "start", "route" or "ground"
};
std::string Describe(const Spot& spot);

// How densely the trap search looks: spots every `Spacing` units along the grounds, and
// every aim of Angles x Pulls x Waits from each.
struct Grid {
    float Spacing = 2.0f;
    std::vector<float> Angles;
    std::vector<float> Pulls;
    std::vector<int> Waits;
};
Grid CiGrid();      // quick enough for every map in the test suite
Grid DenseGrid();   // a long search by command

enum class End {
    Rests,        // came to rest and a launch from there works
    Ended,        // an ending's credit rolled and the menu came
    Trapped,      // came to rest where no launch ever happens again
    Fell,         // left the world downwards
    Died,         // health ran out (from a full run of health: worn down by hazards)
    Restless,     // never came to rest
    BadSpot,      // the start spot is no place to stand (not a trial)
};
bool IsFailure(End end);
const char* Name(End end);

struct Trial {
    End Result = End::Rests;
    std::string What;          // how it ended, in words
    int Map = 0;               // where it ended
    engine::Vec2 Rest{};
    int Hits = 0;              // knock-backs taken on the way
    float Health = 0.0f;       // health left
    bool Launched = false;     // the aimed release launched
    std::vector<engine::FrameInput> Frames;  // every frame from the scene load
};

class Playtester {
public:
    // content: the game's content folder (the maps are read from its maps/).
    explicit Playtester(std::filesystem::path content);
    ~Playtester();
    Playtester(const Playtester&) = delete;
    Playtester& operator=(const Playtester&) = delete;

    [[nodiscard]] const std::filesystem::path& Content() const { return content; }

    // The spots of a map worth launching from: the entry points, the start point of a
    // run, the given rests of the map's route, and spots every grid.Spacing units along
    // the top of every ground the cell can stand on (only those where a cell put there
    // comes to rest unhurt).
    std::vector<Spot> Spots(int map, const Grid& grid, const std::vector<engine::Vec2>& routeRests);

    // One trial on `map` with the cell put on `spot`.
    Trial Launch(int map, engine::Vec2 spot, const Aim& aim);
    // A trial for each aim, the same as Launch for each but for a fraction of the time:
    // the cell is put on the spot once and each launch played on a copy of that game
    // (a forked process). Only the failures keep their frames.
    std::vector<Trial> LaunchAll(int map, engine::Vec2 spot, const std::vector<Aim>& aims);

    // The folder of a content whose game scene starts its run on `map` with the cell at
    // `spot` (links to the real content, the scene rewritten), made on first use and
    // kept while the tester lives.
    std::filesystem::path SpotContent(int map, engine::Vec2 spot);

    // Writes a trial as a replay (frames from the scene load) into dir, with a content
    // folder of links that starts the run where the trial started, and a note of the
    // command that shows it in the window. Returns that command.
    std::string WriteReplay(const Trial& trial, int map, engine::Vec2 spot, const std::filesystem::path& dir);

private:
    std::filesystem::path content;
    std::filesystem::path scratch;
    std::map<std::string, std::filesystem::path> spotContents;
    std::string sceneText;
};

// The rests of a recorded run (the frames where a press began with the cell at rest),
// by map. Reads the replay on the content; an empty map when the file is missing.
std::map<int, std::vector<engine::Vec2>> RouteRests(const std::filesystem::path& content, const std::filesystem::path& replay);

// ---- the trap search ----

struct TrapFinding {
    int Map = 0;
    Spot From;
    Aim With;
    Trial Outcome;
};

struct SearchStats {
    int Spots = 0;
    int Trials = 0;
};

// Every spot of the map against every aim of the grid; the failures, in the order found.
std::vector<TrapFinding> SearchTraps(Playtester& tester, int map, const Grid& grid, const std::vector<engine::Vec2>& routeRests,
                                     SearchStats* stats = nullptr);
std::string Describe(const TrapFinding& finding);

// ---- difficulty ----

// The cheapest route through one map, as the recorded run plays it.
struct RouteFigures {
    int Map = 0;
    float ArrivalHealth = 0.0f;
    float Spent = 0.0f;        // launch costs and hits
    float Gained = 0.0f;       // viruses and cells
    float LowestHealth = 100.0f;
    int Launches = 0;
};
std::map<int, RouteFigures> MeasureRoute(const std::filesystem::path& content, const std::filesystem::path& replay);

// One step of a map's route (tools/replaygen/routes/Map_N_.json): where the cell must
// come to rest, unhurt, and what must be done by then; or the crossing to the next map;
// or the ending.
struct RouteStep {
    std::string What;
    float MinX = -1e9f, MaxX = 1e9f;
    bool Cross = false;
    bool Ending = false;
    std::string Kill, Take, Open;   // a virus dead, a cell taken, a chest open
    bool Timed = false;             // waiting before the launch may be needed
    std::vector<float> Angles{35, 45, 25, 55, 15, 65, 75};
};
// Throws std::runtime_error naming the file and the step on a broken route.
std::vector<RouteStep> LoadRoute(const std::filesystem::path& file);

// The noisy player: from the map's left entry with the health the cheapest route
// arrives with, at every rest it picks the launch the route planner would (the
// shortest drag that does the route's next step, tried on a copy of the game), then
// releases it with the aim off by a normally distributed error of `Noise` reference
// pixels in each direction. A trial succeeds when the cell crosses onto the next map
// (or, on the last map, when its last step before the ending is done) and fails when
// the player dies, is trapped, finds no launch or spends `Budget` launches.
struct NoisyOptions {
    int Trials = 16;
    unsigned Seed = 1;
    float Noise = 3.0f;
    int Budget = 0;            // 0: three times the route's launches on the map, at least 6
    // Where the trials start instead of the left entry (a cell put there, at rest), and
    // the route's first step still to do from there (the ones before count as done).
    std::optional<engine::Vec2> Start;
    size_t FirstStep = 0;
    // Only the trials numbered From to To (from 1, both included; 0: to the last) of the
    // Trials, each seeded by its number, so that shares of them played in different
    // processes add up to the same figures as all of them in one.
    int From = 1, To = 0;
    // When set, every trial's frames from the scene load (on the content
    // Playtester::SpotContent gives for its start, with the arrival health) are added.
    std::vector<std::vector<engine::FrameInput>>* Played = nullptr;
    // The run-up search (when no launch does the step from here and none gets closer,
    // a launch to a nearby place from which one does); off only to see what it is for.
    bool RunUps = true;
};
struct NoisyFigures {
    int Map = 0;
    int Trials = 0;
    int Completed = 0;
    int Died = 0, Trapped = 0, OutOfLaunches = 0, Lost = 0;
    int Launches = 0;          // over the completed trials
};
NoisyFigures MeasureNoisy(Playtester& tester, int map, const std::vector<RouteStep>& steps, float arrivalHealth, int routeLaunches,
                          const NoisyOptions& options);

}  // namespace slingcell::playtest
