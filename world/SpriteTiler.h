#pragma once
// Lays the sprite of its object's SpriteRenderer out as tiles instead of stretching it
// over the renderer's Size (grounds, rivers and walls of any length). Runs once, when
// the object is created: it adds child objects with their own renderers (same colour
// and order) and disables the original renderer.
//
// Along x (Vertical false): a row of tiles of about TileLength units wide (stretched a
// little so a whole number fits the width) and CapDepth tall, whose top edge stands
// Overhang above the area's top; the rest of the area below the row is covered by one
// FillSprite (when set). Along y (Vertical true): a column of tiles as wide as the
// area and about TileLength tall. A tile length of 0 keeps the stretched sprite.
// Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/render/SpriteWarmup.h"

namespace slingcell {

class SpriteTiler : public engine::Component {
public:
    static constexpr int MAX_TILES = 1024;   // tiles along one area at most; beyond, they stretch

    float TileLength = 2.0f;     // world units along the tiling axis
    bool Vertical = false;
    float CapDepth = 1.0f;       // height of the row of tiles (along x only)
    float Overhang = 0.0f;       // how far the row rises above the area's top
    std::string FillSprite;      // below the row; empty: nothing

    void OnCreate() override;
    static void Describe(engine::TypeBuilder<SpriteTiler>& t);

    // The pieces OnCreate makes for an area of that size (the renderer's Size): each
    // tile (fill false, its index) and the fill, centred at `at`, `extent` large.
    void Layout(engine::Vec2 size, const std::function<void(bool fill, int index, engine::Vec2 at, engine::Vec2 extent)>& piece) const;
    // What an object described with a SpriteTiler draws: its tiles and fill, not the
    // stretched sprite (engine::SetSpriteNeedsOf).
    static void SpriteNeeds(const engine::ObjectDesc& object, engine::Vec2 parentScale, std::vector<engine::SpriteNeed>& out);
};

}  // namespace slingcell
