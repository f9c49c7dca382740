#pragma once
// Draws one sprite at its object's world transform.
//
// The sprite is an asset path ("sprites/cell.svg") found through
// Resources::FindAsset by the drawing side. Size is the sprite's size in world units
// before the object's world scale; the object's world rotation turns it about its
// position, which is the sprite's centre. Color tints the sprite (multiplied, alpha
// included). FlipX mirrors the picture horizontally without touching the transform.
// Higher Order draws on top; equal orders draw in scene tree order. An Animator on the
// same object may swap the sprite, stretch it and tint it further (Animator::Evaluate).
// Triangles, when set, limit the picture to those triangles (three corners each, in
// the object's local units about its position): the sprite is laid over Size as
// always and only its part inside the triangles shows (polygon grounds).
// Fields are plain data read at drawing time; main thread only.

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

class SpriteRenderer : public Component {
public:
    std::string Sprite;
    Vec2 Size{1.0f, 1.0f};
    engine::Color Color{};
    bool FlipX = false;
    int Order = 0;
    std::vector<Vec2> Triangles;

    static void Describe(TypeBuilder<SpriteRenderer>& t);
};

}  // namespace engine
