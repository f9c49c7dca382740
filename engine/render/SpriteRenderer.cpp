/*
 * Lists the sprite component's fields by name in its type description; no drawing happens here.
 */
#include "engine/render/SpriteRenderer.h"

namespace engine {

void SpriteRenderer::Describe(TypeBuilder<SpriteRenderer>& t) {
    t.Field("Sprite", &SpriteRenderer::Sprite);
    t.Field("Size", &SpriteRenderer::Size);
    t.Field("Color", &SpriteRenderer::Color);
    t.Field("FlipX", &SpriteRenderer::FlipX);
    t.Field("Order", &SpriteRenderer::Order);
    t.Field("Triangles", &SpriteRenderer::Triangles);
}

}  // namespace engine
