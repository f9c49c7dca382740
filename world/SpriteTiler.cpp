#include "world/SpriteTiler.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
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
    if (!source || TileLength <= 0.0f || source->Sprite.empty()) return;
    engine::Runtime& rt = GetRuntime();
    const engine::Vec2 size = source->Size;
    const float along = Vertical ? size.y : size.x;
    // However large the area or small the tile, no more than MAX_TILES are made (each
    // is an object); beyond that the tiles stretch.
    const double wanted = std::round(static_cast<double>(along) / static_cast<double>(TileLength));
    if (!(wanted <= MAX_TILES))
        engine::LogError("SpriteTiler on \"" + Object().Path() + "\": " + std::to_string(along) + " units in tiles of " + std::to_string(TileLength) +
                         " would be more than " + std::to_string(MAX_TILES) + " tiles; " + std::to_string(MAX_TILES) + " are made");
    const int count = wanted >= 1.0 ? static_cast<int>(std::min(wanted, static_cast<double>(MAX_TILES))) : 1;
    const float step = along / static_cast<float>(count);
    // Neighbouring tiles overlap a little, so no seam of background shows between them.
    const float overlap = std::min(0.04f, step * 0.05f);

    auto addSprite = [&](const std::string& name, const std::string& sprite, engine::Vec2 at, engine::Vec2 extent) {
        engine::SceneObject& tile = rt.CreateObject(name, &Object());
        tile.SetLocalPosition(at);
        tile.AddComponentWith<engine::SpriteRenderer>([&](engine::SpriteRenderer& r) {
            r.Sprite = sprite;
            r.Size = extent;
            r.Color = source->Color;
            r.Order = source->Order;
        });
    };

    if (Vertical) {
        for (int i = 0; i < count; ++i) {
            const float y = -size.y * 0.5f + step * (static_cast<float>(i) + 0.5f);
            addSprite("Tile_" + std::to_string(i), source->Sprite, {0.0f, y}, {size.x, step + overlap});
        }
    } else {
        const float top = size.y * 0.5f + Overhang;
        const float depth = std::min(CapDepth, size.y + Overhang);
        for (int i = 0; i < count; ++i) {
            const float x = -size.x * 0.5f + step * (static_cast<float>(i) + 0.5f);
            addSprite("Tile_" + std::to_string(i), source->Sprite, {x, top - depth * 0.5f}, {step + overlap, depth});
        }
        // The fill tucks a little under the row so no seam shows between them.
        const float fillTop = top - depth + 0.05f;
        const float fillBottom = -size.y * 0.5f;
        if (!FillSprite.empty() && fillTop > fillBottom)
            addSprite("Fill", FillSprite, {0.0f, (fillTop + fillBottom) * 0.5f}, {size.x, fillTop - fillBottom});
    }
    source->SetEnabled(false);
}

}  // namespace slingcell
