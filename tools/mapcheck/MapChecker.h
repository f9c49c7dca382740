#pragma once
// Checks the maps of a content folder (maps/Map_N_.tmj) against what the game relies
// on, without running them: each map is read with the Tiled loader and its objects'
// colliders are measured from their descriptions. docs/maps.md lists the rules; in
// brief, for each map:
//   - it loads; it is 64 x 32 units and of its season (maps 1-20 spring, 21-36
//     autumn, 37-45 winter, 46 and later final);
//   - a "Story{N}" phrase exists;
//   - one finish line (except on the last map) and one left line (none on map 1), the
//     left one entirely left of x = -30.5, the right one right of 30.5 (with room for
//     the player), reaching from the floor to the top of the map; an end without a
//     line is walled up to the top;
//   - the player entering from a neighbour at x = -30.5 or 30.5, at any height its
//     line lets through, overlaps no solid; the game scene's start point is clear;
//   - ground under every x (no pit without a floor);
//   - viruses are direct children named "Virus (0)" to "Virus (5)", each with its
//     "Virus_Sprite", and a map with viruses has one "MaceWall" (and one without none);
//   - chest indices lie in 0..10, or -1 on the last map only; moving saws run left to right.
// Across maps: no holes in the numbering up to the highest map present, nothing above
// the last map, each lore chest once. Maps not made yet are not errors: the line of the
// highest map that leads on is reported as pending, and the rules that need every map
// (every lore chest placed, the special chest on the last map) are checked once the
// last map exists.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace slingcell {

class MapChecker {
public:
    static constexpr float MAP_WIDTH = 64.0f;
    static constexpr float MAP_HEIGHT = 32.0f;
    static constexpr float ENTRY_X = 30.5f;
    // Room the player needs around its centre: its radius at full health (0.5 x 0.55),
    // rounded up.
    static constexpr float PLAYER_RADIUS = 0.3f;
    static constexpr int LORE_CHESTS = 11;

    struct Options {
        std::filesystem::path ContentDir;
        // The last map; 0 reads EndMapNum from the game scene (51 when it has none).
        int EndMapNum = 0;
        // Where a run places the player on its first map; unset reads the "Player" of
        // the game scene (and skips the check when there is none).
        std::optional<engine::Vec2> StartPoint;
    };

    struct Report {
        std::vector<std::string> Errors;
        std::vector<std::string> Notes;   // pending content, not errors
        int HighestMap = 0;               // highest map file present
        int EndMapNum = 0;
        [[nodiscard]] bool Ok() const { return Errors.empty(); }
    };

    static Report Check(const Options& options);

    MapChecker() = delete;
};

}  // namespace slingcell
