#pragma once
// Textures of sprites, rasterised at the size they are drawn.
//
// A sprite is an asset path ("sprites/cell.svg") found through
// Resources::FindAsset. An SVG is read once and rasterised (SDL2_image, nanosvg)
// at a scale just above the one it is drawn at, on steps of about 19% (a quarter
// octave): a sprite that grows or shrinks a little reuses its texture, one whose drawn
// size changes a lot is rasterised again, so it stays sharp without being redrawn
// every frame. Other image formats load once at their own size. Textures unused for
// a few seconds are freed (EndFrame).
//
// A sprite that is missing or cannot be drawn logs one error naming it and gives no
// texture (the caller draws nothing). The cache owns its textures; they die with it
// or with their renderer, whichever comes first (destroy the cache first). Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace engine {
class Resources;
}

namespace engine::desktop {

class SpriteCache {
public:
    static constexpr int MAX_TEXTURE_SIDE = 4096;   // pixels
    static constexpr int UNUSED_FRAMES = 300;       // frames before an unused texture is freed

    struct Texture {
        SDL_Texture* Handle = nullptr;
        int Width = 0;    // pixels
        int Height = 0;
    };

    SpriteCache(SDL_Renderer* renderer, const Resources& resources);
    ~SpriteCache();
    SpriteCache(const SpriteCache&) = delete;
    SpriteCache& operator=(const SpriteCache&) = delete;

    // A texture of the sprite with at least about width x height pixels of detail
    // (the size it is drawn at, in output pixels); nullptr when it cannot be drawn.
    // The pointer is valid until the next Get or EndFrame.
    const Texture* Get(std::string_view assetPath, float width, float height);
    // The sprite's own size (an SVG's declared width and height); {0, 0} when broken.
    Vec2 NaturalSize(std::string_view assetPath);

    // Frees textures that went unused for UNUSED_FRAMES frames; call once per frame.
    void EndFrame();
    // Textures alive now (tests and diagnostics).
    [[nodiscard]] size_t TextureCount() const;

private:
    struct Raster {
        int Step = 0;          // quarter octaves of scale; the key of this raster
        Texture Tex;
        uint64_t LastUsed = 0;
    };
    struct Source {
        bool Loaded = false;
        bool Broken = false;
        bool Svg = false;
        std::string Bytes;     // the file, kept so a new size costs no disk read
        Vec2 Natural{};
        std::vector<Raster> Rasters;
    };

    Source& Load(std::string_view assetPath);
    Texture Rasterise(const std::string& path, Source& source, int width, int height);

    SDL_Renderer* renderer;
    const Resources& resources;
    std::map<std::string, Source, std::less<>> sources;
    uint64_t frame = 0;
};

}  // namespace engine::desktop
