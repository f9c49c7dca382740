#pragma once
// The world module's components for the registry, and the map source of a runtime.

namespace engine {
class Runtime;
}

namespace slingcell {

// Registers MapManager, MapLine, the pickups, hazards and grounds, and SpriteTiler (once).
void RegisterWorldComponents();
// Serves the templates "Map/<name>" from <content>/maps/<name>.tmj (Tiled maps).
void InstallWorld(engine::Runtime& runtime);

}  // namespace slingcell
