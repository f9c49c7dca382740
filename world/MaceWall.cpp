#include "world/MaceWall.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "game/GameManager.h"

namespace slingcell {

void MaceWall::OnStart() {
    // This map's viruses (or a later map's) were all killed earlier in the run.
    if (GameManager::RecentVirus >= GameManager::MapNum) GetRuntime().Destroy(Object());
}

}  // namespace slingcell
