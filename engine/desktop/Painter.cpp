/*
 * Draws filled shapes, textures, nine-slice panels and soft dots through one SDL renderer, in
 * target coordinates with y down. A TiledTexture goes to the single-texture path when it has a
 * Handle or no tiles; otherwise it is drawn tile by tile so that the pieces join into one picture.
 * Nine-slice panels and dots end in DrawTexture, while rounded rectangles, triangle lists and
 * turned tiles go to SDL_RenderGeometry. The two triangle-list overloads share the scratch list
 * vertices, which is cleared before each filling.
 */
#include "engine/desktop/Painter.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine::desktop {

namespace {

Uint8 ToByte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

SDL_Color ToSdl(engine::Color c) { return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)}; }

SDL_FRect ToFRect(const engine::Rect& r) { return {r.x, r.y, r.width, r.height}; }

constexpr int DOT_SIZE = 64;

// A texture coordinate as SDL takes it: SDL refuses a whole geometry call, drawing none
// of it, when any coordinate lies outside 0..1, and a corner on a picture's rim (a
// polygon ground's corners are the corners of its box) comes out of the arithmetic a
// rounding beyond the edge as often as not.
SDL_FPoint OnTexture(float u, float v) { return {std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f)}; }

}  // namespace

Painter::Painter(SDL_Renderer* renderer_) : renderer(renderer_) {
    // SDL's default draw mode overwrites the target; with blending on, the alpha given to FillRect
    // takes effect.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    // A white disc whose edge fades over its outer quarter: particles look soft at
    // any size.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, DOT_SIZE, DOT_SIZE, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    auto* pixels = static_cast<Uint8*>(s->pixels);
    for (int y = 0; y < DOT_SIZE; ++y)
        for (int x = 0; x < DOT_SIZE; ++x) {
            // Maps pixel centres to -1..1, so the disc is symmetrical: x = 0 gives -0.984 and x =
            // 63 gives 0.984.
            float dx = (static_cast<float>(x) + 0.5f) / DOT_SIZE * 2.0f - 1.0f;
            float dy = (static_cast<float>(y) + 0.5f) / DOT_SIZE * 2.0f - 1.0f;
            float d = std::sqrt(dx * dx + dy * dy);
            // Opaque up to distance 0.75 and clear from 1 on: 0.9 gives 0.4. The square's corners
            // lie beyond 1 and clamp to 0.
            float a = std::clamp((1.0f - d) / 0.25f, 0.0f, 1.0f);
            // Rows are stepped by pitch, which may be larger than 64 * 4 bytes. RGBA32 means the
            // bytes lie in the order R, G, B, A on any machine.
            Uint8* p = pixels + y * s->pitch + x * 4;
            // Clear pixels are white as well, so linear filtering brings no dark rim into the
            // fade, and a tint gives the dot exactly its own colour.
            p[0] = p[1] = p[2] = 255;
            p[3] = ToByte(a);
        }
    dot = SDL_CreateTextureFromSurface(renderer, s);
    SDL_FreeSurface(s);
    if (dot) {
        SDL_SetTextureBlendMode(dot, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(dot, SDL_ScaleModeLinear);
    }
}

// SDL_DestroyRenderer frees a renderer's textures too, so a Painter has to be destroyed before its
// renderer.
Painter::~Painter() {
    if (dot) SDL_DestroyTexture(dot);
}

void Painter::Clear(engine::Color color) {
    SDL_Color c = ToSdl(color);
    // Clearing is opaque whatever the colour's alpha says.
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 255);
    SDL_RenderClear(renderer);
}

void Painter::FillRect(const engine::Rect& rect, engine::Color color) {
    if (color.a <= 0.0f || rect.width <= 0.0f || rect.height <= 0.0f) return;
    SDL_Color c = ToSdl(color);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    SDL_FRect r = ToFRect(rect);
    SDL_RenderFillRectF(renderer, &r);
}

void Painter::FillRoundedRect(const engine::Rect& rect, float radius, engine::Color color) {
    if (color.a <= 0.0f || rect.width <= 0.0f || rect.height <= 0.0f) return;
    // At most half the shorter side, so that the arcs never cross: a 40x20 rectangle with radius
    // 30 gets radius 10 and round ends.
    radius = std::clamp(radius, 0.0f, std::min(rect.width, rect.height) * 0.5f);
    if (radius < 1.0f) {
        FillRect(rect, color);
        return;
    }
    // A fan around the centre through the four corner arcs.
    constexpr int ARC = 10;
    SDL_Color c = ToSdl(color);
    std::vector<SDL_Vertex> v;
    // The centre plus 4 * 11 rim points makes 45 vertices. One fan covers the shape without
    // overlap, so a translucent colour stays even, which separate corner and edge pieces could
    // spoil.
    v.reserve(4 * (ARC + 1) + 1);
    Vec2 centre{rect.x + rect.width * 0.5f, rect.y + rect.height * 0.5f};
    v.push_back({{centre.x, centre.y}, c, {0, 0}});
    // Arc centres in the order lower right, lower left, upper left, upper right on screen. This
    // must match the angles below, where corner k covers the quarter turn starting at k * 90
    // degrees; another order would twist the rim.
    const Vec2 corners[4] = {{rect.x + rect.width - radius, rect.y + rect.height - radius},
                             {rect.x + radius, rect.y + rect.height - radius},
                             {rect.x + radius, rect.y + radius},
                             {rect.x + rect.width - radius, rect.y + radius}};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i <= ARC; ++i) {
            // For k = 1 and i = 5 this is 135 degrees, which with y down points to the lower left,
            // the middle of the second corner.
            float a = (static_cast<float>(k) + static_cast<float>(i) / ARC) * PI * 0.5f;
            v.push_back({{corners[k].x + std::cos(a) * radius, corners[k].y + std::sin(a) * radius}, c, {0, 0}});
        }
    std::vector<int> indices;
    int ring = static_cast<int>(v.size()) - 1;
    for (int i = 0; i < ring; ++i) {
        indices.push_back(0);
        indices.push_back(1 + i);
        // The modulo closes the rim: with 44 rim points, the last triangle (i = 43) ends at vertex
        // 1 again.
        indices.push_back(1 + (i + 1) % ring);
    }
    SDL_RenderGeometry(renderer, nullptr, v.data(), static_cast<int>(v.size()), indices.data(), static_cast<int>(indices.size()));
}

// The triangles are given in target coordinates and are drawn where they stand. dst, degrees and
// flipX only describe how the picture lies beneath them, and so which part of it each corner
// shows. The tint travels in the vertices, because SDL_RenderGeometry ignores the texture's colour
// and alpha modulation.
void Painter::DrawTextureInTriangles(SDL_Texture* texture, const engine::Rect& dst, engine::Color tint, float degrees,
                                     bool flipX, const std::vector<Vec2>& triangles) {
    if (!texture || tint.a <= 0.0f || dst.width <= 0.0f || dst.height <= 0.0f || triangles.size() < 3) return;
    const SDL_Color c = ToSdl(tint);
    const float r = degrees * DEG_TO_RAD;   // clockwise on screen (y down)
    const float cs = std::cos(r), sn = std::sin(r);
    const Vec2 centre{dst.x + dst.width * 0.5f, dst.y + dst.height * 0.5f};
    std::vector<SDL_Vertex>& v = vertices;
    v.clear();
    for (Vec2 p : triangles) {
        // Undo the turn to find where on the unturned texture the corner falls.
        const Vec2 d = p - centre;
        // The inverse rotation. At 90 degrees a corner 10 below the centre, d = (0, 10), becomes
        // (10, 0); with a dst 20 wide that is u = 1, the picture's right edge, which a clockwise
        // quarter turn has brought to the bottom.
        const Vec2 local{d.x * cs + d.y * sn, -d.x * sn + d.y * cs};
        float u = local.x / dst.width + 0.5f;
        const float t = local.y / dst.height + 0.5f;
        // Mirrored after the turn is undone, so the flip runs along the picture's own axis and not
        // the screen's.
        if (flipX) u = 1.0f - u;
        v.push_back({{p.x, p.y}, c, OnTexture(u, t)});
    }
    // Drops the corners of an unfinished last triangle, since SDL refuses a count that is not a
    // multiple of three: 7 vertices are sent as 6.
    SDL_RenderGeometry(renderer, texture, v.data(), static_cast<int>(v.size() / 3 * 3), nullptr, 0);
}

void Painter::DrawTexture(SDL_Texture* texture, const engine::Rect& dst, engine::Color tint, float degrees, bool flipX,
                          const engine::Rect* src) {
    if (!texture || tint.a <= 0.0f || dst.width <= 0.0f || dst.height <= 0.0f) return;
    SDL_Color c = ToSdl(tint);
    // Modulation stays on the texture after the call, so it is set for each draw, even for plain
    // white; otherwise the last tint would carry over.
    SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(texture, c.a);
    SDL_FRect d = ToFRect(dst);
    SDL_Rect s{};
    if (src) s = {static_cast<int>(std::lround(src->x)), static_cast<int>(std::lround(src->y)),
                  static_cast<int>(std::lround(src->width)), static_cast<int>(std::lround(src->height))};
    // A null centre makes SDL turn the picture about the middle of dst, as the tiled and triangle
    // versions do.
    if (degrees == 0.0f && !flipX) SDL_RenderCopyF(renderer, texture, src ? &s : nullptr, &d);
    else SDL_RenderCopyExF(renderer, texture, src ? &s : nullptr, &d, degrees, nullptr, flipX ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
}

// Cuts the wanted part of the picture against each tile's Part, both in whole-picture pixels, and
// puts each overlap at its proportional place in dst. Mirroring and turning then act on the whole
// picture, not on the single tile.
void Painter::DrawTexture(const TiledTexture& t, const engine::Rect& dst, engine::Color tint, float degrees, bool flipX,
                          const engine::Rect* src) {
    if (t.Handle || t.Tiles.empty()) {
        DrawTexture(t.Handle, dst, tint, degrees, flipX, src);
        return;
    }
    if (tint.a <= 0.0f || dst.width <= 0.0f || dst.height <= 0.0f) return;
    // The part of the whole drawn, in whole pixels (rounded as one texture's is).
    int sx0 = 0, sy0 = 0, sx1 = t.Width, sy1 = t.Height;
    if (src) {
        sx0 = static_cast<int>(std::lround(src->x));
        sy0 = static_cast<int>(std::lround(src->y));
        sx1 = sx0 + static_cast<int>(std::lround(src->width));
        sy1 = sy0 + static_cast<int>(std::lround(src->height));
    }
    // An empty part shows nothing and would divide by zero in the next step.
    if (sx1 <= sx0 || sy1 <= sy0) return;
    // Target pixels per picture pixel. With 600 pixels drawn 300 wide kx is 0.5, so a tile
    // covering 256..512 lands at 128..256 from dst.x.
    const float kx = dst.width / static_cast<float>(sx1 - sx0), ky = dst.height / static_cast<float>(sy1 - sy0);
    const SDL_Color c = ToSdl(tint);
    const SDL_FPoint centre{dst.x + dst.width * 0.5f, dst.y + dst.height * 0.5f};
    for (const TextureTile& tile : t.Tiles) {
        const int x0 = std::max(sx0, tile.Part.x), x1 = std::min(sx1, tile.Part.x + tile.Part.w);
        const int y0 = std::max(sy0, tile.Part.y), y1 = std::min(sy1, tile.Part.y + tile.Part.h);
        if (x1 <= x0 || y1 <= y0) continue;
        // Both sides of a join get their edge from the same sum: no gap, no overlap.
        float dx0 = dst.x + static_cast<float>(x0 - sx0) * kx, dx1 = dst.x + static_cast<float>(x1 - sx0) * kx;
        const float dy0 = dst.y + static_cast<float>(y0 - sy0) * ky, dy1 = dst.y + static_cast<float>(y1 - sy0) * ky;
        if (flipX) {
            // Reflects x about the middle of dst. With dst.x = 100 and width 300 the sum is 500,
            // so a piece at 100..228 moves to 272..400. The two edges trade places to keep dx0 the
            // smaller.
            const float mirror = 2.0f * dst.x + dst.width;
            const float a = mirror - dx1, b = mirror - dx0;
            dx0 = a;
            dx1 = b;
        }
        const SDL_FRect d{dx0, dy0, dx1 - dx0, dy1 - dy0};
        // From whole-picture pixels to the tile's own: Part begins at (Left, Top) inside the
        // tile's texture. With Left = 1 and Part.x = 256, picture column 300 is texture column 45.
        const SDL_Rect s{tile.Left + x0 - tile.Part.x, tile.Top + y0 - tile.Part.y, x1 - x0, y1 - y0};
        SDL_SetTextureColorMod(tile.Handle, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(tile.Handle, c.a);
        if (degrees == 0.0f) {
            SDL_RenderCopyExF(renderer, tile.Handle, &s, &d, 0.0, nullptr, flipX ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
            continue;
        }
        // Turned: two triangles whose corners are turned about the whole picture's
        // centre, so neighbouring tiles share their corners exactly and leave no crack.
        const float r = degrees * DEG_TO_RAD;
        const float cs = std::cos(r), sn = std::sin(r);
        auto turned = [&](float x, float y) {
            const float dx = x - centre.x, dy = y - centre.y;
            return SDL_FPoint{centre.x + dx * cs - dy * sn, centre.y + dx * sn + dy * cs};
        };
        // Geometry takes fractions of the tile's whole texture, so the divisor is tile.Width and
        // not the width of Part.
        const float u0 = static_cast<float>(s.x) / static_cast<float>(tile.Width);
        const float u1 = static_cast<float>(s.x + s.w) / static_cast<float>(tile.Width);
        const float v0 = static_cast<float>(s.y) / static_cast<float>(tile.Height);
        const float v1 = static_cast<float>(s.y + s.h) / static_cast<float>(tile.Height);
        // Mirrored, the left edge on the screen shows the tile's right edge.
        const float ul = flipX ? u1 : u0, ur = flipX ? u0 : u1;
        const SDL_Vertex quad[6] = {{turned(dx0, dy0), c, {ul, v0}}, {turned(dx1, dy0), c, {ur, v0}},
                                    {turned(dx1, dy1), c, {ur, v1}}, {turned(dx0, dy0), c, {ul, v0}},
                                    {turned(dx1, dy1), c, {ur, v1}}, {turned(dx0, dy1), c, {ul, v1}}};
        SDL_RenderGeometry(renderer, tile.Handle, quad, 6, nullptr, 0);
    }
}

// Does for a tiled picture what the single-texture version does. SDL cannot draw one triangle from
// several textures, so each triangle is clipped to each tile's Part in picture space, and what is
// left is drawn as a fan from that tile.
void Painter::DrawTextureInTriangles(const TiledTexture& t, const engine::Rect& dst, engine::Color tint, float degrees,
                                     bool flipX, const std::vector<Vec2>& triangles) {
    if (t.Handle || t.Tiles.empty()) {
        DrawTextureInTriangles(t.Handle, dst, tint, degrees, flipX, triangles);
        return;
    }
    if (tint.a <= 0.0f || dst.width <= 0.0f || dst.height <= 0.0f || triangles.size() < 3) return;
    const SDL_Color c = ToSdl(tint);
    const float r = degrees * DEG_TO_RAD;
    const float cs = std::cos(r), sn = std::sin(r);
    const Vec2 centre{dst.x + dst.width * 0.5f, dst.y + dst.height * 0.5f};
    // A corner: where on the screen, and where on the whole picture (its pixels).
    struct Corner {
        Vec2 At, Uv;
    };
    // Uv is left unclamped: a corner a rounding beyond the picture's rim is cut off by the outer
    // tile's edge.
    auto cornerOf = [&](Vec2 p) {
        const Vec2 d = p - centre;
        const Vec2 local{d.x * cs + d.y * sn, -d.x * sn + d.y * cs};
        float u = local.x / dst.width + 0.5f;
        const float v = local.y / dst.height + 0.5f;
        if (flipX) u = 1.0f - u;
        return Corner{p, {u * static_cast<float>(t.Width), v * static_cast<float>(t.Height)}};
    };
    // Each triangle is cut to each tile's part (at most 3 + 4 corners) and drawn from it.
    constexpr int MOST = 8;
    Corner poly[MOST], cut[MOST];
    for (const TextureTile& tile : t.Tiles) {
        // The order left, right, top, bottom carries meaning: e < 2 selects u, and an even e keeps
        // the side above the edge.
        const float edges[4] = {static_cast<float>(tile.Part.x), static_cast<float>(tile.Part.x + tile.Part.w),
                                static_cast<float>(tile.Part.y), static_cast<float>(tile.Part.y + tile.Part.h)};
        // Filled anew for each tile, so each tile's pieces go out in a single call with its
        // texture.
        vertices.clear();
        for (size_t k = 0; k + 2 < triangles.size(); k += 3) {
            int n = 3;
            // Clipping overwrites poly, so the triangle is built again for each tile.
            for (int i = 0; i < 3; ++i) poly[i] = cornerOf(triangles[k + static_cast<size_t>(i)]);
            for (int e = 0; e < 4 && n > 0; ++e) {
                const bool alongU = e < 2;
                const bool keepAbove = e % 2 == 0;   // keep u (or v) >= the edge, else <=
                auto inside = [&](const Corner& q) {
                    const float x = alongU ? q.Uv.x : q.Uv.y;
                    return keepAbove ? x >= edges[e] : x <= edges[e];
                };
                int m = 0;
                for (int i = 0; i < n; ++i) {
                    // The corner before b; for i = 0 it wraps to the last one, so the closing side
                    // is clipped too.
                    const Corner& a = poly[(i + n - 1) % n];
                    const Corner& b = poly[i];
                    const bool ina = inside(a), inb = inside(b);
                    if (ina != inb && m < MOST) {
                        const float xa = alongU ? a.Uv.x : a.Uv.y, xb = alongU ? b.Uv.x : b.Uv.y;
                        // The two ends lie on different sides of the edge, so xb - xa is not zero.
                        // With the edge at 256 and ends at 200 and 300, f is 0.56. Position and Uv
                        // use the same f because one maps linearly to the other.
                        const float f = (edges[e] - xa) / (xb - xa);
                        cut[m++] = Corner{a.At + (b.At - a.At) * f, a.Uv + (b.Uv - a.Uv) * f};
                    }
                    // Follows the crossing point, so the corners stay in outline order for the
                    // next edge and the fan.
                    if (inb && m < MOST) cut[m++] = b;
                }
                n = m;
                std::copy(cut, cut + m, poly);
            }
            auto vertex = [&](const Corner& q) {
                const float u = (q.Uv.x - edges[0] + static_cast<float>(tile.Left)) / static_cast<float>(tile.Width);
                const float v = (q.Uv.y - edges[2] + static_cast<float>(tile.Top)) / static_cast<float>(tile.Height);
                return SDL_Vertex{{q.At.x, q.At.y}, c, OnTexture(u, v)};
            };
            // The clipped shape is convex, so a fan from its first corner fills it: five corners
            // give three triangles, and fewer than three give none.
            for (int i = 1; i + 1 < n; ++i) {
                // A sliver left where a triangle only touches the tile draws nothing.
                const Vec2 e1 = poly[i].At - poly[0].At, e2 = poly[i + 1].At - poly[0].At;
                // The cross product is twice the triangle's area in target pixels.
                if (std::fabs(e1.x * e2.y - e1.y * e2.x) < 1e-3f) continue;
                vertices.push_back(vertex(poly[0]));
                vertices.push_back(vertex(poly[i]));
                vertices.push_back(vertex(poly[i + 1]));
            }
        }
        if (!vertices.empty())
            SDL_RenderGeometry(renderer, tile.Handle, vertices.data(), static_cast<int>(vertices.size()), nullptr, 0);
    }
}

void Painter::DrawNineSlice(SDL_Texture* texture, int tw, int th, float border, float dstBorder, const engine::Rect& dst,
                            engine::Color tint) {
    // With an empty tile list the wrapped handle takes the single-texture path.
    DrawNineSlice(TiledTexture{texture, tw, th, {}}, border, dstBorder, dst, tint);
}

// Splits picture and target into 3x3 cells: corners keep their border size, edge cells stretch
// along one axis and the middle along both. border is in picture pixels, dstBorder in target
// pixels, so the frame can be drawn at another scale than its picture.
void Painter::DrawNineSlice(const TiledTexture& texture, float border, float dstBorder, const engine::Rect& dst,
                            engine::Color tint) {
    if (texture.Empty() || dst.width <= 0.0f || dst.height <= 0.0f) return;
    const int tw = texture.Width, th = texture.Height;
    // Corners never overlap: a panel smaller than two borders shrinks them.
    float db = std::min({dstBorder, dst.width * 0.5f, dst.height * 0.5f});
    float b = std::min({border, static_cast<float>(tw) * 0.5f, static_cast<float>(th) * 0.5f});
    const float sx[4] = {0.0f, b, static_cast<float>(tw) - b, static_cast<float>(tw)};
    const float sy[4] = {0.0f, b, static_cast<float>(th) - b, static_cast<float>(th)};
    const float dx[4] = {dst.x, dst.x + db, dst.x + dst.width - db, dst.x + dst.width};
    const float dy[4] = {dst.y, dst.y + db, dst.y + dst.height - db, dst.y + dst.height};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            engine::Rect s{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
            engine::Rect d{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
            // A border of half the picture leaves the middle slice without pixels.
            if (s.width <= 0.0f || s.height <= 0.0f) continue;
            DrawTexture(texture, d, tint, 0.0f, false, &s);
        }
}

void Painter::DrawDot(Vec2 centre, float diameter, engine::Color color) {
    if (diameter <= 0.0f) return;
    // Without the dot texture a particle becomes a hard-edged square of the same size.
    if (!dot) {
        FillRect({centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter}, color);
        return;
    }
    DrawTexture(dot, {centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter}, color);
}

void Painter::SetClip(const engine::Rect* rect) {
    if (!rect) {
        SDL_RenderSetClipRect(renderer, nullptr);
        return;
    }
    // Rounds outwards so that partly covered pixels stay visible: x = 10.4 with width 5.2 clips to
    // 10..16.
    int x0 = static_cast<int>(std::floor(rect->x)), y0 = static_cast<int>(std::floor(rect->y));
    int x1 = static_cast<int>(std::ceil(rect->x + rect->width)), y1 = static_cast<int>(std::ceil(rect->y + rect->height));
    // SDL treats an empty clip rectangle as "no clip": keep one pixel off-screen instead.
    SDL_Rect r{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    if (r.w == 0 || r.h == 0) r = {-2, -2, 1, 1};
    SDL_RenderSetClipRect(renderer, &r);
}

}  // namespace engine::desktop
