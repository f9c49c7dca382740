#include "engine/desktop/SpriteCache.h"

#include <SDL.h>
#include <SDL_image.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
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

SDL_Surface* Decode(const std::string& bytes, bool svg, int width, int height) {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* surface = svg ? IMG_LoadSizedSVG_RW(rw, width, height) : IMG_Load_RW(rw, 0);
    SDL_RWclose(rw);
    // One pixel format, the one textures are made in, so an upload is a copy of rows.
    if (surface && surface->format->format != SDL_PIXELFORMAT_RGBA32) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(surface);
        surface = converted;
    }
    return surface;
}

// The tiles of a width x height raster: parts of at most side pixels a side, each with
// one pixel of its neighbours on every inner side; none for a raster small enough to
// be one texture.
std::vector<TextureTile> TileLayout(int width, int height, int side) {
    std::vector<TextureTile> tiles;
    if (static_cast<long long>(width) * height <= static_cast<long long>(side) * side) return tiles;
    for (int y = 0; y < height; y += side)
        for (int x = 0; x < width; x += side) {
            TextureTile t;
            t.Part = {x, y, std::min(side, width - x), std::min(side, height - y)};
            const int x0 = std::max(0, x - 1), y0 = std::max(0, y - 1);
            const int x1 = std::min(width, x + t.Part.w + 1), y1 = std::min(height, y + t.Part.h + 1);
            t.Left = x - x0;
            t.Top = y - y0;
            t.Width = x1 - x0;
            t.Height = y1 - y0;
            tiles.push_back(t);
        }
    return tiles;
}

// The root <svg> tag of a file, where a tile can be cut from it: a size in plain
// pixels, the default alignment, an optional viewBox.
struct SvgRoot {
    size_t Open = 0, Close = 0;   // "<svg" ... before the '>'
    float Width = 0, Height = 0;
    float View[4] = {0, 0, 0, 0};
};

std::optional<SvgRoot> ReadRoot(const std::string& bytes) {
    SvgRoot root;
    root.Open = bytes.find("<svg");
    if (root.Open == std::string::npos) return std::nullopt;
    root.Close = bytes.find('>', root.Open);
    if (root.Close == std::string::npos || bytes[root.Close - 1] == '/') return std::nullopt;
    const std::string_view tag(bytes.data() + root.Open, root.Close - root.Open);
    if (tag.find("preserveAspectRatio") != std::string_view::npos) return std::nullopt;
    root.Width = SvgAttribute(tag, "width");
    root.Height = SvgAttribute(tag, "height");
    if (root.Width <= 0.0f || root.Height <= 0.0f) return std::nullopt;
    root.View[2] = root.Width;
    root.View[3] = root.Height;
    if (size_t at = tag.find(" viewBox=\""); at != std::string_view::npos) {
        at += 10;
        const size_t end = tag.find('"', at);
        if (end == std::string_view::npos) return std::nullopt;
        std::string numbers(tag.substr(at, end - at));
        std::replace(numbers.begin(), numbers.end(), ',', ' ');
        std::istringstream in(numbers);
        for (float& v : root.View)
            if (!(in >> v) || !std::isfinite(v)) return std::nullopt;
    }
    if (root.View[2] <= 0.0f || root.View[3] <= 0.0f) return std::nullopt;
    return root;
}

// The file with its root moved onto the pixels part of a raster of the whole at scale
// (the rasteriser's: pixels per unit of the root's size): rasterised at part's size, it
// gives exactly those pixels of the whole.
std::string SvgPart(const std::string& bytes, const SvgRoot& root, float scale, SDL_Rect part) {
    std::string tag = bytes.substr(root.Open, root.Close - root.Open);
    for (const char* name : {" width=\"", " height=\"", " viewBox=\""}) {
        const size_t at = tag.find(name);
        if (at == std::string::npos) continue;
        const size_t end = tag.find('"', at + std::strlen(name));
        tag.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    // The whole as the rasteriser lays it: the view fitted into the size, centred.
    const float fit = std::min(root.Width / root.View[2], root.Height / root.View[3]);
    const float k = scale * fit;   // pixels per unit of the view
    const float ox = -root.View[0] * k + (root.Width * scale - root.View[2] * k) * 0.5f;
    const float oy = -root.View[1] * k + (root.Height * scale - root.View[3] * k) * 0.5f;
    char attributes[256];
    std::snprintf(attributes, sizeof attributes,
                  " width=\"%d\" height=\"%d\" viewBox=\"%.9g %.9g %.9g %.9g\" preserveAspectRatio=\"none\"", part.w,
                  part.h, (static_cast<float>(part.x) - ox) / k, (static_cast<float>(part.y) - oy) / k,
                  static_cast<float>(part.w) / k, static_cast<float>(part.h) / k);
    return bytes.substr(0, root.Open) + tag + attributes + bytes.substr(root.Close);
}

void FreeAll(std::vector<SDL_Surface*>& pieces) {
    for (SDL_Surface* p : pieces)
        if (p) SDL_FreeSurface(p);
    pieces.clear();
}

// Rasterises a job: in tiles when large (each straight from the file when it is an SVG
// whose root can be moved, otherwise cut from the whole), else whole.
void Rasterise(const std::string& bytes, bool svg, int width, int height, int side, std::vector<SDL_Surface*>& pieces,
               std::vector<TextureTile>& tiles, int& resultWidth, int& resultHeight) {
    if (svg && width > 0 && height > 0) {
        if (std::optional<SvgRoot> root = ReadRoot(bytes)) {
            const float scale = std::min(static_cast<float>(width) / root->Width, static_cast<float>(height) / root->Height);
            const int w = static_cast<int>(std::ceil(root->Width * scale)), h = static_cast<int>(std::ceil(root->Height * scale));
            tiles = TileLayout(w, h, side);
            for (const TextureTile& t : tiles) {
                SDL_Surface* piece =
                    Decode(SvgPart(bytes, *root, scale, {t.Part.x - t.Left, t.Part.y - t.Top, t.Width, t.Height}), true,
                           t.Width, t.Height);
                if (!piece || piece->w != t.Width || piece->h != t.Height) {
                    if (piece) SDL_FreeSurface(piece);
                    FreeAll(pieces);
                    break;
                }
                pieces.push_back(piece);
            }
            if (!tiles.empty() && pieces.size() == tiles.size()) {
                resultWidth = w;
                resultHeight = h;
                return;
            }
            tiles.clear();
        }
    }
    SDL_Surface* whole = Decode(bytes, svg, width, height);
    if (!whole) return;
    resultWidth = whole->w;
    resultHeight = whole->h;
    tiles = TileLayout(whole->w, whole->h, side);
    if (tiles.empty()) {
        pieces.push_back(whole);
        return;
    }
    for (const TextureTile& t : tiles) {
        SDL_Surface* piece = SDL_CreateRGBSurfaceWithFormat(0, t.Width, t.Height, 32, SDL_PIXELFORMAT_RGBA32);
        if (!piece) {
            FreeAll(pieces);
            tiles.clear();
            break;
        }
        for (int row = 0; row < t.Height; ++row)
            std::memcpy(static_cast<uint8_t*>(piece->pixels) + static_cast<ptrdiff_t>(row) * piece->pitch,
                        static_cast<const uint8_t*>(whole->pixels) +
                            static_cast<ptrdiff_t>(t.Part.y - t.Top + row) * whole->pitch + 4 * (t.Part.x - t.Left),
                        4 * static_cast<size_t>(t.Width));
        pieces.push_back(piece);
    }
    SDL_FreeSurface(whole);
}

}  // namespace

SpriteCache::SpriteCache(SDL_Renderer* renderer_, const Resources& resources_) : renderer(renderer_), resources(resources_) {}

SpriteCache::~SpriteCache() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        todo.clear();
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
    for (Job& j : done) FreeAll(j.Pieces);
    for (Upload& u : uploads) Free(u);
    for (auto& [path, source] : sources)
        for (Raster& r : source.Rasters) Destroy(r.Tex);
}

void SpriteCache::Destroy(Texture& t) {
    if (t.Handle) SDL_DestroyTexture(t.Handle);
    for (TextureTile& tile : t.Tiles)
        if (tile.Handle) SDL_DestroyTexture(tile.Handle);
    t.Handle = nullptr;
    t.Tiles.clear();
}

void SpriteCache::Free(Upload& u) {
    FreeAll(u.Pieces);
    Destroy(u.Made);
}

namespace {
long long BytesOf(const SpriteCache::Texture& t) { return 4LL * t.Width * t.Height; }
}  // namespace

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
    auto data = std::make_shared<std::string>(bytes.str());
    if (!in || data->empty()) {
        fail("cannot read " + file.string());
        return s;
    }
    s.Bytes = data;
    SDL_RWops* rw = SDL_RWFromConstMem(data->data(), static_cast<int>(data->size()));
    s.Svg = IMG_isSVG(rw) != 0;
    SDL_RWclose(rw);
    if (s.Svg) {
        size_t open = data->find("<svg");
        size_t close = open == std::string::npos ? std::string::npos : data->find('>', open);
        if (close != std::string::npos) {
            std::string_view tag(data->data() + open, close - open);
            s.Natural = {SvgAttribute(tag, "width"), SvgAttribute(tag, "height")};
            s.Stretched = tag.find(" preserveAspectRatio=\"none\"") != std::string_view::npos;
        }
    }
    if (s.Natural.x <= 0.0f || s.Natural.y <= 0.0f) {
        // No declared size to read: draw it once at its own size to learn it.
        SDL_Surface* surface = Decode(*data, false, 0, 0);
        if (!surface) {
            fail(std::string("cannot be decoded (") + IMG_GetError() + ")");
            return s;
        }
        s.Natural = {static_cast<float>(surface->w), static_cast<float>(surface->h)};
        SDL_FreeSurface(surface);
    }
    return s;
}

int SpriteCache::StepFor(const Source& s, float width, float height) const {
    if (!s.Svg) return 0;
    float longest = std::max(s.Natural.x, s.Natural.y);
    float scale = std::max(std::abs(width) / s.Natural.x, std::abs(height) / s.Natural.y);
    if (s.Stretched) scale = std::min(scale, 1.0f);
    scale = std::clamp(scale, 1.0f / longest, static_cast<float>(maxSide) / longest);
    // Round down at the cap, so the raster never passes it; up elsewhere, so it has
    // at least the drawn size's detail.
    float steps = 4.0f * std::log2(scale);
    return scale * longest >= static_cast<float>(maxSide) ? static_cast<int>(std::floor(steps + 1e-4f))
                                                           : static_cast<int>(std::ceil(steps - 1e-4f));
}

void SpriteCache::SizeOf(const Source& s, int step, int& width, int& height) const {
    if (!s.Svg) {
        width = height = 0;   // its own size
        return;
    }
    float scale = std::exp2(static_cast<float>(step) / 4.0f);
    width = std::clamp(static_cast<int>(std::lround(s.Natural.x * scale)), 1, MAX_TEXTURE_SIDE);
    height = std::clamp(static_cast<int>(std::lround(s.Natural.y * scale)), 1, MAX_TEXTURE_SIDE);
}

SpriteCache::Raster* SpriteCache::Add(std::string_view path, Source& s, int step, SDL_Surface* surface) {
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    Texture t{texture, surface->w, surface->h, {}};
    SDL_FreeSurface(surface);
    if (!texture) {
        LogError("sprite \"" + std::string(path) + "\": no texture (" + SDL_GetError() + "); it is not drawn");
        s.Broken = true;
        return nullptr;
    }
    return Keep(s, step, t);
}

SpriteCache::Raster* SpriteCache::Keep(Source& s, int step, Texture t) {
    auto modes = [](SDL_Texture* handle) {
        SDL_SetTextureBlendMode(handle, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(handle, SDL_ScaleModeLinear);
    };
    if (t.Handle) modes(t.Handle);
    for (const TextureTile& tile : t.Tiles) modes(tile.Handle);
    textureBytes += BytesOf(t);
    s.Rasters.push_back(Raster{step, std::move(t), frame});
    return &s.Rasters.back();
}

SDL_Surface* SpriteCache::DecodeHere(const Source& s, int width, int height) {
    ++mainThreadRasters;
    return Decode(*s.Bytes, s.Svg, width, height);
}

void SpriteCache::Queue(std::string_view path, Source& s, int step, bool urgent) {
    Job job;
    job.Path = std::string(path);
    job.Step = step;
    SizeOf(s, step, job.Width, job.Height);
    job.Svg = s.Svg;
    job.Urgent = urgent;
    job.Bytes = s.Bytes;
    s.Pending.push_back(step);
    s.UrgentPending += urgent ? 1 : 0;
    ++pending;
    {
        std::lock_guard lock(mutex);
        // What is drawn now goes before what is prefetched.
        auto at = urgent ? std::find_if(todo.begin(), todo.end(), [](const Job& j) { return !j.Urgent; }) : todo.end();
        todo.insert(at, std::move(job));
    }
    if (!worker.joinable()) worker = std::thread([this] { Work(); });
    wake.notify_one();
}

void SpriteCache::Work() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return stopping || !todo.empty() || trimWanted; });
        if (stopping) return;
        if (todo.empty()) {
            // Large pixels were freed: their pages go back to the system here, off the
            // drawing thread (it takes a few milliseconds over every arena).
            trimWanted = false;
            lock.unlock();
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
            lock.lock();
            continue;
        }
        Job job = std::move(todo.front());
        todo.pop_front();
        lock.unlock();
        Rasterise(*job.Bytes, job.Svg, job.Width, job.Height, TILE_SIDE, job.Pieces, job.Tiles, job.ResultWidth,
                  job.ResultHeight);
        if (job.Pieces.empty()) job.Error = IMG_GetError();
        lock.lock();
        done.push_back(std::move(job));
    }
}

void SpriteCache::Settle(Source* s, int step, bool urgent) {
    --pending;
    if (!s) return;
    if (auto it = std::find(s->Pending.begin(), s->Pending.end(), step); it != s->Pending.end()) s->Pending.erase(it);
    if (urgent) --s->UrgentPending;
}

void SpriteCache::TakeFinished() {
    if (pending == 0) return;
    {
        std::lock_guard lock(mutex);
        if (done.empty()) return;
        arrived.swap(done);   // both keep their room: taking rasters in allocates nothing
    }
    for (Job& j : arrived) {
        auto it = sources.find(j.Path);
        Source* s = it == sources.end() ? nullptr : &it->second;
        if (!s || j.Pieces.empty()) {
            Settle(s, j.Step, j.Urgent);
            FreeAll(j.Pieces);
            if (!s) continue;
            s->Failed.push_back(j.Step);   // not asked for again; the closest raster stays
            LogError("sprite \"" + j.Path + "\": cannot be drawn at " + std::to_string(j.Width) + "x" +
                     std::to_string(j.Height) + " (" + j.Error + ")");
            continue;
        }
        Upload u{std::move(j.Path), j.Step, j.Urgent, std::move(j.Pieces),
                 Texture{nullptr, j.ResultWidth, j.ResultHeight, std::move(j.Tiles)}, 0};
        auto at = u.Urgent ? std::find_if(uploads.begin(), uploads.end(), [](const Upload& x) { return !x.Urgent; })
                           : uploads.end();
        uploads.insert(at, std::move(u));
    }
    arrived.clear();
}

void SpriteCache::UploadSome() {
    lastUploadBytes = 0;
    lastCreatedBytes = 0;
    while (!uploads.empty()) {
        Upload& u = uploads.front();
        auto it = sources.find(u.Path);
        Source* s = it == sources.end() ? nullptr : &it->second;
        SDL_Surface* piece = u.Pieces[u.Next];
        // Whole pieces within this frame's share (the first one whatever its size).
        const long long bytes = 4LL * piece->w * piece->h;
        if (lastUploadBytes > 0 && lastUploadBytes + bytes > UPLOAD_BYTES_PER_FRAME) break;
        SDL_Texture* handle = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, piece->w, piece->h);
        if (!handle) {
            LogError("sprite \"" + u.Path + "\": no texture (" + SDL_GetError() + ") at " + std::to_string(piece->w) + "x" +
                     std::to_string(piece->h));
            if (s) s->Failed.push_back(u.Step);
            Settle(s, u.Step, u.Urgent);
            Free(u);
            uploads.pop_front();
            continue;
        }
        lastCreatedBytes += bytes;
        SDL_UpdateTexture(handle, nullptr, piece->pixels, piece->pitch);
        lastUploadBytes += bytes;
        // Its pixels are the texture's now.
        SDL_FreeSurface(piece);
        u.Pieces[u.Next] = nullptr;
        if (u.Made.Tiles.empty()) u.Made.Handle = handle;
        else u.Made.Tiles[u.Next].Handle = handle;
        if (++u.Next < u.Pieces.size()) continue;   // drawn only once whole
        Texture t = std::move(u.Made);
        if (BytesOf(t) >= LARGE_BYTES) WantTrim();
        Settle(s, u.Step, u.Urgent);
        // Made meanwhile on the drawing thread (drawn before a prefetch was done): kept once.
        const bool have = s && std::any_of(s->Rasters.begin(), s->Rasters.end(), [&](const Raster& r) { return r.Step == u.Step; });
        if (s && !have) Keep(*s, u.Step, std::move(t));
        else Destroy(t);
        uploads.pop_front();
    }
}

const SpriteCache::Texture* SpriteCache::Get(std::string_view assetPath, float width, float height) {
    Source& s = Load(assetPath);
    if (s.Broken) return nullptr;
    int step = StepFor(s, width, height);
    for (Raster& r : s.Rasters)
        if (r.Step == step) {
            r.LastUsed = frame;
            return &r.Tex;
        }
    // The path as a string only where one is kept or told: drawing from a raster there
    // is allocates nothing.
    const std::string_view path = assetPath;
    int w = 0, h = 0;
    SizeOf(s, step, w, h);
    if (s.Svg && (static_cast<long>(w) * h > ASYNC_PIXELS || (!s.Rasters.empty() && !loading))) {
        // One raster of a sprite for drawing on the worker at a time: a zoom that passes
        // through many sizes asks for the size it has reached once the last one is done.
        if (s.UrgentPending == 0 && std::find(s.Pending.begin(), s.Pending.end(), step) == s.Pending.end() &&
            std::find(s.Failed.begin(), s.Failed.end(), step) == s.Failed.end())
            Queue(path, s, step, true);
        // Meanwhile the closest raster there is, or a quick small one.
        Raster* closest = nullptr;
        for (Raster& r : s.Rasters)
            if (!closest || std::abs(r.Step - step) < std::abs(closest->Step - step)) closest = &r;
        if (!closest) {
            int previewStep = StepFor(s, PREVIEW_SIDE * s.Natural.x / std::max(s.Natural.x, s.Natural.y),
                                      PREVIEW_SIDE * s.Natural.y / std::max(s.Natural.x, s.Natural.y));
            previewStep = std::min(previewStep, step);
            int pw = 0, ph = 0;
            SizeOf(s, previewStep, pw, ph);
            SDL_Surface* surface = DecodeHere(s, pw, ph);
            if (!surface) {
                LogError("sprite \"" + std::string(path) + "\": cannot be drawn (" + IMG_GetError() + "); it is not drawn");
                s.Broken = true;
                return nullptr;
            }
            closest = Add(path, s, previewStep, surface);
            if (!closest) return nullptr;
        }
        closest->LastUsed = frame;
        ++standIns;
        return &closest->Tex;
    }
    SDL_Surface* surface = DecodeHere(s, w, h);
    if (!surface) {
        LogError("sprite \"" + std::string(path) + "\": cannot be drawn (" + IMG_GetError() + "); it is not drawn");
        s.Broken = true;
        return nullptr;
    }
    Raster* r = Add(path, s, step, surface);
    return r ? &r->Tex : nullptr;
}

void SpriteCache::Prefetch(std::string_view assetPath, float width, float height) {
    Source& s = Load(assetPath);
    if (s.Broken) return;
    const int step = StepFor(s, width, height);
    for (Raster& r : s.Rasters)
        if (r.Step == step) {
            r.LastUsed = frame;   // about to be drawn: kept before what was drawn long ago
            return;
        }
    if (std::find(s.Pending.begin(), s.Pending.end(), step) != s.Pending.end()) return;
    if (std::find(s.Failed.begin(), s.Failed.end(), step) != s.Failed.end()) return;
    Queue(assetPath, s, step, false);
}

void SpriteCache::PrefetchIfSmall(std::string_view assetPath, float width, float height) {
    Source& s = Load(assetPath);
    if (s.Broken) return;
    int w = 0, h = 0;
    SizeOf(s, StepFor(s, width, height), w, h);
    if (4LL * w * h < LARGE_BYTES) Prefetch(assetPath, width, height);
}

void SpriteCache::FreeLargeUnused() {
    bool freed = false;
    for (auto& [path, s] : sources)
        std::erase_if(s.Rasters, [&](Raster& r) {
            if (BytesOf(r.Tex) < LARGE_BYTES || r.LastUsed + 1 >= frame) return false;
            textureBytes -= BytesOf(r.Tex);
            Destroy(r.Tex);
            freed = true;
            return true;
        });
    if (freed) WantTrim();
}

Vec2 SpriteCache::NaturalSize(std::string_view assetPath) {
    Source& s = Load(assetPath);
    return s.Broken ? Vec2{} : s.Natural;
}

void SpriteCache::SetMaxSide(int pixels) { maxSide = std::clamp(pixels, 1, MAX_TEXTURE_SIDE); }

void SpriteCache::SetBudget(long long bytes) { budget = std::max(0LL, bytes); }

void SpriteCache::WantTrim() {
    freedSinceTrim = 0;
    if (!worker.joinable()) return;
    {
        std::lock_guard lock(mutex);
        trimWanted = true;
    }
    wake.notify_one();
}

void SpriteCache::EndFrame() {
    TakeFinished();
    UploadSome();
    // A texture neither drawn nor asked for ahead for a while goes whatever the
    // budget: soon a large one (the backgrounds of a season left behind), later any.
    bool freedLarge = false;
    for (auto& [path, s] : sources)
        std::erase_if(s.Rasters, [&](Raster& r) {
            const long long bytes = BytesOf(r.Tex);
            const bool large = bytes >= LARGE_BYTES;
            if (frame - r.LastUsed < static_cast<uint64_t>(large ? LARGE_UNUSED_FRAMES : UNUSED_FRAMES)) return false;
            textureBytes -= bytes;
            Destroy(r.Tex);
            if (large) freedLarge = true;
            else freedSinceTrim += bytes;
            return true;
        });
    // Past the budget, the textures drawn longest ago go first; what this frame drew
    // stays whatever the budget (it is on the screen).
    while (textureBytes > budget) {
        Source* oldestSource = nullptr;
        size_t oldest = 0;
        for (auto& [path, s] : sources)
            for (size_t i = 0; i < s.Rasters.size(); ++i)
                if (!oldestSource || s.Rasters[i].LastUsed < oldestSource->Rasters[oldest].LastUsed) {
                    oldestSource = &s;
                    oldest = i;
                }
        if (!oldestSource || oldestSource->Rasters[oldest].LastUsed >= frame) break;
        Raster& r = oldestSource->Rasters[oldest];
        textureBytes -= BytesOf(r.Tex);
        freedLarge = freedLarge || BytesOf(r.Tex) >= LARGE_BYTES;
        Destroy(r.Tex);
        oldestSource->Rasters.erase(oldestSource->Rasters.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
    if (freedLarge || freedSinceTrim >= TRIM_BYTES) WantTrim();
    ++frame;
}

size_t SpriteCache::TextureCount() const {
    size_t n = 0;
    for (const auto& [path, s] : sources) n += s.Rasters.size();
    return n;
}

size_t SpriteCache::PendingCount() const { return pending; }

long long SpriteCache::TextureBytesOf(std::string_view assetPath) const {
    const auto it = sources.find(assetPath);
    long long bytes = 0;
    if (it != sources.end())
        for (const Raster& r : it->second.Rasters) bytes += BytesOf(r.Tex);
    return bytes;
}

}  // namespace engine::desktop
