#pragma once
// Reads maps made with the Tiled editor (Tiled's JSON format, content/maps/Map_N_.tmj)
// into object descriptions the runtime instantiates like any template, and serves
// them as the templates "Map/<name>". docs/maps.md is the designer's guide; in brief:
//
// - An orthogonal, finite map of square tiles; the tile size is the number of pixels
//   per world unit (32 in the game's maps). World (0, 0) is the centre of the map,
//   x to the right, y up. Tile layers must be empty: the game draws objects only.
// - The map's root object is named after the file and carries a MapManager. Every
//   object of every object layer (group layers included) becomes a direct child of
//   the root, in file order.
// - An object's class (Tiled's "Class", older "Type") names a prefab template
//   "World/<class>" (content/templates/World/<class>.json), instantiated at the object:
//   at a point, or at the centre of a rectangle or ellipse, turned by its rotation.
//   A rectangle or ellipse also sizes the prefab: the root's BoxCollider and
//   SpriteRenderer take its size, a CircleCollider half its smaller side.
// - In the object layers named "Cliff" and "Bottom" every object is a ground on that
//   physics layer: a rectangle with no class is a "World/Ground" or "World/BottomGround".
// - The object's name (when set) names the scene object ("Virus (0)", "MaceWall").
// - Objects of class "Mark" are not built: they mark places that properties refer to.
// - Custom properties set component fields of the prefab's root: "Component.Field" or
//   just "Field" when one root component has it; "tag", "layer" and "active" set the
//   object's own. Vectors are written "x, y" in world units, or as a reference to
//   another object of the map (its point or centre). Tiled colours become colours.
// - The map's string property "Season" replaces "{season}" in the prefabs' texts
//   (sprite paths such as "sprites/ground_{season}.svg").
// - Limits: tiles of at most MAX_TILE_PIXELS, at most MAX_MAP_TILES tiles a side, at
//   most MAX_OBJECTS objects, and every object's box within one map's width left or
//   right of the map and one map's height above or below it.
// Anything else (an unknown class, field or layer, a wrong value, a tile object) is an
// error naming the file, the object and the problem (engine::LoadError).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/ObjectDesc.h"
#include "engine/core/Resources.h"

namespace engine {
struct ProjectSettings;
}

namespace slingcell {

// What a map file says about itself beyond its objects (for the map checker).
struct TiledMapInfo {
    float Width = 0.0f;          // world units
    float Height = 0.0f;         // world units
    float PixelsPerUnit = 0.0f;  // the tile size
    std::string Season;
};

class TiledMapLoader {
public:
    static constexpr const char* MAP_PREFIX = "Map/";
    static constexpr const char* PREFAB_PREFIX = "World/";
    static constexpr const char* EXTENSION = ".tmj";
    // What a map can mean (the game's maps are 64 x 32 tiles of 32 pixels, with a few
    // dozen objects); larger values are refused as slips.
    static constexpr int MAX_TILE_PIXELS = 1024;   // tile width and height
    static constexpr int MAX_MAP_TILES = 1024;     // map width and height, in tiles
    static constexpr size_t MAX_OBJECTS = 4096;    // objects in one map, all layers together

    // Reads file into one root object named rootName. Prefabs come from prefabs.
    // Throws engine::LoadError.
    static std::shared_ptr<const engine::FileDesc> Load(const std::filesystem::path& file, const std::string& rootName,
                                                        engine::Resources& prefabs,
                                                        const engine::ProjectSettings& project,
                                                        TiledMapInfo* info = nullptr);
    // The same for text in memory; fileName stands for the file in messages.
    static std::shared_ptr<const engine::FileDesc> Parse(std::string_view text, const std::string& fileName,
                                                         const std::string& rootName, engine::Resources& prefabs,
                                                         const engine::ProjectSettings& project,
                                                         TiledMapInfo* info = nullptr);
    // A template source serving "Map/<name>" from <mapsDir>/<name>.tmj, the only place
    // a map comes from: a missing file is a LoadError naming it.
    static engine::Resources::TemplateSource Source(std::filesystem::path mapsDir, engine::Resources& prefabs,
                                                    const engine::ProjectSettings& project);

    TiledMapLoader() = delete;
};

}  // namespace slingcell
