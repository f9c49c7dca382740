#include "online/OnlineComponents.h"

#include "engine/core/Registry.h"
#include "frontend/ToastManager.h"
#include "online/LeaderboardWindow.h"
#include "online/PlayfabManager.h"

namespace slingcell {

void RegisterOnlineComponents() {
    engine::Registry& r = engine::Registry::Global();
    r.Register<PlayfabManager>("PlayfabManager");
    r.Register<ToastManager>("ToastManager");
    r.Register<LeaderboardWindow>("LeaderboardWindow");
}

}  // namespace slingcell
