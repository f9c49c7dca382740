#include "engine/desktop/SpriteCache.h"

#include <SDL.h>
#include <SDL_image.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
    for (Job& j : done)
        if (j.Result) SDL_FreeSurface(j.Result);
    for (Upload& u : uploads) {
        SDL_FreeSurface(u.Surface);
        if (u.Handle) SDL_DestroyTexture(u.Handle);
    }
    for (auto& [path, source] : sources)
        for (Raster& r : source.Rasters) SDL_DestroyTexture(r.Tex.Handle);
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
    Texture t{texture, surface->w, surface->h};
    SDL_FreeSurface(surface);
    if (!texture) {
        LogError("sprite \"" + std::string(path) + "\": no texture (" + SDL_GetError() + "); it is not drawn");
        s.Broken = true;
        return nullptr;
    }
    return Keep(s, step, t);
}

SpriteCache::Raster* SpriteCache::Keep(Source& s, int step, Texture t) {
    SDL_SetTextureBlendMode(t.Handle, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t.Handle, SDL_ScaleModeLinear);
    textureBytes += BytesOf(t);
    s.Rasters.push_back(Raster{step, t, frame});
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
        job.Result = Decode(*job.Bytes, job.Svg, job.Width, job.Height);
        if (!job.Result) job.Error = IMG_GetError();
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
        if (!s || !j.Result) {
            Settle(s, j.Step, j.Urgent);
            if (j.Result) SDL_FreeSurface(j.Result);
            if (!s) continue;
            s->Failed.push_back(j.Step);   // not asked for again; the closest raster stays
            LogError("sprite \"" + j.Path + "\": cannot be drawn at " + std::to_string(j.Width) + "x" +
                     std::to_string(j.Height) + " (" + j.Error + ")");
            continue;
        }
        Upload u{std::move(j.Path), j.Step, j.Urgent, j.Result, nullptr, 0};
        auto at = u.Urgent ? std::find_if(uploads.begin(), uploads.end(), [](const Upload& x) { return !x.Urgent; })
                           : uploads.end();
        uploads.insert(at, std::move(u));
    }
    arrived.clear();
}

void SpriteCache::UploadSome() {
    lastUploadBytes = 0;
    while (!uploads.empty() && lastUploadBytes < UPLOAD_BYTES_PER_FRAME) {
        Upload& u = uploads.front();
        auto it = sources.find(u.Path);
        Source* s = it == sources.end() ? nullptr : &it->second;
        if (!u.Handle) {
            u.Handle = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, u.Surface->w,
                                         u.Surface->h);
            if (!u.Handle) {
                LogError("sprite \"" + u.Path + "\": no texture (" + SDL_GetError() + ") at " +
                         std::to_string(u.Surface->w) + "x" + std::to_string(u.Surface->h));
                if (s) s->Failed.push_back(u.Step);
                Settle(s, u.Step, u.Urgent);
                SDL_FreeSurface(u.Surface);
                uploads.pop_front();
                continue;
            }
        }
        // A band of rows within what is left of this frame's upload.
        const long long rowBytes = 4LL * u.Surface->w;
        const int rows = static_cast<int>(
            std::clamp((UPLOAD_BYTES_PER_FRAME - lastUploadBytes) / rowBytes, 1LL, static_cast<long long>(u.Surface->h - u.Row)));
        SDL_Rect band{0, u.Row, u.Surface->w, rows};
        SDL_UpdateTexture(u.Handle, &band, static_cast<const uint8_t*>(u.Surface->pixels) + static_cast<ptrdiff_t>(u.Row) * u.Surface->pitch,
                          u.Surface->pitch);
        u.Row += rows;
        lastUploadBytes += rowBytes * rows;
        if (u.Row < u.Surface->h) break;   // the rest next frame
        Texture t{u.Handle, u.Surface->w, u.Surface->h};
        SDL_FreeSurface(u.Surface);
        if (BytesOf(t) >= LARGE_BYTES) WantTrim();
        Settle(s, u.Step, u.Urgent);
        if (s) Keep(*s, u.Step, t);
        else SDL_DestroyTexture(t.Handle);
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
    if (s.Svg && (static_cast<long>(w) * h > ASYNC_PIXELS || !s.Rasters.empty())) {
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

Vec2 SpriteCache::NaturalSize(std::string_view assetPath) {
    Source& s = Load(assetPath);
    return s.Broken ? Vec2{} : s.Natural;
}

void SpriteCache::SetMaxSide(int pixels) { maxSide = std::clamp(pixels, 1, MAX_TEXTURE_SIDE); }

void SpriteCache::SetBudget(long long bytes) { budget = std::max(0LL, bytes); }

void SpriteCache::WantTrim() {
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
    // A large texture neither drawn nor asked for ahead for a while (the backgrounds
    // of a season left behind) goes whatever the budget.
    bool freedLarge = false;
    for (auto& [path, s] : sources)
        std::erase_if(s.Rasters, [&](const Raster& r) {
            if (BytesOf(r.Tex) < LARGE_BYTES || frame - r.LastUsed < static_cast<uint64_t>(LARGE_UNUSED_FRAMES)) return false;
            textureBytes -= BytesOf(r.Tex);
            SDL_DestroyTexture(r.Tex.Handle);
            freedLarge = true;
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
        SDL_DestroyTexture(r.Tex.Handle);
        oldestSource->Rasters.erase(oldestSource->Rasters.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
    if (freedLarge) WantTrim();
    ++frame;
}

size_t SpriteCache::TextureCount() const {
    size_t n = 0;
    for (const auto& [path, s] : sources) n += s.Rasters.size();
    return n;
}

size_t SpriteCache::PendingCount() const { return pending; }

}  // namespace engine::desktop
