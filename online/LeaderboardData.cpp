#include "online/LeaderboardData.h"

#include "online/playfab/PlayfabModels.h"

namespace slingcell {

LeaderboardData LeaderboardData::FromEntry(const playfab::PlayerLeaderboardEntry& entry) {
    return {entry.PlayFabId, entry.DisplayName, entry.Position + 1, static_cast<float>(entry.StatValue) / -100.0f};
}

int32_t LeaderboardData::RecordValue(float seconds) { return -static_cast<int32_t>(seconds * 100.0f); }

}  // namespace slingcell
