#pragma once
// Textures of sprites, rasterised at the size they are drawn.
//
// A sprite is an asset path ("sprites/cell.svg") found through
// Resources::FindAsset. An SVG is read once and rasterised (SDL2_image, nanosvg)
// at a scale just above the one it is drawn at, on steps of about 19% (a quarter
// octave): a sprite that grows or shrinks a little reuses its texture, one whose drawn
// size changes a lot is rasterised again, so it stays sharp without being redrawn
// every frame. Other image formats load once at their own size. Textures stay while
// their pixels fit the budget (TEXTURE_BUDGET_BYTES, SetBudget): a sprite that comes
// back (the dialog's bubbles and portraits at every map, the same grounds on the next
// map) is not rasterised again; past the budget the least recently drawn go first
// (EndFrame). A large texture (LARGE_BYTES and more: a season's background) neither
// drawn nor prefetched for LARGE_UNUSED_FRAMES goes whatever the budget, and at once
// when the caller says what it expects to draw next (FreeLargeUnused), so the seasons
// left behind do not stay in memory; any texture unused for UNUSED_FRAMES (a minute)
// goes too, so the sprites of the seasons left behind and the sizes of a zoom long
// over do not pile up within the budget over a run. When large pixels (or a
// megabyte of small ones) are freed the worker, once idle, gives the freed pages back
// to the system (malloc_trim).
//
// Only a sprite's first raster is ever made during a frame (in a scene's first frame any
// small one: SetLoading), and then only a small one
// (at most ASYNC_PIXELS pixels, or a preview of at most PREVIEW_SIDE pixels): every
// other raster (another size of a sprite the cache has, a big one) is made on a worker
// thread, and until it is ready the sprite draws from the closest texture it has; the
// sharp texture takes over when it arrives. So a map switch or a zoom never waits for
// a rasteriser. No raster is larger than SetMaxSide allows (twice the output's longer
// side: more detail than that can never show) or MAX_TEXTURE_SIDE.
//
// Prefetch asks for a sprite at a size before it is drawn (the next map's sprites while
// this one plays): it is made on the worker behind what is being drawn now, and when it
// is first drawn nothing is rasterised during the frame. A large raster (above
// TILE_SIDE x TILE_SIDE pixels: a season's background) is made in tiles of at most
// TILE_SIDE a side, each rasterised on its own (an SVG's root is moved onto the tile),
// so its whole never sits in memory twice. Finished rasters become textures a piece (a
// tile, or a small raster whole) at a time, at most UPLOAD_BYTES_PER_FRAME made and
// filled a frame (what is drawn now first), so no frame makes a whole large texture;
// a tiled one is drawn only once all its tiles are there, and each piece's pixels are
// freed as soon as it is a texture.
//
// A smooth fill meant to be stretched (an SVG whose root says
// preserveAspectRatio="none": the grounds' and rivers' depth fills) is rasterised at
// no more than its own size and stretched when drawn: its gradient loses nothing, and a
// fill over a whole map's depth does not cost tens of megabytes of texture.
//
// A sprite that is missing or cannot be drawn logs one error naming it and gives no
// texture (the caller draws nothing). The cache owns its textures and its worker;
// destroy it before the renderer. Main thread only (the worker only decodes and hands
// pixels back; textures are made on the main thread).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/Math.h"
#include "engine/desktop/Painter.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace engine {
class Resources;
}

namespace engine::desktop {

class SpriteCache {
public:
    static constexpr int MAX_TEXTURE_SIDE = 4096;       // pixels
    static constexpr long long TEXTURE_BUDGET_BYTES = 48LL << 20;   // texture pixels kept (RGBA)
    static constexpr long ASYNC_PIXELS = 512L * 512L;   // larger rasters are made on the worker
    static constexpr int PREVIEW_SIDE = 256;            // longer side of a first, quick raster
    static constexpr long long UPLOAD_BYTES_PER_FRAME = 2LL << 20;   // texture pixels uploaded a frame
    static constexpr int TILE_SIDE = 512;               // pixels: larger rasters are made in tiles
    static constexpr long long LARGE_BYTES = 1LL << 20;     // a large texture ...
    static constexpr int LARGE_UNUSED_FRAMES = 600;         // ... unused this long goes
    static constexpr int UNUSED_FRAMES = 3600;              // any texture unused this long goes
    static constexpr long long TRIM_BYTES = 1LL << 20;      // freed pixels worth giving back

    // One texture, or the tiles of a large one (Painter draws either).
    using Texture = TiledTexture;

    SpriteCache(SDL_Renderer* renderer, const Resources& resources);
    ~SpriteCache();
    SpriteCache(const SpriteCache&) = delete;
    SpriteCache& operator=(const SpriteCache&) = delete;

    // A texture of the sprite with about width x height pixels of detail (the size it
    // is drawn at, in output pixels), or, while a big one is being made, the closest
    // one there is; nullptr when the sprite cannot be drawn. The pointer is valid
    // until the next Get or EndFrame.
    const Texture* Get(std::string_view assetPath, float width, float height);
    // The sprite's own size (an SVG's declared width and height); {0, 0} when broken.
    Vec2 NaturalSize(std::string_view assetPath);
    // Has the sprite rasterised on the worker at about width x height pixels, ahead of
    // its first draw, unless the cache has that raster or is making it (a raster it has
    // counts as drawn now, so the budget frees others first). Reads the file on the
    // first call for a sprite; rasterises nothing on the calling thread.
    void Prefetch(std::string_view assetPath, float width, float height);
    // Prefetch for a sprite that may be drawn again but is not expected soon (a map left
    // behind): only when its raster at that size is small; a large one is neither made
    // nor kept for it.
    void PrefetchIfSmall(std::string_view assetPath, float width, float height);
    // Frees at once every large texture neither drawn nor prefetched in this frame or the
    // last (what is expected soon has just been asked for: a season's background the
    // game has moved on from goes as soon as the new one is drawn).
    void FreeLargeUnused();

    // While a scene's first frame is drawn: a small raster of a sprite the cache has at
    // other sizes is made at once, like a first one, rather than drawn from the closest
    // (the scene's buttons, drawn at another size than the last scene's, are sharp from
    // its first frame).
    void SetLoading(bool on) { loading = on; }
    // The longest side a raster may have (pixels, at most MAX_TEXTURE_SIDE).
    void SetMaxSide(int pixels);
    // The bytes of texture pixels kept (default TEXTURE_BUDGET_BYTES).
    void SetBudget(long long bytes);
    // Takes in finished rasters and, past the budget, frees the textures drawn least
    // recently (never one drawn this frame); call once per frame.
    void EndFrame();
    // Textures alive now and their bytes, and rasters still being made (tests and
    // diagnostics).
    [[nodiscard]] size_t TextureCount() const;
    [[nodiscard]] long long TextureBytes() const { return textureBytes; }
    // The bytes of the textures held for one sprite (all its sizes).
    [[nodiscard]] long long TextureBytesOf(std::string_view assetPath) const;
    [[nodiscard]] size_t PendingCount() const;
    // Rasters made on the main thread (a sprite's first small one, a preview) since the
    // cache was made: a frame that draws only prefetched sprites adds none.
    [[nodiscard]] long MainThreadRasters() const { return mainThreadRasters; }
    // Draws answered with less or more detail than asked for (a preview or the closest
    // raster, while the one asked for is made) since the cache was made: a sprite drawn
    // blurry until its raster arrives adds one each frame.
    [[nodiscard]] long StandInDraws() const { return standIns; }
    // Texture bytes filled in the last EndFrame.
    [[nodiscard]] long long LastFrameUploadBytes() const { return lastUploadBytes; }
    // Bytes of texture made (allocated on the renderer) in the last EndFrame.
    [[nodiscard]] long long LastFrameCreatedBytes() const { return lastCreatedBytes; }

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
        bool Stretched = false;                      // a smooth fill: never rasterised above its own size
        std::shared_ptr<const std::string> Bytes;   // the file, shared with the worker
        Vec2 Natural{};
        std::vector<Raster> Rasters;
        std::vector<int> Pending;                    // steps being made on the worker or uploaded
        int UrgentPending = 0;                       // of which asked for by a draw
        std::vector<int> Failed;                     // steps the worker could not make
    };
    struct Job {
        std::string Path;
        int Step = 0;
        int Width = 0, Height = 0;
        bool Svg = true;
        bool Urgent = false;   // asked for by a draw, not a prefetch
        std::shared_ptr<const std::string> Bytes;
        // The result: RGBA32 pixels of the whole (one piece), or of each tile of Tiles.
        std::vector<SDL_Surface*> Pieces;
        std::vector<TextureTile> Tiles;
        int ResultWidth = 0, ResultHeight = 0;
        std::string Error;
    };
    // A finished raster becoming textures, a piece at a time.
    struct Upload {
        std::string Path;
        int Step = 0;
        bool Urgent = false;
        std::vector<SDL_Surface*> Pieces;   // freed (and nulled) as each becomes a texture
        Texture Made;                       // what is made so far
        size_t Next = 0;                    // the next piece to make
    };

    Source& Load(std::string_view assetPath);
    [[nodiscard]] int StepFor(const Source& source, float width, float height) const;
    void SizeOf(const Source& source, int step, int& width, int& height) const;
    Raster* Add(std::string_view path, Source& source, int step, SDL_Surface* surface);
    Raster* Keep(Source& source, int step, Texture texture);
    static void Destroy(Texture& texture);
    static void Free(Upload& upload);
    SDL_Surface* DecodeHere(const Source& source, int width, int height);
    void Queue(std::string_view path, Source& source, int step, bool urgent);
    void TakeFinished();
    void UploadSome();
    // Has the worker give freed memory back to the system when it is next idle.
    void WantTrim();
    void Settle(Source* source, int step, bool urgent);
    void Work();

    SDL_Renderer* renderer;
    const Resources& resources;
    std::map<std::string, Source, std::less<>> sources;
    uint64_t frame = 0;
    int maxSide = MAX_TEXTURE_SIDE;
    long long budget = TEXTURE_BUDGET_BYTES;
    long long textureBytes = 0;
    long mainThreadRasters = 0;
    long standIns = 0;
    bool loading = false;
    long long lastUploadBytes = 0;
    long long lastCreatedBytes = 0;
    long long freedSinceTrim = 0;   // bytes of small textures freed since the last trim
    std::deque<Upload> uploads;   // urgent ones first

    // The worker and its two queues, guarded by mutex.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> todo;         // urgent ones first
    std::deque<Job> done;
    std::deque<Job> arrived;      // main thread: the finished ones being taken in
    bool stopping = false;
    bool trimWanted = false;
    size_t pending = 0;       // queued or being made (main thread's count)
    std::thread worker;       // started with the first job
};

}  // namespace engine::desktop
