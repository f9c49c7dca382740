#pragma once
// One leaderboard row as the game shows it, made from one backend leaderboard entry
// of the statistic "record" (whose value is minus the run time in hundredths).

#include <cstdint>
#include <string>

namespace slingcell {

namespace playfab {
struct PlayerLeaderboardEntry;
}

struct LeaderboardData {
    std::string Id;           // the entry's PlayFabId
    std::string DisplayName;  // the entry's DisplayName (the nickname)
    int Rank = 0;             // the entry's Position + 1: the game counts from 1
    float Score = 0.0f;       // seconds, positive: StatValue / -100 in single precision; 0 = no time yet

    // The row for one backend entry (-987 at position 0 gives Rank 1, Score 9.87).
    static LeaderboardData FromEntry(const playfab::PlayerLeaderboardEntry& entry);

    // The statistic value reported for a run of this many seconds: minus the time in
    // whole hundredths, the product taken in single precision and truncated toward
    // zero (9.876 gives -987, 0.004 gives 0). Times beyond the int32 range saturate.
    static int32_t RecordValue(float seconds);
};

}  // namespace slingcell
