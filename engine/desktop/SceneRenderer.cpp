#include "engine/desktop/SceneRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/desktop/Painter.h"
#include "engine/desktop/SpriteCache.h"
#include "engine/desktop/TextRenderer.h"
#include "engine/render/Camera.h"
#include "engine/render/ParticleBurst.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/SpriteWarmup.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/ToastService.h"

namespace engine::desktop {

namespace {

engine::Rect Intersect(const engine::Rect& a, const engine::Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool Overlaps(const engine::Rect& a, const engine::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool IsUnder(const SceneObject& object, const SceneObject* ancestor) {
    for (const SceneObject* o = &object; o; o = o->Parent())
        if (o == ancestor) return true;
    return false;
}

// The state tint of the nearest button above an object that has none of its own, so
// a button's label and icon darken and dim with it.
engine::Color InheritedButtonTint(const SceneObject& object) {
    if (object.GetComponent<Button>()) return {};   // already in the draw item's tint
    for (const SceneObject* o = object.Parent(); o; o = o->Parent()) {
        if (const Button* b = o->GetComponent<Button>(); b && b->Enabled()) return b->CurrentTint();
        if (o->GetComponent<Canvas>()) break;
    }
    return {};
}

}  // namespace

SceneRenderer::SceneRenderer(Runtime& runtime_, SDL_Renderer* renderer_)
    : runtime(runtime_), renderer(renderer_), painter(std::make_unique<Painter>(renderer_)),
      sprites(std::make_unique<SpriteCache>(renderer_, runtime_.GetResources())),
      text(std::make_unique<TextRenderer>(renderer_, *painter)) {}

SceneRenderer::SceneRenderer(Runtime& runtime_, SDL_Renderer* renderer_, std::optional<FontFaces> faces)
    : runtime(runtime_), renderer(renderer_), painter(std::make_unique<Painter>(renderer_)),
      sprites(std::make_unique<SpriteCache>(renderer_, runtime_.GetResources())),
      text(std::make_unique<TextRenderer>(renderer_, *painter, std::move(faces))) {}

SceneRenderer::~SceneRenderer() {
    // Textures first, while the renderer that made them is alive.
    labelRuns.clear();
    text.reset();
    sprites.reset();
    painter.reset();
}

void SceneRenderer::Clip(const engine::Rect& rect) {
    engine::Rect r = Intersect(rect, letterbox.Viewport());
    painter->SetClip(&r);
}

void SceneRenderer::Render() {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) return;
    letterbox = Letterbox(static_cast<float>(w), static_cast<float>(h));
    // More detail than twice the output could ever show is memory and time lost.
    sprites->SetMaxSide(2 * std::max(w, h));
    painter->SetClip(nullptr);
    painter->Clear({0.0f, 0.0f, 0.0f, 1.0f});
    const Camera* camera = Camera::Main(runtime);
    engine::Color background = camera ? camera->BackgroundColor : engine::Color{0.0f, 0.0f, 0.0f, 1.0f};
    painter->FillRect(letterbox.Viewport(), background.WithAlpha(1.0f));
    Clip(letterbox.Viewport());
    // A scene's first frame draws everything new to it at full detail.
    const SpriteWarmup* warmup = SpriteWarmup::Of(runtime);
    const uint64_t loads = warmup ? warmup->SceneLoads() : 0;
    const bool loading = loads != drawnLoads;
    sprites->SetLoading(loading);
    drawnLoads = loads;
    if (loading) PrepareFonts();
    if (camera) DrawWorld(*camera);
    Warm(camera);
    DrawInterface();
    DrawToasts();
    sprites->SetLoading(false);
    painter->SetClip(nullptr);
    sprites->EndFrame();
    text->EndFrame();
    // Labels gone for a while (their scene unloaded, a window destroyed) let go.
    constexpr uint64_t FORGET_AFTER_FRAMES = 600;
    if (++frame % FORGET_AFTER_FRAMES == 0)
        std::erase_if(labelRuns, [&](const auto& kv) { return frame - kv.second.LastDrawn > FORGET_AFTER_FRAMES; });
}

void SceneRenderer::PrepareFonts() {
    const float scale = letterbox.Scale();
    runtime.ForEachObject([&](SceneObject& object) {
        if (const engine::Text* label = object.GetComponent<engine::Text>())
            text->Prepare(static_cast<float>(label->FontSize) * scale);
    });
}

SceneRenderer::LabelRuns& SceneRenderer::RunsOf(const engine::Text& label, engine::Color tint) {
    LabelRuns& cached = labelRuns[&label];
    cached.LastDrawn = frame;
    const std::string& source = label.GetText();
    if (cached.Source != source || cached.Rich != label.RichText || !(cached.Tint == tint) || cached.Runs.empty()) {
        cached.Source = source;
        cached.Rich = label.RichText;
        cached.Tint = tint;
        RichText::Parse(source, label.RichText, tint, cached.Runs);
    }
    return cached;
}

// ---- world ----

void SceneRenderer::Warm(const Camera* camera) {
    const SpriteWarmup* warmup = SpriteWarmup::Of(runtime);
    if (!warmup) return;
    // Sizes at the camera's zoom when the list came (not every zoom step while aiming)
    // or when the window's scale changed; every so often the list is asked for again,
    // which keeps its rasters before older ones within the texture budget.
    constexpr uint64_t TOUCH_EVERY_FRAMES = 60;
    const bool changed = warmup->Generation() != warmedGeneration || letterbox.Scale() != warmedScale;
    if (changed) {
        warmedGeneration = warmup->Generation();
        warmedScale = letterbox.Scale();
        warmedPixelsPerUnit = camera ? camera->PixelsPerUnit() * letterbox.Scale() : 0.0f;
    } else if (frame % TOUCH_EVERY_FRAMES != 0) {
        return;
    }
    if (camera && warmedPixelsPerUnit <= 0.0f) warmedPixelsPerUnit = camera->PixelsPerUnit() * letterbox.Scale();
    if (warmedPixelsPerUnit > 0.0f)
        for (const SpriteNeed& need : warmup->Needs()) {
            const float w = need.Size.x * warmedPixelsPerUnit, h = need.Size.y * warmedPixelsPerUnit;
            if (need.Behind) sprites->PrefetchIfSmall(need.Sprite, w, h);
            else sprites->Prefetch(need.Sprite, w, h);
        }
    // Hidden interface images at the size DrawImage will ask for. Those just listed
    // (a scene that loads lists them; its dialog may open in its next frames, before
    // the worker could make them) are made now, as the scene loads, like what it draws
    // at once: a quick raster here, a large one on the worker first of all.
    const float scale = letterbox.Scale();
    const std::vector<ImageNeed>& images = warmup->Images();
    if (images.size() < warmedImages) warmedImages = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const ImageNeed& need = images[i];
        Vec2 size = need.Size;
        if (need.Sliced) size = sprites->NaturalSize(need.Sprite);
        if (!(size.x > 0.0f && size.y > 0.0f)) continue;
        if (i >= warmedImages) sprites->Get(need.Sprite, size.x * scale, size.y * scale);
        else sprites->Prefetch(need.Sprite, size.x * scale, size.y * scale);
    }
    warmedImages = images.size();
    // A new list says what is expected next: a large texture neither on it nor drawn
    // last frame (the background of a season left behind) goes now. Not for the empty
    // list of a scene just loaded: what the scene before made ahead for it (the first
    // map's background, made in the menu) waits for the scene's own list.
    if (changed && !warmup->Needs().empty()) sprites->FreeLargeUnused();
}

void SceneRenderer::DrawWorld(const Camera& camera) {
    CollectSprites(runtime, spriteList);
    CollectParticleBursts(runtime, burstList);
    // A stable insertion sort (bursts are few): std::stable_sort would take a fresh
    // buffer from the heap every frame.
    for (auto it = burstList.begin(); it != burstList.end(); ++it) {
        auto at = std::upper_bound(burstList.begin(), it, *it,
                                   [](const ParticleBurst* a, const ParticleBurst* b) { return a->Order < b->Order; });
        std::rotate(at, it, it + 1);
    }
    // Both lists are sorted by Order: merge them, bursts after sprites of equal Order.
    // A translucent camera colour tints the backdrop: it is laid over the view once
    // everything of the backdrop's orders is drawn, before the first thing in front.
    const engine::Color tint = camera.BackgroundColor;
    bool tinted = tint.a >= 1.0f || tint.a <= 0.0f;
    auto tintBefore = [&](int order) {
        if (tinted || order <= Camera::BACKDROP_ORDER) return;
        painter->FillRect(letterbox.Viewport(), tint);
        tinted = true;
    };
    size_t b = 0;
    for (const SpriteDraw& s : spriteList) {
        while (b < burstList.size() && burstList[b]->Order < s.Order) {
            tintBefore(burstList[b]->Order);
            DrawBurst(camera, *burstList[b++]);
        }
        tintBefore(s.Order);
        DrawSprite(camera, s);
    }
    while (b < burstList.size()) {
        tintBefore(burstList[b]->Order);
        DrawBurst(camera, *burstList[b++]);
    }
    tintBefore(Camera::BACKDROP_ORDER + 1);
}

void SceneRenderer::DrawSprite(const Camera& camera, const SpriteDraw& d) {
    if (d.Sprite.empty() || d.Tint.a <= 0.0f) return;
    float ppu = camera.PixelsPerUnit() * letterbox.Scale();
    float w = d.Size.x * ppu, h = d.Size.y * ppu;
    if (w < 0.5f || h < 0.5f) return;
    Vec2 c = letterbox.ToTarget(camera.WorldToScreen(d.Position));
    // Off-screen culling with the rectangle's circumscribed circle (any rotation).
    float reach = 0.5f * std::sqrt(w * w + h * h);
    if (!Overlaps({c.x - reach, c.y - reach, 2 * reach, 2 * reach}, letterbox.Viewport())) return;
    const SpriteCache::Texture* t = sprites->Get(d.Sprite, w, h);
    if (!t) return;
    // The engine turns counter-clockwise with y up; SDL clockwise with y down.
    if (d.Triangles) {
        // Local corners to output pixels: turned with the object, scaled like Size.
        const SpriteRenderer& r = *d.Renderer;
        const float sx = r.Size.x != 0.0f ? d.Size.x / std::fabs(r.Size.x) : 1.0f;
        const float sy = r.Size.y != 0.0f ? d.Size.y / std::fabs(r.Size.y) : 1.0f;
        triangleList.clear();
        for (Vec2 p : *d.Triangles)
            triangleList.push_back(letterbox.ToTarget(camera.WorldToScreen(d.Position + Rotate({p.x * sx, p.y * sy}, d.Rotation))));
        painter->DrawTextureInTriangles(*t, {c.x - w * 0.5f, c.y - h * 0.5f, w, h}, d.Tint, -d.Rotation, d.FlipX, triangleList);
        return;
    }
    painter->DrawTexture(*t, {c.x - w * 0.5f, c.y - h * 0.5f, w, h}, d.Tint, -d.Rotation, d.FlipX);
}

void SceneRenderer::DrawBurst(const Camera& camera, const ParticleBurst& burst) {
    float ppu = camera.PixelsPerUnit() * letterbox.Scale();
    // One texture for the whole burst, at its largest particle's size: particles that
    // grow or shrink are scaled, not rasterised again at every size they pass through.
    const float largest = std::max(std::fabs(burst.StartSize), std::fabs(burst.EndSize)) * ppu;
    const SpriteCache::Texture* t = burst.Sprite.empty() || largest < 0.5f ? nullptr : sprites->Get(burst.Sprite, largest, largest);
    for (const Particle& p : burst.Particles()) {
        if (!p.Alive || p.Color.a <= 0.0f) continue;
        float size = p.Size * ppu;
        if (size < 0.5f) continue;
        Vec2 c = letterbox.ToTarget(camera.WorldToScreen(p.Position));
        if (burst.Sprite.empty()) {
            painter->DrawDot(c, size, p.Color);
        } else if (t) {
            painter->DrawTexture(*t, {c.x - size * 0.5f, c.y - size * 0.5f, size, size}, p.Color);
        }
    }
}

// ---- interface ----

void SceneRenderer::DrawInterface() {
    UiSystem* ui = UiSystem::Of(runtime);
    if (!ui) return;
    ui->CollectDrawList(uiList);
    const InputField* focused = ui->FocusedField();
    for (const UiDrawItem& item : uiList) {
        engine::Rect clip = letterbox.ToTarget(item.Clip);
        engine::Rect rect = letterbox.ToTarget(item.ScreenRect);
        if (!Overlaps(rect, Intersect(clip, letterbox.Viewport())) && !item.Text) continue;
        Clip(clip);
        engine::Color tint = item.Tint * InheritedButtonTint(item.Graphic->Object());
        if (item.Image) DrawImage(item, rect, tint);
        else if (item.Text) DrawLabel(item, rect, tint, focused);
    }
    Clip(letterbox.Viewport());
}

void SceneRenderer::DrawImage(const UiDrawItem& item, const engine::Rect& rect, engine::Color tint) {
    const Image& image = *item.Image;
    if (tint.a <= 0.0f) return;
    if (image.Sprite.empty()) {
        painter->FillRect(rect, tint);
        return;
    }
    if (!image.Sliced) {
        if (const SpriteCache::Texture* t = sprites->Get(image.Sprite, rect.width, rect.height))
            painter->DrawTexture(*t, rect, tint);
        return;
    }
    // Nine-slice: the corners keep the sprite's own size on the canvas. Each border
    // is just under half the sprite's shorter side, so round ends and rounded
    // corners stay whole and only a thin middle band stretches.
    Vec2 natural = sprites->NaturalSize(image.Sprite);
    if (natural.x <= 0.0f) return;
    float scale = letterbox.Scale();
    const SpriteCache::Texture* t = sprites->Get(image.Sprite, natural.x * scale, natural.y * scale);
    if (!t) return;
    float border = std::max(1.0f, std::floor(std::min(natural.x, natural.y) * 0.5f) - 1.0f);
    float textureBorder = border * static_cast<float>(t->Width) / natural.x;
    painter->DrawNineSlice(*t, textureBorder, border * scale, rect, tint);
}

void SceneRenderer::DrawLabel(const UiDrawItem& item, const engine::Rect& rect, engine::Color tint,
                              const InputField* focused) {
    const engine::Text& label = *item.Text;
    bool editing = focused && focused->TextComponent.Get() == &label;
    // The placeholder gives way to the first syllable being composed.
    if (focused && !focused->Composition().empty() && IsUnder(label.Object(), focused->PlaceholderObject.Get())) return;
    LabelRuns& cached = RunsOf(label, tint);
    const std::vector<TextRun>* drawn = &cached.Runs;
    if (editing && !focused->Composition().empty()) {
        // The composition changes with every key: only the field being typed in pays.
        runs = *drawn;
        runs.push_back(TextRun{focused->Composition(), tint, false, true});
        drawn = &runs;
    }
    if (drawn->empty() && !editing) return;
    float pixelSize = static_cast<float>(label.FontSize) * letterbox.Scale();
    // Shrinks a text too tall for its rectangle, in steps of about 4%, down to its
    // smallest allowed size (Measure's layouts are cached, so a page that fits costs
    // one lookup a frame).
    const float smallest = static_cast<float>(label.MinFontSize) * letterbox.Scale();
    if (label.MinFontSize > 0 && smallest < pixelSize && rect.height > 0.0f) {
        while (pixelSize > smallest && text->Measure(*drawn, label.Wrap ? rect.width : 0.0f, pixelSize).y > rect.height)
            pixelSize = std::max(smallest, pixelSize * 0.96f);
    }
    // A line too wide for its column ends in an ellipsis (only such a line is copied).
    if (label.Ellipsis && !label.Wrap && !editing && text->FitWithEllipsis(*drawn, rect.width, pixelSize, fitted))
        drawn = &fitted;
    TextRenderer::Placement placed = text->Draw(cached.Block, *drawn, rect, label.Alignment, label.Wrap, pixelSize);
    if (editing && std::fmod(runtime.GetTime().RealTime, 1.0) < 0.6) {
        float width = std::max(2.0f, std::round(pixelSize / 14.0f));
        painter->FillRect({placed.End.x + 1.0f, placed.End.y, width, placed.LineHeight}, tint);
    }
}

// ---- toasts ----

void SceneRenderer::DrawToasts() {
    const ToastService* toasts = ToastService::Of(runtime);
    if (!toasts || toasts->Live().empty()) return;
    Clip(letterbox.Viewport());
    const float s = letterbox.Scale();
    const engine::Color white{1.0f, 1.0f, 1.0f, 1.0f};
    float bottom = TOAST_BOTTOM;   // canvas pixels, y up
    const auto& live = toasts->Live();
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        if (it->Alpha <= 0.0f) continue;
        // Into the kept run: its text's room is reused, so a toast is not copied to
        // the heap every frame.
        runs.resize(1);
        runs[0].Text.assign(it->Text);
        runs[0].Color = white;
        runs[0].Bold = false;
        runs[0].Underline = false;
        float maxText = (TOAST_MAX_WIDTH - 2.0f * TOAST_PADDING_X) * s;
        Vec2 size = text->Measure(runs, maxText, TOAST_FONT_SIZE * s) / (s > 0.0f ? s : 1.0f);
        if (size.y <= 0.0f) size.y = TOAST_FONT_SIZE * 1.2f;
        float w = std::max(size.x + 2.0f * TOAST_PADDING_X, 240.0f);
        float h = size.y + 2.0f * TOAST_PADDING_Y;
        engine::Rect bubble{(Letterbox::CANVAS_WIDTH - w) * 0.5f, bottom, w, h};
        engine::Rect target = letterbox.ToTarget(bubble);
        engine::Color tint = white.WithAlpha(it->Alpha);
        Vec2 natural = sprites->NaturalSize(TOAST_SPRITE);
        const SpriteCache::Texture* t =
            natural.x > 0.0f ? sprites->Get(TOAST_SPRITE, natural.x * s, natural.y * s) : nullptr;
        if (t) {
            float border = std::floor(std::min(natural.x, natural.y) * 0.5f) - 1.0f;
            painter->DrawNineSlice(*t, border * static_cast<float>(t->Width) / natural.x,
                                   border * s, target, tint);
        } else {
            painter->FillRoundedRect(target, target.height * 0.5f, {0.23f, 0.11f, 0.20f, 0.86f * it->Alpha});
        }
        // Wrapped at the width it was measured at, centred on the bubble, so it
        // breaks into exactly the lines the bubble was sized for.
        engine::Rect inner{target.x + (target.width - maxText) * 0.5f, target.y + TOAST_PADDING_Y * s, maxText,
                           target.height - 2.0f * TOAST_PADDING_Y * s};
        text->Draw(runs, inner, TextAlignment::MiddleCenter, true, TOAST_FONT_SIZE * s, it->Alpha);
        bottom += h + TOAST_GAP;
    }
}

}  // namespace engine::desktop
