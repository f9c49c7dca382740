#pragma once
// Draws one frame of a runtime on an SDL renderer (a window's, or a software renderer
// on a surface for off-screen tests), letterboxed to the renderer's output size:
//   1. the bars black, the canvas area in the main camera's background colour;
//   2. the world through the main camera: every live SpriteRenderer (with the
//      animator's look: pose, squash and stretch, tint; mirror; rotation) and every
//      particle burst, back to front by Order (bursts after sprites of equal Order);
//   3. the interface of every live canvas, back to front: images (plain colour or
//      sprite, nine-sliced when Sliced), labels (RichText tags, wrapping, the nine
//      alignments), a button's state tint on its own graphics and its children
//      (pressed darker, dimmed when not interactable), clipping by RectMask (scroll
//      views), and the focused input field's IME composition (underlined) and caret;
//   4. the toast service's live toasts over everything: rounded bubbles near the
//      bottom centre, the newest lowest, older ones stacked above, fading in and out.
// Render draws and does not present. Sprites are rasterised at the size they are
// drawn (SpriteCache), text at the pixel size it shows (TextRenderer); the sprites the
// game expects to draw soon (SpriteWarmup) are rasterised ahead, on the worker.
//
// Does not own the runtime or the renderer; destroy it before the renderer.
// Main thread only.

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/desktop/FontLocator.h"
#include "engine/desktop/Letterbox.h"
#include "engine/desktop/RichText.h"
#include "engine/desktop/TextRenderer.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiSystem.h"

struct SDL_Renderer;

namespace engine {
class Runtime;
class Camera;
}

namespace engine::desktop {

class Painter;
class SpriteCache;

class SceneRenderer {
public:
    // Toast layout, in canvas pixels.
    static constexpr float TOAST_FONT_SIZE = 34.0f;
    // From the canvas's bottom edge: below the menu's row of buttons and between its
    // corner buttons, so a toast covers nothing the player may want to press.
    static constexpr float TOAST_BOTTOM = 36.0f;
    static constexpr float TOAST_MAX_WIDTH = 1200.0f;
    static constexpr float TOAST_PADDING_X = 44.0f;
    static constexpr float TOAST_PADDING_Y = 24.0f;
    static constexpr float TOAST_GAP = 14.0f;
    static constexpr const char* TOAST_SPRITE = "sprites/toast_bubble.svg";

    // Finds the Korean font through fontconfig.
    SceneRenderer(Runtime& runtime, SDL_Renderer* renderer);
    // Uses these font faces (nothing: draws no text, as without a Korean font).
    SceneRenderer(Runtime& runtime, SDL_Renderer* renderer, std::optional<FontFaces> faces);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Draws the runtime's current state into the renderer's target.
    void Render();

    // The letterbox of the last Render (output pixels).
    [[nodiscard]] const Letterbox& LastLetterbox() const { return letterbox; }
    [[nodiscard]] TextRenderer& Text() { return *text; }
    [[nodiscard]] SpriteCache& Sprites() { return *sprites; }

private:
    void DrawWorld(const Camera& camera);
    // Has the sprites the game expects to draw soon (SpriteWarmup) rasterised ahead.
    void Warm(const Camera* camera);
    void DrawSprite(const Camera& camera, const SpriteDraw& sprite);
    void DrawBurst(const Camera& camera, const ParticleBurst& burst);
    void DrawInterface();
    void DrawImage(const UiDrawItem& item, const engine::Rect& rect, engine::Color tint);
    void DrawLabel(const UiDrawItem& item, const engine::Rect& rect, engine::Color tint, const InputField* focused);
    void DrawToasts();
    void Clip(const engine::Rect& rect);
    // At a scene load: the fonts of every label of the scene, shown or hidden, opened
    // ahead over the next frames.
    void PrepareFonts();
    struct LabelRuns;
    // The label's runs, parsed again only when its text, rich flag or colour changed.
    LabelRuns& RunsOf(const engine::Text& label, engine::Color tint);

    Runtime& runtime;
    SDL_Renderer* renderer;
    std::unique_ptr<Painter> painter;
    std::unique_ptr<SpriteCache> sprites;
    std::unique_ptr<TextRenderer> text;
    Letterbox letterbox{0.0f, 0.0f};
    std::vector<SpriteDraw> spriteList;
    std::vector<Vec2> triangleList;   // a polygon sprite's corners in output pixels
    std::vector<const ParticleBurst*> burstList;
    std::vector<UiDrawItem> uiList;
    std::vector<TextRun> runs;
    std::vector<TextRun> fitted;   // a label cut to fit with an ellipsis
    // Each label's parsed runs and laid-out block, so a label that does not change is
    // not parsed, laid out nor rendered again, and one that changes is laid out in the
    // room it had. Keyed by the component; an entry whose label was not drawn for a
    // while is dropped.
    struct LabelRuns {
        std::string Source;
        bool Rich = false;
        engine::Color Tint{};
        std::vector<TextRun> Runs;
        TextRenderer::Block Block;
        uint64_t LastDrawn = 0;
    };
    std::unordered_map<const engine::Text*, LabelRuns> labelRuns;
    uint64_t frame = 0;
    uint64_t warmedGeneration = 0;
    uint64_t drawnLoads = 0;   // the scene loads seen by the last Render
    float warmedScale = 0.0f;
    float warmedPixelsPerUnit = 0.0f;
    size_t warmedImages = 0;   // interface images of the warmup list made or asked for
};

}  // namespace engine::desktop
