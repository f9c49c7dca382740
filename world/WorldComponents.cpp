/*
 * Puts the world module's component types into the global registry and gives a runtime its source
 * of map templates. Registration takes effect once per process, while the map source is added on
 * each call, to the runtime passed in.
 */
#include "world/WorldComponents.h"

#include "engine/core/Registry.h"
#include "engine/core/Runtime.h"
#include "world/BottomGround.h"
#include "world/Cell.h"
#include "world/Chest.h"
#include "world/EnemyController.h"
#include "world/Mace.h"
#include "world/MaceWall.h"
#include "world/MapLine.h"
#include "world/MapManager.h"
#include "world/RiverGround.h"
#include "world/RotateSaw.h"
#include "world/SpriteTiler.h"
#include "world/TiledMapLoader.h"
#include "world/TranslateSaw.h"
#include "world/Virus.h"

namespace slingcell {

void RegisterWorldComponents() {
    // Lives as long as the process, so a second call returns before it reaches the registry.
    static bool done = false;
    if (done) return;
    done = true;
    engine::Registry& r = engine::Registry::Global();
    r.Register<MapManager>("MapManager");
    r.Register<MapLine>("MapLine");
    r.Register<Virus>("Virus");
    r.Register<Cell>("Cell");
    r.Register<Chest>("Chest");
    r.Register<Mace>("Mace");
    r.Register<MaceWall>("MaceWall");
    r.Register<RotateSaw>("RotateSaw");
    r.Register<TranslateSaw>("TranslateSaw");
    r.Register<EnemyController>("EnemyController");
    r.Register<BottomGround>("BottomGround");
    r.Register<RiverGround>("RiverGround");
    r.Register<SpriteTiler>("SpriteTiler");
    // Uses the same name as the registration above, so a rename must change both.
    engine::SetSpriteNeedsOf("SpriteTiler", &SpriteTiler::SpriteNeeds);
}

void InstallWorld(engine::Runtime& runtime) {
    engine::Resources& resources = runtime.GetResources();
    // Built from this runtime's own content folder, resources and project.
    resources.AddTemplateSource(TiledMapLoader::Source(resources.ContentDir() / "maps", resources, runtime.Project()));
}

}  // namespace slingcell
