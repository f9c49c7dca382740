#pragma once
// Helpers of the desktop tests: SDL's dummy video driver, an off-screen software
// renderer whose pixels can be read, and a runtime with the interface installed on
// the test content (tests/engine/desktop/fixtures/content).

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Math.h"
#include "engine/core/Runtime.h"
#include "engine/desktop/FontLocator.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiComponents.h"

namespace desktoptest {

// SDL video on the dummy driver (unless the environment names another) for a test's
// lifetime.
struct SdlVideo {
    SdlVideo() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    ~SdlVideo() {
        if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool ok = false;
};

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

inline bool Near(Rgba c, Rgba want, int tolerance = 24) {
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance && std::abs(c.b - want.b) <= tolerance;
}

inline std::string Show(Rgba c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A width x height RGBA surface with a software renderer drawing into it.
class Offscreen {
public:
    Offscreen(int width, int height) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~Offscreen() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    [[nodiscard]] SDL_Renderer* Renderer() const { return renderer; }
    [[nodiscard]] int Width() const { return surface->w; }
    [[nodiscard]] int Height() const { return surface->h; }

    // The pixel at (x, y), origin top left.
    [[nodiscard]] Rgba At(int x, int y) const {
        const auto* p = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    [[nodiscard]] Rgba At(engine::Vec2 p) const { return At(static_cast<int>(p.x), static_cast<int>(p.y)); }

    // Pixels in the rectangle [x0, x1) x [y0, y1) that differ from background by more
    // than the tolerance in some channel ("ink").
    [[nodiscard]] int Ink(int x0, int y0, int x1, int y1, Rgba background, int tolerance = 40) const {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, Height()); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, Width()); ++x)
                if (!Near(At(x, y), background, tolerance)) ++n;
        return n;
    }
    // The centre of the ink in the rectangle, or (-1, -1) when there is none.
    [[nodiscard]] engine::Vec2 InkCentre(int x0, int y0, int x1, int y1, Rgba background, int tolerance = 40) const {
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, Height()); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, Width()); ++x)
                if (!Near(At(x, y), background, tolerance)) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        if (n == 0) return {-1.0f, -1.0f};
        return {static_cast<float>(sx / n), static_cast<float>(sy / n)};
    }

private:
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

inline std::unique_ptr<engine::Runtime> MakeRuntime() {
    engine::RegisterRenderComponents();
    engine::RegisterUiComponents();
    engine::RuntimeOptions options;
    options.ContentDir = DESKTOP_FIXTURES_DIR "/content";
    auto runtime = std::make_unique<engine::Runtime>(options);
    engine::InstallUi(*runtime);
    return runtime;
}

// The machine's Korean font (fonts-nanum), looked up once.
inline const std::optional<engine::desktop::FontFaces>& KoreanFaces() {
    static const std::optional<engine::desktop::FontFaces> faces = engine::desktop::FontLocator::FindKorean();
    return faces;
}

}  // namespace desktoptest
