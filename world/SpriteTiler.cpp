/*
 * Replaces one stretched sprite by child sprites, and can tell beforehand which sprites that takes
 * without creating an object. Both paths run through Layout, which calls back once per piece:
 * OnCreate makes a child from each call, while SpriteNeeds only records path and size. A change to
 * the layout therefore reaches both together.
 */
#include "world/SpriteTiler.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/core/ObjectDesc.h"
#include "engine/render/SpriteRenderer.h"

namespace slingcell {

void SpriteTiler::Describe(engine::TypeBuilder<SpriteTiler>& t) {
    t.Field("TileLength", &SpriteTiler::TileLength);
    t.Field("Vertical", &SpriteTiler::Vertical);
    t.Field("CapDepth", &SpriteTiler::CapDepth);
    t.Field("Overhang", &SpriteTiler::Overhang);
    t.Field("FillSprite", &SpriteTiler::FillSprite);
}

void SpriteTiler::OnCreate() {
    auto* source = Object().GetComponent<engine::SpriteRenderer>();
    // Returning here leaves the source renderer enabled, so the object goes on showing its
    // stretched sprite.
    if (!source || TileLength <= 0.0f || source->Sprite.empty()) return;
    engine::Runtime& rt = GetRuntime();
    const float along = Vertical ? source->Size.y : source->Size.x;
    // Only logs; TileCount applies the limit. 3000 units in tiles of 2 would be 1500, so 1024
    // wider tiles are made. The negated comparison also reports a NaN.
    if (!(std::round(static_cast<double>(along) / static_cast<double>(TileLength)) <= MAX_TILES))
        engine::LogError("SpriteTiler on \"" + Object().Path() + "\": " + std::to_string(along) + " units in tiles of " + std::to_string(TileLength) +
                         " would be more than " + std::to_string(MAX_TILES) + " tiles; " + std::to_string(MAX_TILES) + " are made");
    Object().ReserveChildren(Object().Children().size() + static_cast<size_t>(PieceCount(source->Size)));
    Layout(source->Size, [&](bool fill, int index, engine::Vec2 at, engine::Vec2 extent) {
        engine::SceneObject& tile = rt.CreateObject(fill ? "Fill" : "Tile_" + std::to_string(index), &Object());
        tile.SetLocalPosition(at);
        tile.AddComponentWith<engine::SpriteRenderer>([&](engine::SpriteRenderer& r) {
            r.Sprite = fill ? FillSprite : source->Sprite;
            r.Size = extent;
            r.Color = source->Color;
            r.Order = source->Order;
        });
    });
    // Without this the stretched sprite would be drawn along with its tiles.
    source->SetEnabled(false);
}

void SpriteTiler::SpriteNeeds(const engine::ObjectDesc& object, engine::Vec2 parentScale, std::vector<engine::SpriteNeed>& out) {
    const engine::Vec2 scale{parentScale.x * object.Scale.x, parentScale.y * object.Scale.y};
    const engine::ComponentDesc* renderer = engine::FindComponent(object, "SpriteRenderer");
    const engine::ComponentDesc* tiler = engine::FindComponent(object, "SpriteTiler");
    const engine::SpriteRenderer rendererDefaults;
    const std::string sprite = engine::StringField(renderer, "Sprite", "");
    const engine::Vec2 size = engine::VectorField(renderer, "Size", rendererDefaults.Size);
    // A tiler that belongs to no object, used to hold the described fields and run Layout. Fields
    // the description leaves out keep the class defaults.
    SpriteTiler look;
    look.TileLength = engine::NumberField(tiler, "TileLength", look.TileLength);
    look.Vertical = engine::BoolField(tiler, "Vertical", look.Vertical);
    look.CapDepth = engine::NumberField(tiler, "CapDepth", look.CapDepth);
    look.Overhang = engine::NumberField(tiler, "Overhang", look.Overhang);
    look.FillSprite = engine::StringField(tiler, "FillSprite", "");
    auto add = [&](const std::string& path, engine::Vec2 extent) {
        engine::SpriteNeed need{path, {std::fabs(extent.x * scale.x), std::fabs(extent.y * scale.y)}};
        // The tiles of one area share one extent, so a whole row adds a single entry. An empty
        // path, as from an unset FillSprite, adds nothing.
        if (!path.empty() && std::find(out.begin(), out.end(), need) == out.end()) out.push_back(std::move(need));
    };
    if (!renderer || sprite.empty()) return;
    if (look.TileLength <= 0.0f) {
        add(sprite, size);   // not tiled: the stretched sprite
        return;
    }
    look.Layout(size, [&](bool fill, int, engine::Vec2, engine::Vec2 extent) { add(fill ? look.FillSprite : sprite, extent); });
}

}  // namespace slingcell
