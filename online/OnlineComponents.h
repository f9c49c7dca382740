#pragma once
// Registration of the account client and the toast service (PlayfabManager,
// ToastManager) in the global component registry; once at start-up, before scenes load.

namespace slingcell {

void RegisterOnlineComponents();

}  // namespace slingcell
