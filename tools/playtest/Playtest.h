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

}  // namespace slingcell::playtest
