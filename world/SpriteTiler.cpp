#include "world/SpriteTiler.h"

#include <algorithm>
#include <cmath>
#include <functional>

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

void SpriteTiler::Layout(engine::Vec2 size, const std::function<void(bool fill, int index, engine::Vec2 at, engine::Vec2 extent)>& piece) const {
    if (TileLength <= 0.0f) return;
    const float along = Vertical ? size.y : size.x;
    // However large the area or small the tile, no more than MAX_TILES are made (each
    // is an object); beyond that the tiles stretch.
    const double wanted = std::round(static_cast<double>(along) / static_cast<double>(TileLength));
    const int count = wanted >= 1.0 ? static_cast<int>(std::min(wanted, static_cast<double>(MAX_TILES))) : 1;
    const float step = along / static_cast<float>(count);
    // Neighbouring tiles overlap a little, so no seam of background shows between them.
    const float overlap = std::min(0.04f, step * 0.05f);
    if (Vertical) {
        for (int i = 0; i < count; ++i) {
            const float y = -size.y * 0.5f + step * (static_cast<float>(i) + 0.5f);
            piece(false, i, {0.0f, y}, {size.x, step + overlap});
        }
        return;
    }
    const float top = size.y * 0.5f + Overhang;
    const float depth = std::min(CapDepth, size.y + Overhang);
    for (int i = 0; i < count; ++i) {
        const float x = -size.x * 0.5f + step * (static_cast<float>(i) + 0.5f);
        piece(false, i, {x, top - depth * 0.5f}, {step + overlap, depth});
    }
    // The fill tucks a little under the row so no seam shows between them.
    const float fillTop = top - depth + 0.05f;
    const float fillBottom = -size.y * 0.5f;
    if (!FillSprite.empty() && fillTop > fillBottom) piece(true, 0, {0.0f, (fillTop + fillBottom) * 0.5f}, {size.x, fillTop - fillBottom});
}

void SpriteTiler::OnCreate() {
    auto* source = Object().GetComponent<engine::SpriteRenderer>();
    if (!source || TileLength <= 0.0f || source->Sprite.empty()) return;
    engine::Runtime& rt = GetRuntime();
    const float along = Vertical ? source->Size.y : source->Size.x;
    if (!(std::round(static_cast<double>(along) / static_cast<double>(TileLength)) <= MAX_TILES))
        engine::LogError("SpriteTiler on \"" + Object().Path() + "\": " + std::to_string(along) + " units in tiles of " + std::to_string(TileLength) +
                         " would be more than " + std::to_string(MAX_TILES) + " tiles; " + std::to_string(MAX_TILES) + " are made");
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
    source->SetEnabled(false);
}

void SpriteTiler::SpriteNeeds(const engine::ObjectDesc& object, engine::Vec2 parentScale, std::vector<engine::SpriteNeed>& out) {
    const engine::Vec2 scale{parentScale.x * object.Scale.x, parentScale.y * object.Scale.y};
    const engine::ComponentDesc* renderer = engine::FindComponent(object, "SpriteRenderer");
    const engine::ComponentDesc* tiler = engine::FindComponent(object, "SpriteTiler");
    const engine::SpriteRenderer rendererDefaults;
    const std::string sprite = engine::StringField(renderer, "Sprite", "");
    const engine::Vec2 size = engine::VectorField(renderer, "Size", rendererDefaults.Size);
    SpriteTiler look;
    look.TileLength = engine::NumberField(tiler, "TileLength", look.TileLength);
    look.Vertical = engine::BoolField(tiler, "Vertical", look.Vertical);
    look.CapDepth = engine::NumberField(tiler, "CapDepth", look.CapDepth);
    look.Overhang = engine::NumberField(tiler, "Overhang", look.Overhang);
    look.FillSprite = engine::StringField(tiler, "FillSprite", "");
    auto add = [&](const std::string& path, engine::Vec2 extent) {
        engine::SpriteNeed need{path, {std::fabs(extent.x * scale.x), std::fabs(extent.y * scale.y)}};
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
