// Off-screen drawing on SDL's software renderer, checked by pixels with a tolerance:
// sprites where they stand (tint, mirror, rotation, order, the animator's pose),
// particles, the letterbox bars, interface images with clipping and button states,
// broken sprites, and the sprite cache's re-rasterisation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DesktopTestKit.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include <SDL_image.h>

#include "engine/desktop/Painter.h"
#include "engine/desktop/SceneRenderer.h"
#include "engine/desktop/SpriteCache.h"
#include "engine/render/Animator.h"
#include "engine/render/Camera.h"
#include "engine/render/ParticleBurst.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"

using namespace engine;
using desktoptest::Near;
using desktoptest::Offscreen;
using desktoptest::Rgba;
using desktoptest::Show;

namespace {

// Draws small scenes into off-screen SDL targets and compares single pixels, then works the sprite
// cache directly and reads its counters. A drawing test builds a runtime with a camera, renders
// once or twice and samples points converted from world or canvas units. In the cache tests Get
// returns something to draw at once, while Prefetch and larger sizes queue work for a worker whose
// results arrive through EndFrame. A test must therefore call EndFrame until PendingCount is zero
// before it expects the sharp texture. Textures belong to the renderer that made them, so each
// cache draws only on its own target.
const Rgba BACKGROUND{51, 51, 51, 255};
const Rgba RED{255, 0, 0, 255}, BLUE{0, 0, 255, 255}, GREEN{0, 255, 0, 255}, BLACK{0, 0, 0, 255};

SceneObject& AddCamera(Runtime& rt) {
    SceneObject& cam = rt.CreateObject("Main Camera");
    cam.AddComponentWith<Camera>([](Camera& c) {
        // Half the view's height in world units: 10.8 units cover the canvas height of 1080
        // pixels.
        c.OrthographicSize = 5.4f;   // 100 canvas pixels per unit
        // 0.2 * 255 = 51, the value of BACKGROUND; the two must change together.
        c.BackgroundColor = {0.2f, 0.2f, 0.2f, 1.0f};
    });
    return cam;
}

// The default size of 2 reaches one unit to each side of the position, so a probe 0.5 off the
// centre lands in the middle of a half.
SceneObject& AddSprite(Runtime& rt, const char* name, const char* sprite, Vec2 at, Vec2 size = {2.0f, 2.0f}) {
    SceneObject& o = rt.CreateObject(name);
    o.SetLocalPosition(at);
    o.AddComponentWith<SpriteRenderer>([&](SpriteRenderer& s) {
        s.Sprite = sprite;
        s.Size = size;
    });
    return o;
}

// On a 960x540 target the canvas has scale 0.5: a world unit is 50 pixels.
Vec2 WorldToTarget(Vec2 world) { return {480.0f + 50.0f * world.x, 270.0f - 50.0f * world.y}; }

SceneObject& AddPanel(Runtime& rt, const char* name, SceneObject& parent, Rect r, Color color) {
    SceneObject& o = rt.CreateObject(name, &parent);
    RectTransform& t = o.EnsureRect();
    // With both anchors and the pivot in the parent's lower left corner, the rectangle is an
    // offset and a size in canvas pixels, y up. Anchors that coincide make SizeDelta the plain
    // size.
    t.AnchorMin = t.AnchorMax = {0.0f, 0.0f};
    t.Pivot = {0.0f, 0.0f};
    t.AnchoredPosition = {r.x, r.y};
    t.SizeDelta = {r.width, r.height};
    o.AddComponentWith<Image>([&](Image& i) { i.Color = color; });
    return o;
}

// Canvas pixels (y up) on the 960x540 target.
Vec2 CanvasToTarget(Vec2 canvas) { return {canvas.x * 0.5f, (1080.0f - canvas.y) * 0.5f}; }

}  // namespace

TEST(OffscreenDrawing, SpritesShowWhereTheyStandWithMirrorRotationTintOrderAndPose) {
    auto rt = desktoptest::MakeRuntime();
    AddCamera(*rt);
    AddSprite(*rt, "Halves", "sprites/halves.svg", {-6, 2});
    AddSprite(*rt, "Mirrored", "sprites/halves.svg", {-2, 2}).SetLocalScale({-1, 1});
    AddSprite(*rt, "Flipped", "sprites/halves.svg", {2, 2}).GetComponent<SpriteRenderer>()->FlipX = true;
    SceneObject& both = AddSprite(*rt, "FlippedAndMirrored", "sprites/halves.svg", {6, 2});
    both.SetLocalScale({-1, 1});
    both.GetComponent<SpriteRenderer>()->FlipX = true;
    AddSprite(*rt, "Turned", "sprites/halves.svg", {-6, -2}).SetLocalRotation(90.0f);
    AddSprite(*rt, "HalfGreen", "sprites/solid.svg", {-2, -2}).GetComponent<SpriteRenderer>()->Color = {0, 1, 0, 0.5f};
    SceneObject& over = AddSprite(*rt, "Over", "sprites/solid.svg", {2, -2});
    over.GetComponent<SpriteRenderer>()->Color = {1, 0, 0, 1};
    // Over is created before Under, so drawing in tree order would leave green on top; only the
    // Order values 6 and 5 can give red.
    over.GetComponent<SpriteRenderer>()->Order = 6;
    AddSprite(*rt, "Under", "sprites/green.svg", {2, -2}).GetComponent<SpriteRenderer>()->Order = 5;
    SceneObject& posed = AddSprite(*rt, "Posed", "sprites/halves.svg", {6, -2});
    posed.AddComponentWith<Animator>([](Animator& a) { a.Poses = {"IsGreen sprites/green.svg"}; }).SetBool("IsGreen", true);
    rt->RunFrame();

    Offscreen target(960, 540);
    desktoptest::SdlVideo video;
    engine::desktop::SceneRenderer renderer(*rt, target.Renderer(), std::nullopt);
    renderer.Render();

    struct Probe { const char* what; Vec2 world; Rgba want; };
    // The first point, world (-6.5, 2), is target pixel (480 - 325, 270 - 100) = (155, 170). The
    // half-transparent green gives 0.5 * 51 = 25 for red and blue and 0.5 * 255 + 25.5 = 153 for
    // green. The last point lies 0.3 above the top edge, which is at y = 3.
    const Probe probes[] = {
        {"left half of a plain sprite", {-6.5f, 2}, RED},
        {"right half of a plain sprite", {-5.5f, 2}, BLUE},
        {"a negative x scale mirrors", {-2.5f, 2}, BLUE},
        {"a negative x scale mirrors (right)", {-1.5f, 2}, RED},
        {"FlipX mirrors", {1.5f, 2}, BLUE},
        {"FlipX and a negative scale cancel", {5.5f, 2}, RED},
        {"a quarter turn counter-clockwise puts the left half at the bottom", {-6, -2.5f}, RED},
        {"... and the right half at the top", {-6, -1.5f}, BLUE},
        {"half-transparent green over the background", {-2, -2}, {25, 153, 25, 255}},
        {"the higher Order is on top whatever the tree order", {2, -2}, RED},
        {"the animator's pose replaces the sprite", {6, -2}, GREEN},
        {"nothing else: background", {0, 0}, BACKGROUND},
        {"outside a sprite's edge", {-6, 3.3f}, BACKGROUND},
    };
    for (const Probe& p : probes) {
        Rgba got = target.At(WorldToTarget(p.world));
        EXPECT_TRUE(Near(got, p.want)) << p.what << ": got " << Show(got) << ", want " << Show(p.want);
    }
}

TEST(OffscreenDrawing, ParticlesDrawAsSoftDotsOrTheirSprite) {
    auto rt = desktoptest::MakeRuntime();
    AddCamera(*rt);
    auto burst = [&](const char* name, Vec2 at, const char* sprite, Color color) -> ParticleBurst& {
        SceneObject& o = rt->CreateObject(name);
        o.SetLocalPosition(at);
        return o.AddComponentWith<ParticleBurst>([&](ParticleBurst& b) {
            b.Count = 3;
            // No speed keeps the three particles on the burst's position, and equal start and end
            // values make their age irrelevant, so the pixels do not depend on chance or timing.
            b.SpeedMin = b.SpeedMax = 0.0f;
            // A size of 1 reaches 0.5 from the centre, so the probe 0.6 above the dots must show
            // background.
            b.StartSize = b.EndSize = 1.0f;
            b.StartColor = b.EndColor = color;
            b.Lifetime = 5.0f;
            b.Sprite = sprite;
        });
    };
    burst("Dots", {-3, 0}, "", {1, 1, 0, 1}).Play();
    burst("Sprites", {3, 0}, "sprites/halves.svg", {1, 1, 1, 1}).Play();
    burst("Idle", {0, 3}, "", {1, 1, 0, 1});   // never played
    rt->RunFrame();

    Offscreen target(960, 540);
    engine::desktop::SceneRenderer renderer(*rt, target.Renderer(), std::nullopt);
    renderer.Render();
    EXPECT_TRUE(Near(target.At(WorldToTarget({-3, 0})), {255, 255, 0, 255})) << "a dot's centre is its colour";
    EXPECT_TRUE(Near(target.At(WorldToTarget({-3, 0.6f})), BACKGROUND)) << "a dot is no bigger than its size";
    EXPECT_TRUE(Near(target.At(WorldToTarget({2.75f, 0})), RED));
    EXPECT_TRUE(Near(target.At(WorldToTarget({3.25f, 0})), BLUE));
    EXPECT_TRUE(Near(target.At(WorldToTarget({0, 3})), BACKGROUND)) << "a burst that was not played shows nothing";
}

TEST(OffscreenDrawing, TheCanvasIsLetterboxedInTheCameraColour) {
    struct Case { int width, height; std::vector<std::pair<int, int>> bars, inside; };
    // The canvas keeps 16:9. On 1000x400 it is 711 wide with bars of about 144, so x = 160 and 840
    // are just inside. On 400x1000 it is 225 high with bars of 387.5, so y = 400 and 600 are just
    // inside. The bars are black; the camera's colour fills only the canvas.
    const Case cases[] = {
        {1000, 400, {{20, 200}, {980, 200}}, {{500, 200}, {160, 10}, {840, 390}}},   // bars left and right
        {400, 1000, {{200, 20}, {200, 980}}, {{200, 500}, {10, 400}, {390, 600}}},   // bars above and below
        {960, 540, {}, {{0, 0}, {959, 539}, {480, 270}}},                             // 16:9: no bars
    };
    for (const Case& c : cases) {
        auto rt = desktoptest::MakeRuntime();
        AddCamera(*rt);
        Offscreen target(c.width, c.height);
        engine::desktop::SceneRenderer renderer(*rt, target.Renderer(), std::nullopt);
        renderer.Render();
        for (auto [x, y] : c.bars)
            EXPECT_TRUE(Near(target.At(x, y), BLACK)) << c.width << "x" << c.height << " bar at " << x << "," << y;
        for (auto [x, y] : c.inside)
            EXPECT_TRUE(Near(target.At(x, y), BACKGROUND)) << c.width << "x" << c.height << " canvas at " << x << "," << y;
    }
}

TEST(OffscreenDrawing, InterfaceImagesClipToTheirMaskAndShowButtonStates) {
    auto rt = desktoptest::MakeRuntime();
    AddCamera(*rt);
    SceneObject& canvas = rt->CreateObject("Canvas");
    canvas.AddComponent<Canvas>();
    AddPanel(*rt, "Red", canvas, {100, 100, 400, 200}, {0.9f, 0.1f, 0.1f, 1});
    SceneObject& mask = AddPanel(*rt, "Mask", canvas, {600, 100, 200, 200}, {0, 0, 1, 1});
    mask.AddComponent<RectMask>();
    // Relative to the mask's corner at (600, 100) this covers x 500 to 900 and y 150 to 250 of the
    // canvas. It sticks out on both sides of the mask, which spans x 600 to 800, and leaves strips
    // of the mask's own blue above and below.
    AddPanel(*rt, "Wide", mask, {-100, 50, 400, 100}, {0, 1, 0, 1});
    SceneObject& locked = AddPanel(*rt, "Locked", canvas, {1000, 100, 200, 200}, {1, 1, 1, 1});
    locked.AddComponentWith<Button>([](Button& b) { b.Interactable = false; });
    SceneObject& pressed = AddPanel(*rt, "Pressed", canvas, {1300, 100, 200, 200}, {1, 1, 1, 1});
    pressed.AddComponent<Button>().SetPressed(true);
    AddPanel(*rt, "Normal", canvas, {1600, 100, 200, 200}, {1, 1, 1, 1}).AddComponent<Button>();
    // Covers 1050 to 1150 across and 150 to 250 up, so the probe at (1020, 120) sees the button
    // alone and the one at (1100, 200) sees the icon over it.
    AddPanel(*rt, "Icon", locked, {50, 50, 100, 100}, {1, 1, 1, 1});   // a child of the locked button
    rt->RunFrame();

    Offscreen target(960, 540);
    engine::desktop::SceneRenderer renderer(*rt, target.Renderer(), std::nullopt);
    renderer.Render();

    // Disabled: (0.78 * 255) at alpha 0.5 over the background; pressed: 0.78 * 255.
    const Rgba dimmed{125, 125, 125, 255}, darker{199, 199, 199, 255};
    struct Probe { const char* what; Vec2 canvas; Rgba want; };
    // The icon is dimmed like its button and then blended over the already dimmed button: 0.5 *
    // 199 + 0.5 * 125 = 162. The point (560, 200) lies within the wide child but left of the mask.
    const Probe probes[] = {
        {"a plain image fills its rectangle", {300, 200}, {230, 26, 26, 255}},
        {"and nothing outside it", {300, 350}, BACKGROUND},
        {"a masked child inside its mask", {700, 200}, GREEN},
        {"a masked child is cut at the mask's edge", {560, 200}, BACKGROUND},
        {"the mask's own image around the child", {700, 120}, BLUE},
        {"a button that is not interactable is dimmed", {1020, 120}, dimmed},
        {"its children are dimmed with it", {1100, 200}, {162, 162, 162, 255}},
        {"a pressed button is darker", {1400, 200}, darker},
        {"a button at rest keeps its colour", {1700, 200}, {255, 255, 255, 255}},
    };
    for (const Probe& p : probes) {
        Rgba got = target.At(CanvasToTarget(p.canvas));
        EXPECT_TRUE(Near(got, p.want)) << p.what << ": got " << Show(got) << ", want " << Show(p.want);
    }
}

TEST(OffscreenDrawing, BrokenAndMissingSpritesAreReportedOnceAndTheRestIsDrawn) {
    std::vector<std::string> errors;
    // The sink is global and its lambda refers to the local errors list, so it must be taken out
    // again before that list goes.
    SetLogSink([&](LogLevel level, std::string_view m) {
        if (level == LogLevel::Error) errors.emplace_back(m);
    });
    auto rt = desktoptest::MakeRuntime();
    AddCamera(*rt);
    AddSprite(*rt, "Broken", "sprites/broken.svg", {-4, 0});
    AddSprite(*rt, "Missing", "sprites/missing.svg", {0, 0});
    AddSprite(*rt, "Fine", "sprites/green.svg", {4, 0});
    rt->RunFrame();
    Offscreen target(960, 540);
    engine::desktop::SceneRenderer renderer(*rt, target.Renderer(), std::nullopt);
    renderer.Render();
    // The second render meets the same bad sprites again; the counts of exactly 1 below show that
    // it does not report them again.
    renderer.Render();
    SetLogSink({});

    EXPECT_TRUE(Near(target.At(WorldToTarget({4, 0})), GREEN));
    EXPECT_TRUE(Near(target.At(WorldToTarget({-4, 0})), BACKGROUND));
    EXPECT_TRUE(Near(target.At(WorldToTarget({0, 0})), BACKGROUND));
    int broken = 0, missing = 0;
    for (const std::string& e : errors) {
        // Adds 0 or 1 for a message, so one that names the path twice still counts once.
        broken += e.find("sprites/broken.svg") != std::string::npos;
        missing += e.find("sprites/missing.svg") != std::string::npos;
    }
    EXPECT_EQ(broken, 1) << "one error naming the broken sprite";
    EXPECT_EQ(missing, 1) << "one error naming the missing sprite";
}

// Frames until the worker has handed back every raster it was asked for.
void FinishRasters(engine::desktop::SpriteCache& cache) {
    // EndFrame is what takes finished rasters over from the worker; waiting alone would never
    // lower PendingCount. The limit of 2000 rounds of 5 ms, about 10 s, makes a stuck worker fail
    // the test instead of hanging it. Each round is also a frame for the ageing of unused
    // textures.
    for (int i = 0; i < 2000 && cache.PendingCount() > 0; ++i) {
        SDL_Delay(5);
        cache.EndFrame();
    }
    // A fatal assertion leaves only this helper; the calling test goes on after it.
    ASSERT_EQ(cache.PendingCount(), 0u) << "the worker finished";
}

TEST(SpriteCache, RasterisesAgainOnTheWorkerOnlyWhenTheDrawnSizeChangesALot) {
    auto rt = desktoptest::MakeRuntime();
    Offscreen target(64, 64);
    engine::desktop::SpriteCache cache(target.Renderer(), rt->GetResources());
    EXPECT_EQ(cache.NaturalSize("sprites/solid.svg"), Vec2(64, 64));

    const auto* first = cache.Get("sprites/solid.svg", 100, 100);
    ASSERT_NE(first, nullptr);
    // The handle is kept because it identifies the texture: later requests are compared by it to
    // tell reuse from a new raster.
    SDL_Texture* firstHandle = first->Handle;
    EXPECT_GE(first->Width, 100) << "at least the drawn size";
    EXPECT_LE(first->Width, 125) << "not much more than the drawn size";
    EXPECT_EQ(cache.PendingCount(), 0u) << "a sprite's first small raster is made at once";
    EXPECT_EQ(cache.Get("sprites/solid.svg", 106, 96)->Handle, firstHandle) << "a small change reuses the texture";
    // Three times the first size is too far to reuse for good, yet this call still returns the old
    // texture and only queues the larger one.
    EXPECT_EQ(cache.Get("sprites/solid.svg", 300, 300)->Handle, firstHandle)
        << "a large change draws from the texture there is while the sharper one is made";
    EXPECT_EQ(cache.PendingCount(), 1u) << "the sharper one is made on the worker";
    FinishRasters(cache);
    const auto* big = cache.Get("sprites/solid.svg", 300, 300);
    EXPECT_NE(big->Handle, firstHandle) << "the sharper one took over";
    EXPECT_GE(big->Width, 300);
    // The small raster is kept beside the big one, which is why going back to 100 needs no new
    // work.
    EXPECT_EQ(cache.TextureCount(), 2u);
    EXPECT_EQ(cache.Get("sprites/solid.svg", 100, 100)->Handle, firstHandle) << "going back reuses the first";
}

TEST(SpriteCache, AStretchedFillIsNeverRasterisedAboveItsOwnSize) {
    auto rt = desktoptest::MakeRuntime();
    Offscreen target(64, 64);
    engine::desktop::SpriteCache cache(target.Renderer(), rt->GetResources());
    const auto* small = cache.Get("sprites/fill.svg", 20, 20);
    ASSERT_NE(small, nullptr);
    EXPECT_LE(small->Width, 25) << "drawn small, rasterised small";
    // What this returns may still be the small raster, so the request only starts the work, and
    // the result is fetched again once the worker is done.
    const auto* big = cache.Get("sprites/fill.svg", 3000, 900);
    FinishRasters(cache);
    big = cache.Get("sprites/fill.svg", 3000, 900);
    EXPECT_EQ(big->Width, 64) << "its own size, stretched when drawn";
    EXPECT_EQ(big->Height, 64);
    // Four bytes a pixel: at most 16384 for the 64 x 64 raster and 2500 for the small one. A
    // raster at the drawn 3000 x 900 would take 10.8 million.
    EXPECT_LE(cache.TextureBytes(), 4LL * (64 * 64 + 25 * 25));
}

TEST(SpriteCache, KeepsTexturesWhileTheyFitTheBudgetAndFreesTheLeastRecentlyDrawnPastIt) {
    auto rt = desktoptest::MakeRuntime();
    Offscreen target(64, 64);
    engine::desktop::SpriteCache cache(target.Renderer(), rt->GetResources());
    cache.Get("sprites/solid.svg", 100, 100);
    cache.Get("sprites/halves.svg", 100, 100);
    ASSERT_EQ(cache.TextureCount(), 2u);
    // This count has to stay below UNUSED_FRAMES, after which a texture goes even when the budget
    // has room.
    for (int i = 0; i < 2000; ++i) cache.EndFrame();
    EXPECT_EQ(cache.TextureCount(), 2u) << "unused for long, but within the budget: kept, never drawn again";

    // Both sprites were asked for at the same size, so half the total is room for one of them.
    const long long one = cache.TextureBytes() / 2;
    // Touching halves again makes solid the least recently drawn, and therefore the one to go when
    // the budget shrinks.
    cache.Get("sprites/halves.svg", 100, 100);   // drawn more recently than solid
    cache.SetBudget(one);
    cache.EndFrame();
    EXPECT_EQ(cache.TextureCount(), 1u) << "past the budget the least recently drawn goes";
    EXPECT_LE(cache.TextureBytes(), one);
    const auto* halves = cache.Get("sprites/halves.svg", 100, 100);
    ASSERT_NE(halves, nullptr);
    EXPECT_EQ(cache.PendingCount(), 0u) << "the one drawn last was kept";
    cache.EndFrame();

    // With no budget at all, only use in the current frame protects a texture. The first EndFrame
    // frees halves but keeps solid, just drawn; the second follows a frame without drawing and
    // frees solid too.
    cache.SetBudget(0);
    cache.Get("sprites/solid.svg", 100, 100);
    cache.EndFrame();
    EXPECT_EQ(cache.TextureCount(), 1u) << "what the frame drew stays whatever the budget";
    cache.EndFrame();
    EXPECT_EQ(cache.TextureCount(), 0u);
    EXPECT_NE(cache.Get("sprites/solid.svg", 100, 100), nullptr) << "and comes back when needed";
}

TEST(SpriteCache, MakesBigRastersOnTheWorkerAndDrawsAPreviewMeanwhile) {
    using engine::desktop::SpriteCache;
    auto rt = desktoptest::MakeRuntime();
    Offscreen target(64, 64);
    SpriteCache cache(target.Renderer(), rt->GetResources());

    const auto* preview = cache.Get("sprites/halves.svg", 2000, 2000);
    ASSERT_NE(preview, nullptr) << "something to draw at once";
    EXPECT_LE(preview->Width, SpriteCache::PREVIEW_SIDE);
    EXPECT_EQ(cache.PendingCount(), 1u);
    cache.Get("sprites/halves.svg", 2000, 2000);
    EXPECT_EQ(cache.PendingCount(), 1u) << "asked for again while being made: not made twice";

    FinishRasters(cache);
    const auto* sharp = cache.Get("sprites/halves.svg", 2000, 2000);
    EXPECT_GE(sharp->Width, 2000) << "the sharp raster took over";

    // The cap governs rasters made from now on; the one of up to 2048 made before it stays usable
    // until the capped one arrives.
    cache.SetMaxSide(1000);
    const auto* capped = cache.Get("sprites/halves.svg", 3000, 3000);
    EXPECT_LE(capped->Width, 2048) << "drawn from what there is while the capped one is made";
    for (int i = 0; i < 2000 && cache.PendingCount() > 0; ++i) {
        SDL_Delay(5);
        cache.EndFrame();
    }
    // Once made, the capped raster wins for this request although a larger one was there before.
    EXPECT_LE(cache.Get("sprites/halves.svg", 3000, 3000)->Width, 1000) << "never more than the cap";
}

TEST(SpriteCache, APrefetchedSpriteIsRasterisedOnTheWorkerAndItsFirstDrawRasterisesNothing) {
    using engine::desktop::SpriteCache;
    auto rt = desktoptest::MakeRuntime();
    Offscreen target(64, 64);
    SpriteCache cache(target.Renderer(), rt->GetResources());
    struct Case {
        const char* sprite;
        float width, height;
    };
    // A small sprite (drawn at once when not prefetched) and a big one (a preview).
    for (const Case c : {Case{"sprites/solid.svg", 100, 100}, Case{"sprites/halves.svg", 1500, 1500}}) {
        SCOPED_TRACE(c.sprite);
        // Both cases share one cache, so the textures of the first are still there in the second;
        // the count is compared with this start value, not with zero.
        const size_t textures = cache.TextureCount();
        cache.Prefetch(c.sprite, c.width, c.height);
        cache.Prefetch(c.sprite, c.width, c.height);
        EXPECT_EQ(cache.PendingCount(), 1u) << "asked for twice, made once";
        EXPECT_EQ(cache.TextureCount(), textures) << "nothing new to draw until the worker is done";
        FinishRasters(cache);
        // A raster made inside Get would raise this counter, so an equal value after the call
        // proves that the draw used the worker's result.
        const long before = cache.MainThreadRasters();
        const auto* t = cache.Get(c.sprite, c.width, c.height);
        ASSERT_NE(t, nullptr);
        EXPECT_GE(t->Width, c.width) << "drawn sharp at once";
        EXPECT_EQ(cache.MainThreadRasters(), before) << "no raster made on the drawing thread";
        EXPECT_EQ(cache.PendingCount(), 0u);
        cache.Prefetch(c.sprite, c.width, c.height);
        EXPECT_EQ(cache.PendingCount(), 0u) << "a raster it has is not made again";
    }
    // Over both sprites, big and small, the drawing thread made nothing, not even a preview.
    EXPECT_EQ(cache.MainThreadRasters(), 0);
    cache.Prefetch("sprites/missing.svg", 10, 10);
    EXPECT_EQ(cache.PendingCount(), 0u) << "a missing sprite is not queued";
}

TEST(SpriteCache, ABigRasterBecomesATextureOverSeveralFramesAndIsDrawnOnlyWhole) {
    using engine::desktop::SpriteCache;
    auto rt = desktoptest::MakeRuntime();
    Offscreen target(64, 64);
    SpriteCache cache(target.Renderer(), rt->GetResources());
    // Prefetch makes no preview, so any texture counted before the work is over would have to be
    // an unfinished one.
    cache.Prefetch("sprites/halves.svg", 2000, 2000);   // 2048 x 2048: 16 MiB of pixels
    int frames = 0;
    // The loop is written out because the upload limits have to be checked after each single
    // frame, which FinishRasters does not do.
    for (int i = 0; i < 4000 && cache.PendingCount() > 0; ++i) {
        SDL_Delay(1);
        cache.EndFrame();
        EXPECT_LE(cache.LastFrameUploadBytes(), SpriteCache::UPLOAD_BYTES_PER_FRAME) << "frame " << i;
        // Making the texture (the renderer clears and maps its pixels) costs as much as
        // filling it: no frame makes more than its share either.
        EXPECT_LE(cache.LastFrameCreatedBytes(), SpriteCache::UPLOAD_BYTES_PER_FRAME) << "frame " << i;
        // Frames spent waiting for the worker upload nothing and are left out, so that only the
        // real spreading is counted.
        if (cache.LastFrameUploadBytes() > 0) ++frames;
        if (cache.PendingCount() > 0) {
            EXPECT_EQ(cache.TextureCount(), 0u) << "no half-made texture is drawn";
        }
    }
    ASSERT_EQ(cache.PendingCount(), 0u);
    const long long bytes = cache.TextureBytes();
    // The request for 2000 sets the lower bound of 16,000,000 bytes; the raster may be larger, as
    // 2048 a side is 16,777,216.
    EXPECT_GE(bytes, 4LL * 2000 * 2000);
    // The division rounds down, so this is the least number of frames that can carry the bytes at
    // full share each.
    EXPECT_GE(frames, bytes / SpriteCache::UPLOAD_BYTES_PER_FRAME) << "spread over frames";
    const auto* t = cache.Get("sprites/halves.svg", 2000, 2000);
    ASSERT_NE(t, nullptr);
    EXPECT_GE(t->Width, 2000);
    EXPECT_FALSE(t->Tiles.empty()) << "a large raster is made of tiles";
    // The whole picture arrived, its last tile too: red left and blue right on the
    // bottom row as on the top one.
    Offscreen drawn(t->Width, t->Height);
    // The first cache's textures belong to another renderer and cannot be drawn on this target, so
    // the picture is made a second time here.
    SpriteCache onTarget(drawn.Renderer(), rt->GetResources());
    onTarget.Prefetch("sprites/halves.svg", 2000, 2000);
    FinishRasters(onTarget);
    const auto* whole = onTarget.Get("sprites/halves.svg", 2000, 2000);
    ASSERT_NE(whole, nullptr);
    engine::desktop::Painter painter(drawn.Renderer());
    // The target has the raster's own size, so a picture pixel lands on a target pixel without
    // scaling and the rows below test the upload alone.
    painter.DrawTexture(*whole, {0.0f, 0.0f, static_cast<float>(t->Width), static_cast<float>(t->Height)}, {1, 1, 1, 1});
    // The rows near the top, in the middle and near the bottom fall into different tiles; one that
    // never arrived would show neither colour.
    for (int y : {2, t->Height / 2, t->Height - 2}) {
        EXPECT_TRUE(Near(drawn.At(10, y), RED)) << "row " << y << ": " << Show(drawn.At(10, y));
        EXPECT_TRUE(Near(drawn.At(t->Width - 10, y), BLUE)) << "row " << y << ": " << Show(drawn.At(t->Width - 10, y));
    }
}

// A picture of tiles drawn scaled, mirrored, turned or inside triangles: its joins
// neither gap (the background would show) nor overlap (a translucent tint would be
// laid twice there).
TEST(SpriteCache, ATiledPictureDrawsWithoutSeamsHoweverItIsDrawn) {
    using engine::desktop::SpriteCache;
    auto rt = desktoptest::MakeRuntime();
    Offscreen target(400, 400);
    SpriteCache cache(target.Renderer(), rt->GetResources());
    cache.Prefetch("sprites/solid.svg", 1500, 1500);
    FinishRasters(cache);
    const auto* t = cache.Get("sprites/solid.svg", 1500, 1500);
    ASSERT_NE(t, nullptr);
    // Nine tiles make a three by three grid, which has joins in both directions and a tile
    // surrounded by others.
    ASSERT_GE(t->Tiles.size(), 9u) << "three tiles a side at least";
    engine::desktop::Painter painter(target.Renderer());
    struct Case {
        const char* name;
        float degrees;
        bool flip;
        bool triangles;
    };
    // Centred on (200, 200) and five times smaller than the raster asked for, so the joins between
    // tiles can fall between target pixels.
    const Rect dst{50.0f, 50.0f, 300.0f, 300.0f};
    // Half white over black gives 128 where a pixel is covered once. A gap would give 0, and an
    // overlap 128 + 0.5 * 127, about 191; both are far outside the tolerance of 12.
    const Color halfWhite{1.0f, 1.0f, 1.0f, 0.5f};
    for (const Case c : {Case{"scaled", 0, false, false}, Case{"mirrored", 0, true, false}, Case{"turned", 90, false, false},
                         Case{"turned and mirrored", 35, true, false}, Case{"in triangles", 0, false, true},
                         Case{"in triangles, turned and mirrored", 35, true, true}}) {
        SCOPED_TRACE(c.name);
        painter.SetClip(nullptr);
        painter.Clear({0, 0, 0, 1});
        if (c.triangles) {
            // Two triangles over the picture's inscribed square, whatever its turn.
            const std::vector<Vec2> corners{{90, 90}, {310, 90}, {310, 310}, {90, 90}, {310, 310}, {90, 310}};
            painter.DrawTextureInTriangles(*t, dst, halfWhite, c.degrees, c.flip, corners);
        } else {
            painter.DrawTexture(*t, dst, halfWhite, c.degrees, c.flip);
        }
        // Inside the circle every turn of the square covers, away from its rim.
        int off = 0;
        for (int y = 100; y < 300; ++y)
            for (int x = 100; x < 300; ++x) {
                // A radius of 95 stays inside the picture, whose nearest edge is 150 from the
                // centre at any turn, and inside the triangles' square, whose edges are 110 away.
                // Only joins can spoil a pixel here.
                if ((x - 200) * (x - 200) + (y - 200) * (y - 200) > 95 * 95) continue;
                if (!Near(target.At(x, y), {128, 128, 128, 255}, 12)) {
                    // Reports the first three places only, since a bad seam could give hundreds;
                    // the total still fails the case below.
                    if (off < 3) ADD_FAILURE() << "at " << x << "," << y << ": " << Show(target.At(x, y));
                    ++off;
                }
            }
        EXPECT_EQ(off, 0) << "pixels off the even grey";
    }
    // And it turns and mirrors as one texture does: red left, blue right, drawn tiled
    // and from a small single texture, in each quarter of the square.
    cache.Prefetch("sprites/halves.svg", 1500, 1500);
    // The same sprite at two sizes gives one texture made of tiles and one without. The assertions
    // below make sure of that, as otherwise the comparison would show nothing.
    cache.Prefetch("sprites/halves.svg", 100, 100);
    FinishRasters(cache);
    const auto* tiled = cache.Get("sprites/halves.svg", 1500, 1500);
    const auto* single = cache.Get("sprites/halves.svg", 100, 100);
    ASSERT_TRUE(tiled && single);
    ASSERT_FALSE(tiled->Tiles.empty());
    ASSERT_TRUE(single->Tiles.empty());
    // Off the line between the halves however it turns; the triangles inside the
    // picture however it turns.
    const Vec2 points[] = {{160, 160}, {240, 240}, {160, 240}, {240, 160}};
    for (const Case c : {Case{"turned", 90, false, false}, Case{"turned and mirrored", 35, true, false},
                         Case{"in triangles, turned and mirrored", 35, true, true}}) {
        SCOPED_TRACE(std::string("halves ") + c.name);
        // Index 0 holds the colours of the tiled drawing, index 1 those of the single texture.
        std::vector<Rgba> seen[2];
        for (int k = 0; k < 2; ++k) {
            painter.Clear({0, 0, 0, 1});
            const auto& t = k == 0 ? *tiled : *single;
            if (c.triangles)
                painter.DrawTextureInTriangles(t, dst, {1, 1, 1, 1}, c.degrees, c.flip,
                                               {{120, 120}, {280, 120}, {280, 280}, {120, 120}, {280, 280}, {120, 280}});
            else
                painter.DrawTexture(t, dst, {1, 1, 1, 1}, c.degrees, c.flip);
            for (Vec2 at : points) seen[k].push_back(target.At(at));
        }
        // The two drawings are compared with each other and not with fixed colours, so the test
        // needs no table of which half lands where for each turn.
        for (size_t i = 0; i < std::size(points); ++i)
            EXPECT_TRUE(Near(seen[0][i], seen[1][i]))
                << "at " << points[i].x << "," << points[i].y << ": tiled " << Show(seen[0][i]) << ", one texture " << Show(seen[1][i]);
    }
}

// A picture limited to triangles that reach its very rim (a polygon ground's corners
// are the corners of the box it is drawn in) draws wherever that box falls on the
// pixel grid, turned or mirrored, from one texture or from tiles: a corner that a
// rounding puts a hair outside the picture loses nothing.
TEST(SpriteCache, TrianglesReachingAPicturesRimDrawWhereverItFalls) {
    using engine::desktop::SpriteCache;
    auto rt = desktoptest::MakeRuntime();
    Offscreen target(600, 500);
    SpriteCache cache(target.Renderer(), rt->GetResources());
    cache.Prefetch("sprites/solid.svg", 1500, 1500);
    cache.Prefetch("sprites/solid.svg", 100, 100);
    FinishRasters(cache);
    const auto* tiled = cache.Get("sprites/solid.svg", 1500, 1500);
    const auto* single = cache.Get("sprites/solid.svg", 100, 100);
    ASSERT_TRUE(tiled && single);
    ASSERT_FALSE(tiled->Tiles.empty());
    ASSERT_TRUE(single->Tiles.empty());
    engine::desktop::Painter painter(target.Renderer());
    struct Box {
        Rect dst;
        float degrees;
        bool flip;
    };
    // Boxes whose far edges (x + width, y + height) round away from the picture's.
    const Box boxes[] = {{{27.39f, 28.87f, 457.5f, 456.6f}, 0, false}, {{41.08f, 20.5f, 456.0f, 300.3f}, 0, true},
                         {{29.61f, 38.86f, 457.2f, 320.3f}, 0, false}, {{143.67f, 60.25f, 300.7f, 250.9f}, 30, false},
                         {{100.13f, 70.77f, 380.3f, 290.1f}, -20, true}, {{0.1f, 0.3f, 599.7f, 499.6f}, 0, false}};
    for (const auto* t : {single, tiled}) {
        for (const Box& b : boxes) {
            SCOPED_TRACE(std::string(t == single ? "one texture" : "tiles") + ", box at " + std::to_string(b.dst.x) + "," +
                         std::to_string(b.dst.y) + " " + std::to_string(b.dst.width) + "x" + std::to_string(b.dst.height) +
                         " turned " + std::to_string(b.degrees));
            // The box's corners turned with the picture (clockwise on the screen).
            const float r = b.degrees * 3.14159265f / 180.0f, cs = std::cos(r), sn = std::sin(r);
            const Vec2 centre{b.dst.x + b.dst.width * 0.5f, b.dst.y + b.dst.height * 0.5f};
            auto corner = [&](float x, float y) {
                const Vec2 d{x - centre.x, y - centre.y};
                return Vec2{centre.x + d.x * cs - d.y * sn, centre.y + d.x * sn + d.y * cs};
            };
            const float x0 = b.dst.x, y0 = b.dst.y, x1 = b.dst.x + b.dst.width, y1 = b.dst.y + b.dst.height;
            // Two triangles sharing a diagonal. Entries 3 and 4 repeat 0 and 2, so the four
            // distinct corners are 0, 1, 2 and 5.
            const std::vector<Vec2> corners{corner(x0, y0), corner(x1, y0), corner(x1, y1),
                                            corner(x0, y0), corner(x1, y1), corner(x0, y1)};
            painter.SetClip(nullptr);
            painter.Clear({0, 0, 0, 1});
            painter.DrawTextureInTriangles(*t, b.dst, {1, 1, 1, 1}, b.degrees, b.flip, corners);
            // The middle and a point just inside each corner show the picture.
            std::vector<Vec2> inside{centre};
            // A step of 5 percent towards the centre keeps the samples off the blended rim, yet
            // within the corners a dropped triangle would lose.
            for (Vec2 c : {corners[0], corners[1], corners[2], corners[5]}) inside.push_back(c + (centre - c) * 0.05f);
            for (Vec2 p : inside) {
                // Checks the test's own boxes: a turned box that reached past the target would
                // have its pixels read outside it.
                ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < target.Width() && p.y < target.Height()) << "off the target";
                EXPECT_TRUE(Near(target.At(p), {255, 255, 255, 255}, 12)) << "at " << p.x << "," << p.y << ": " << Show(target.At(p));
            }
        }
    }
}

// Tiles rasterised each on its own make the very picture a raster of the whole is:
// gradients, shapes and strokes across the joins included.
TEST(SpriteCache, TilesRasterisedApartJoinIntoTheWholePicture) {
    using engine::desktop::SpriteCache;
    auto rt = desktoptest::MakeRuntime();
    // This target is never drawn on; its cache serves only to learn the size of the raster, which
    // the real targets then take.
    Offscreen scratch(8, 8);
    SpriteCache cache(scratch.Renderer(), rt->GetResources());
    cache.Prefetch("sprites/scenery.svg", 1600, 900);   // 2.5 times its own size and more
    FinishRasters(cache);
    const auto* t = cache.Get("sprites/scenery.svg", 1600, 900);
    ASSERT_NE(t, nullptr);
    ASSERT_GE(t->Tiles.size(), 8u);
    // The raster may be larger than the 1600 x 900 asked for. Using its own size draws both
    // pictures unscaled, so that no filtering hides or adds differences.
    const int W = t->Width, H = t->Height;
    Offscreen tiled(W, H), whole(W, H);
    // Tiles are textures of the renderer that made them: made again for this target.
    SpriteCache onTiled(tiled.Renderer(), rt->GetResources());
    onTiled.Prefetch("sprites/scenery.svg", 1600, 900);
    FinishRasters(onTiled);
    t = onTiled.Get("sprites/scenery.svg", 1600, 900);
    ASSERT_NE(t, nullptr);
    engine::desktop::Painter painter(tiled.Renderer());
    painter.DrawTexture(*t, {0, 0, static_cast<float>(W), static_cast<float>(H)}, {1, 1, 1, 1});

    SDL_RWops* rw = SDL_RWFromFile(rt->GetResources().FindAsset("sprites/scenery.svg").string().c_str(), "rb");
    // Loads the same file in one piece at the same size, bypassing the cache, as the picture to
    // compare with. The call does not close the stream, hence the separate close.
    SDL_Surface* raster = IMG_LoadSizedSVG_RW(rw, W, H);
    SDL_RWclose(rw);
    ASSERT_NE(raster, nullptr);
    // With any other size the drawing below would stretch it, and the comparison would measure
    // scaling instead of joins.
    ASSERT_EQ(raster->w, W);
    ASSERT_EQ(raster->h, H);
    SDL_Texture* texture = SDL_CreateTextureFromSurface(whole.Renderer(), raster);
    // The texture holds its own copy of the pixels, so the surface can go before it is drawn.
    SDL_FreeSurface(raster);
    ASSERT_NE(texture, nullptr);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    engine::desktop::Painter onWhole(whole.Renderer());
    onWhole.DrawTexture(texture, {0, 0, static_cast<float>(W), static_cast<float>(H)}, {1, 1, 1, 1});
    SDL_DestroyTexture(texture);

    int differ = 0, most = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Rgba a = tiled.At(x, y), b = whole.At(x, y);
            // The worst of the four channels stands for the pixel, so a shift in one colour alone
            // is not averaged away.
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
            most = std::max(most, d);
            differ += d > 2;
        }
    EXPECT_LE(most, 8) << "the largest difference of a channel";
    // One pixel in a thousand: for 1600 x 900 that would be 1440. Together with the limit of 8 on
    // a single channel it allows scattered rounding but not a visible line.
    EXPECT_LE(differ, W * H / 1000) << "pixels that differ by more than rounding";
}

TEST(SpriteCache, ALargeTextureNeitherDrawnNorPrefetchedForAWhileGoesWhateverTheBudget) {
    using engine::desktop::SpriteCache;
    auto rt = desktoptest::MakeRuntime();
    Offscreen target(64, 64);
    SpriteCache cache(target.Renderer(), rt->GetResources());
    // Two large ones (a season's backgrounds, say) and a small one, well within the budget.
    cache.Prefetch("sprites/halves.svg", 1000, 1000);
    cache.Prefetch("sprites/solid.svg", 1000, 1000);
    FinishRasters(cache);
    ASSERT_NE(cache.Get("sprites/green.svg", 50, 50), nullptr);
    ASSERT_EQ(cache.TextureCount(), 3u);
    ASSERT_LT(cache.TextureBytes(), SpriteCache::TEXTURE_BUDGET_BYTES);
    // One large one still wanted ahead (asked for again now and then), the other not.
    for (int i = 0; i <= SpriteCache::LARGE_UNUSED_FRAMES; ++i) {
        // Asking ahead counts as use: with a request every 60 frames halves never comes near the
        // limit, though it is not drawn once.
        if (i % 60 == 0) cache.Prefetch("sprites/halves.svg", 1000, 1000);
        cache.EndFrame();
    }
    EXPECT_EQ(cache.TextureCount(), 2u) << "the large texture nobody wants went";
    const long before = cache.MainThreadRasters();
    EXPECT_NE(cache.Get("sprites/halves.svg", 1000, 1000), nullptr);
    EXPECT_NE(cache.Get("sprites/green.svg", 50, 50), nullptr);
    // Had one of them been dropped, drawing it would raise this counter, by a preview for the
    // large one or a whole raster for the small one.
    EXPECT_EQ(cache.MainThreadRasters(), before) << "the one asked for ahead and the small one were kept";
    EXPECT_EQ(cache.PendingCount(), 0u);
}

// Over a long run the sprites of the maps and seasons left behind would pile up within
// the budget; a texture neither drawn nor asked for ahead for UNUSED_FRAMES goes
// whatever its size, and comes back when it is drawn again.
TEST(SpriteCache, ATextureNeitherDrawnNorPrefetchedForAMinuteGoesWhateverItsSize) {
    using engine::desktop::SpriteCache;
    auto rt = desktoptest::MakeRuntime();
    Offscreen target(64, 64);
    SpriteCache cache(target.Renderer(), rt->GetResources());
    ASSERT_NE(cache.Get("sprites/green.svg", 50, 50), nullptr);    // left behind
    ASSERT_NE(cache.Get("sprites/solid.svg", 50, 50), nullptr);    // drawn now and then
    // Even a small prefetched sprite goes through the worker, so it counts as a texture only after
    // FinishRasters.
    cache.Prefetch("sprites/halves.svg", 50, 50);                  // asked for ahead
    FinishRasters(cache);
    ASSERT_EQ(cache.TextureCount(), 3u);
    for (int i = 0; i <= SpriteCache::UNUSED_FRAMES; ++i) {
        if (i % 60 == 0) cache.Prefetch("sprites/halves.svg", 50, 50);
        // A draw every 1000 frames is enough as long as UNUSED_FRAMES is larger than that
        // interval.
        if (i % 1000 == 0) cache.Get("sprites/solid.svg", 50, 50);
        cache.EndFrame();
    }
    EXPECT_EQ(cache.TextureCount(), 2u) << "the texture nobody drew or wanted went";
    // The count alone does not say which texture went; no bytes under this name shows it was the
    // one left behind.
    EXPECT_EQ(cache.TextureBytesOf("sprites/green.svg"), 0);
    const long before = cache.MainThreadRasters();
    EXPECT_NE(cache.Get("sprites/halves.svg", 50, 50), nullptr);
    EXPECT_NE(cache.Get("sprites/solid.svg", 50, 50), nullptr);
    EXPECT_EQ(cache.MainThreadRasters(), before) << "the ones drawn or asked for were kept";
    EXPECT_NE(cache.Get("sprites/green.svg", 50, 50), nullptr) << "and the one that went comes back when drawn";
}
