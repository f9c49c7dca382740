#include "engine/desktop/SpriteCache.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/core/Resources.h"

namespace engine::desktop {

namespace {

// The number in the attribute name="..." of the root <svg> tag (a plain number or
// one followed by "px"), or 0.
float SvgAttribute(std::string_view svgTag, std::string_view name) {
    std::string key = " " + std::string(name) + "=\"";
    size_t at = svgTag.find(key);
    if (at == std::string_view::npos) return 0.0f;
    at += key.size();
    size_t end = svgTag.find('"', at);
    if (end == std::string_view::npos) return 0.0f;
    std::string number(svgTag.substr(at, end - at));
    char* stop = nullptr;
    float v = std::strtof(number.c_str(), &stop);
    bool unitless = stop && (*stop == '\0' || std::string_view(stop) == "px");
    return unitless && v > 0.0f && std::isfinite(v) ? v : 0.0f;
}

}  // namespace

SpriteCache::SpriteCache(SDL_Renderer* renderer_, const Resources& resources_) : renderer(renderer_), resources(resources_) {}

SpriteCache::~SpriteCache() {
    for (auto& [path, source] : sources)
        for (Raster& r : source.Rasters) SDL_DestroyTexture(r.Tex.Handle);
}

SpriteCache::Source& SpriteCache::Load(std::string_view assetPath) {
    auto it = sources.find(assetPath);
    if (it == sources.end()) it = sources.emplace(std::string(assetPath), Source{}).first;
    Source& s = it->second;
    if (s.Loaded) return s;
    s.Loaded = true;
    auto fail = [&](const std::string& why) {
        LogError("sprite \"" + std::string(assetPath) + "\": " + why + "; it is not drawn");
        s.Broken = true;
    };
    std::filesystem::path file = resources.FindAsset(assetPath);
    if (file.empty()) {
        fail("not found in the content folder or the asset folders");
        return s;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    s.Bytes = bytes.str();
    if (!in || s.Bytes.empty()) {
        fail("cannot read " + file.string());
        return s;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(s.Bytes.data(), static_cast<int>(s.Bytes.size()));
    s.Svg = IMG_isSVG(rw) != 0;
    SDL_RWclose(rw);
    if (s.Svg) {
        size_t open = s.Bytes.find("<svg");
        size_t close = open == std::string::npos ? std::string::npos : s.Bytes.find('>', open);
        if (close != std::string::npos) {
            std::string_view tag(s.Bytes.data() + open, close - open);
            s.Natural = {SvgAttribute(tag, "width"), SvgAttribute(tag, "height")};
        }
    }
    if (s.Natural.x <= 0.0f || s.Natural.y <= 0.0f) {
        // No declared size to read: draw it once at its own size to learn it.
        rw = SDL_RWFromConstMem(s.Bytes.data(), static_cast<int>(s.Bytes.size()));
        SDL_Surface* surface = IMG_Load_RW(rw, 1);
        if (!surface) {
            fail(std::string("cannot be decoded (") + IMG_GetError() + ")");
            return s;
        }
        s.Natural = {static_cast<float>(surface->w), static_cast<float>(surface->h)};
        SDL_FreeSurface(surface);
    }
    return s;
}

SpriteCache::Texture SpriteCache::Rasterise(const std::string& path, Source& s, int width, int height) {
    SDL_RWops* rw = SDL_RWFromConstMem(s.Bytes.data(), static_cast<int>(s.Bytes.size()));
    SDL_Surface* surface = s.Svg ? IMG_LoadSizedSVG_RW(rw, width, height) : IMG_Load_RW(rw, 0);
    SDL_RWclose(rw);
    if (!surface) {
        LogError("sprite \"" + path + "\": cannot be drawn (" + IMG_GetError() + "); it is not drawn");
        s.Broken = true;
        return {};
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    Texture t{texture, surface->w, surface->h};
    SDL_FreeSurface(surface);
    if (!texture) {
        LogError("sprite \"" + path + "\": no texture (" + SDL_GetError() + "); it is not drawn");
        s.Broken = true;
        return {};
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    return t;
}

const SpriteCache::Texture* SpriteCache::Get(std::string_view assetPath, float width, float height) {
    Source& s = Load(assetPath);
    if (s.Broken) return nullptr;
    int step = 0;
    if (s.Svg) {
        float scale = std::max(std::abs(width) / s.Natural.x, std::abs(height) / s.Natural.y);
        float maxScale = static_cast<float>(MAX_TEXTURE_SIDE) / std::max(s.Natural.x, s.Natural.y);
        scale = std::clamp(scale, 1.0f / std::max(s.Natural.x, s.Natural.y), maxScale);
        step = static_cast<int>(std::ceil(4.0f * std::log2(scale) - 1e-4f));
    }
    for (Raster& r : s.Rasters)
        if (r.Step == step) {
            r.LastUsed = frame;
            return &r.Tex;
        }
    int w = 0, h = 0;
    if (s.Svg) {
        float scale = std::exp2(static_cast<float>(step) / 4.0f);
        w = std::clamp(static_cast<int>(std::lround(s.Natural.x * scale)), 1, MAX_TEXTURE_SIDE);
        h = std::clamp(static_cast<int>(std::lround(s.Natural.y * scale)), 1, MAX_TEXTURE_SIDE);
    }
    Texture t = Rasterise(std::string(assetPath), s, w, h);
    if (!t.Handle) return nullptr;
    s.Rasters.push_back(Raster{step, t, frame});
    return &s.Rasters.back().Tex;
}

Vec2 SpriteCache::NaturalSize(std::string_view assetPath) {
    Source& s = Load(assetPath);
    return s.Broken ? Vec2{} : s.Natural;
}

void SpriteCache::EndFrame() {
    ++frame;
    for (auto& [path, s] : sources)
        std::erase_if(s.Rasters, [&](const Raster& r) {
            if (frame - r.LastUsed < static_cast<uint64_t>(UNUSED_FRAMES)) return false;
            SDL_DestroyTexture(r.Tex.Handle);
            return true;
        });
}

size_t SpriteCache::TextureCount() const {
    size_t n = 0;
    for (const auto& [path, s] : sources) n += s.Rasters.size();
    return n;
}

}  // namespace engine::desktop
