#include "game/GameComponents.h"

namespace slingcell {

void RegisterGameComponents() {}
void InstallGameState(engine::Runtime&) {}

}  // namespace slingcell
