#include "online/LeaderboardData.h"

#include <cmath>
#include <limits>

#include "protocol/PlayfabModels.h"

namespace slingcell {

LeaderboardData LeaderboardData::FromEntry(const playfab::PlayerLeaderboardEntry& entry) {
    LeaderboardData row;
    row.Id = entry.PlayFabId;
    row.DisplayName = entry.DisplayName;
    row.Rank = entry.Position + 1;
    row.Score = static_cast<float>(entry.StatValue) / -100.0f;
    return row;
}

int32_t LeaderboardData::RecordValue(float seconds) {
    const float hundredths = std::trunc(seconds * 100.0f);  // single precision, toward zero
    // Out of range (or not a number) the conversion would be undefined.
    if (std::isnan(hundredths)) return 0;
    if (hundredths >= 2147483648.0f) return -std::numeric_limits<int32_t>::max();
    if (hundredths <= -2147483648.0f) return std::numeric_limits<int32_t>::max();
    return -static_cast<int32_t>(hundredths);
}

}  // namespace slingcell
