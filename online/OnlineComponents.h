#pragma once
// Registration of the account client and the leaderboard window (PlayfabManager,
// LeaderboardWindow) in the global component registry; once at start-up, before
// scenes load.

namespace slingcell {

void RegisterOnlineComponents();

}  // namespace slingcell
