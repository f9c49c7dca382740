/*
 * Puts the account client and the leaderboard window into the global component registry, each
 * under its own class name.
 */
#include "online/OnlineComponents.h"

#include "engine/core/Registry.h"
#include "online/LeaderboardWindow.h"
#include "online/PlayfabManager.h"

namespace slingcell {

void RegisterOnlineComponents() {
    engine::Registry& r = engine::Registry::Global();
    r.Register<PlayfabManager>("PlayfabManager");
    r.Register<LeaderboardWindow>("LeaderboardWindow");
}

}  // namespace slingcell
