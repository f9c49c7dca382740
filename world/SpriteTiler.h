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

#include <algorithm>
#include <cmath>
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
    // tile (fill false, its index) and the fill, centred at `at`, `extent` large:
    // piece(bool fill, int index, Vec2 at, Vec2 extent) for each.
    template <class Piece>
    void Layout(engine::Vec2 size, Piece&& piece) const;
    // How many pieces Layout makes for an area of that size.
    [[nodiscard]] int PieceCount(engine::Vec2 size) const;
    // What an object described with a SpriteTiler draws: its tiles and fill, not the
    // stretched sprite (engine::SetSpriteNeedsOf).
    static void SpriteNeeds(const engine::ObjectDesc& object, engine::Vec2 parentScale, std::vector<engine::SpriteNeed>& out);

private:
    // Tiles along `along` units: about one per TileLength, at least 1, at most MAX_TILES.
    [[nodiscard]] int TileCount(float along) const;
};

inline int SpriteTiler::TileCount(float along) const {
    const double wanted = std::round(static_cast<double>(along) / static_cast<double>(TileLength));
    return wanted >= 1.0 ? static_cast<int>(std::min(wanted, static_cast<double>(MAX_TILES))) : 1;
}

template <class Piece>
void SpriteTiler::Layout(engine::Vec2 size, Piece&& piece) const {
    if (TileLength <= 0.0f) return;
    const float along = Vertical ? size.y : size.x;
    // However large the area or small the tile, no more than MAX_TILES are made (each
    // is an object); beyond that the tiles stretch.
    const int count = TileCount(along);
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

inline int SpriteTiler::PieceCount(engine::Vec2 size) const {
    int n = 0;
    Layout(size, [&n](bool, int, engine::Vec2, engine::Vec2) { ++n; });
    return n;
}

}  // namespace slingcell
