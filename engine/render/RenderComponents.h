#pragma once
// Registration of the rendering components (SpriteRenderer, Camera, FollowCamera,
// ParticleBurst, Animator) in the global registry, and the list of sprites to draw.
// Call RegisterRenderComponents() once at start-up before loading scenes.

#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class Runtime;
class SpriteRenderer;
class ParticleBurst;

void RegisterRenderComponents();

// One sprite to draw in world space, with the animator's look applied.
struct SpriteDraw {
    const SpriteRenderer* Renderer = nullptr;
    std::string_view Sprite;   // asset path; views the renderer's or animator's string
    Vec2 Position{};           // world centre
    float Rotation = 0.0f;     // degrees counter-clockwise
    Vec2 Size{};               // world units: Size x world scale x animator stretch;
                               // a negative x (mirrored scale) is folded into FlipX
    Color Tint{};
    bool FlipX = false;
    int Order = 0;
    const std::vector<Vec2>* Triangles = nullptr;   // the renderer's, when it has any
    size_t Sequence = 0;       // place in scene tree order: sprites of equal Order keep it
};

// Every live SpriteRenderer of the scene and the persistent objects, sorted by Order
// (stable: scene tree order among equals). out is cleared first and reused; with its
// room kept, collecting allocates nothing.
void CollectSprites(const Runtime& runtime, std::vector<SpriteDraw>& out);
// Every live ParticleBurst with live particles, in scene tree order.
void CollectParticleBursts(const Runtime& runtime, std::vector<const ParticleBurst*>& out);

}  // namespace engine
