#pragma once
// Drawing primitives on an SDL renderer, in output pixels (origin top left, y down):
// filled and rounded rectangles, textured quads with rotation, mirror and tint, and
// nine-slice panels, of one texture or of a picture made of tiles (TiledTexture). Colours are engine colours (0..1, alpha included) and blend over
// what is there. Holds a soft round dot texture for particles without a sprite.
// Does not own the renderer; destroy the painter before it. Main thread only.

#include <vector>

#include <SDL_render.h>

#include "engine/core/Math.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace engine::desktop {

// A picture on the renderer: one texture, or, for a large one, tiles of several (a
// large texture is never made in one go). Each tile shows Part of the whole and holds
// one pixel more of its neighbours on each inner side, so smooth scaling blends across
// the joins as across one texture and shows no seam.
struct TextureTile {
    SDL_Texture* Handle = nullptr;
    SDL_Rect Part{};              // the pixels of the whole it shows
    int Left = 0, Top = 0;        // where Part starts in the tile's texture
    int Width = 0, Height = 0;    // the tile's texture
};
struct TiledTexture {
    SDL_Texture* Handle = nullptr;   // the whole, when it is one texture
    int Width = 0;                   // pixels of the whole
    int Height = 0;
    std::vector<TextureTile> Tiles;  // otherwise its tiles (Handle is then null)
    [[nodiscard]] bool Empty() const { return !Handle && Tiles.empty(); }
};

class Painter {
public:
    explicit Painter(SDL_Renderer* renderer);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    [[nodiscard]] SDL_Renderer* Renderer() const { return renderer; }

    void Clear(engine::Color color);
    void FillRect(const engine::Rect& rect, engine::Color color);
    // A rectangle with round corners of this radius (clamped to half the shorter side).
    void FillRoundedRect(const engine::Rect& rect, float radius, engine::Color color);
    // The whole texture (or the src part of it, in texture pixels) stretched over dst,
    // turned by degrees clockwise on screen about dst's centre, mirrored left to right
    // when flipX, multiplied by tint.
    void DrawTexture(SDL_Texture* texture, const engine::Rect& dst, engine::Color tint, float degrees = 0.0f,
                     bool flipX = false, const engine::Rect* src = nullptr);
    // The same for a picture of tiles (src in pixels of the whole).
    void DrawTexture(const TiledTexture& texture, const engine::Rect& dst, engine::Color tint, float degrees = 0.0f,
                     bool flipX = false, const engine::Rect* src = nullptr);
    // The texture laid over dst as DrawTexture would (turned by degrees about dst's
    // centre), drawn only inside the triangles (three output-pixel corners each). The
    // triangles belong inside dst; a corner a rounding beyond its rim counts as on it.
    void DrawTextureInTriangles(SDL_Texture* texture, const engine::Rect& dst, engine::Color tint, float degrees,
                                bool flipX, const std::vector<Vec2>& triangles);
    void DrawTextureInTriangles(const TiledTexture& texture, const engine::Rect& dst, engine::Color tint, float degrees,
                                bool flipX, const std::vector<Vec2>& triangles);
    // A nine-slice panel: the texture's corners (border texture pixels on each side)
    // keep their shape at dstBorder output pixels; edges and centre stretch.
    void DrawNineSlice(SDL_Texture* texture, int textureWidth, int textureHeight, float border, float dstBorder,
                       const engine::Rect& dst, engine::Color tint);
    void DrawNineSlice(const TiledTexture& texture, float border, float dstBorder, const engine::Rect& dst,
                       engine::Color tint);
    // A soft round dot of this diameter centred at centre.
    void DrawDot(Vec2 centre, float diameter, engine::Color color);
    // Drawing is limited to rect (rounded outwards to whole pixels) until the next call;
    // nullptr lifts the limit.
    void SetClip(const engine::Rect* rect);

private:
    SDL_Renderer* renderer;
    SDL_Texture* dot = nullptr;
    // The corners of the last textured polygon, kept so drawing one allocates nothing.
    std::vector<SDL_Vertex> vertices;
};

}  // namespace engine::desktop
