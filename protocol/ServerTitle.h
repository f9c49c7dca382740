#pragma once
// The title a slingcell-server answers for when none is configured; the game's client
// sends it in its logins when it talks to a local or self-run server.

namespace slingcell::playfab {

inline constexpr const char* SERVER_DEFAULT_TITLE_ID = "SLINGCELL";

}  // namespace slingcell::playfab
