// The scenery behind the play, drawn by the real renderer off screen on the real maps
// at the game's zoom: past a map's end the view goes on showing the same place, the
// last maps' cold camera colour tints the whole scenery but nothing of the play, and
// every season's background has shapes in view without getting loud.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "tests/kit/DrawnGame.h"

namespace slingcell::test {
namespace {

constexpr int WIDTH = DrawnGame::WIDTH;
constexpr int HEIGHT = DrawnGame::HEIGHT;
constexpr float GAME_ZOOM = 4.5f;   // the game scene's orthographic size

struct Rgb {
    double r = 0, g = 0, b = 0;
};

double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double Luminance(Rgb c) { return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b); }

// One drawn frame's pixels.
class Frame {
public:
    explicit Frame(const SDL_Surface& target)
        : pitch(target.pitch),
          pixels(static_cast<const Uint8*>(target.pixels), static_cast<const Uint8*>(target.pixels) + target.pitch * target.h) {}
    [[nodiscard]] Rgb At(int x, int y) const {
        const Uint8* p = pixels.data() + y * pitch + x * 4;
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    }

private:
    int pitch;
    std::vector<Uint8> pixels;
};

// The game scene on one real map, its interface hidden, its camera held by hand.
class MapView {
public:
    explicit MapView(int map) : game(map, {.Text = false}) {
        game.Rt().RunFrames(3);
        if (engine::SceneObject* canvas = game.Rt().Find("Canvas")) canvas->SetActive(false);
        camera = engine::Camera::Main(game.Rt());
    }
    [[nodiscard]] engine::Camera& Cam() { return *camera; }
    // Centres the view on a world point at the game's zoom and draws it, with every
    // sprite at the detail it is drawn at.
    Frame Look(engine::Vec2 at) {
        camera->Object().SetPosition(at);
        camera->OrthographicSize = GAME_ZOOM;
        game.Draw();
        EXPECT_TRUE(game.AwaitRasters(false)) << "the sprite cache's worker never finished";
        game.Draw();
        return Frame(game.Target());
    }
    // Shows only the backdrop (the season's picture) or everything again.
    void BackdropOnly(bool only) {
        game.Rt().ForEachObject([&](engine::SceneObject& o) {
            if (auto* r = o.GetComponent<engine::SpriteRenderer>()) {
                if (r->Order > engine::Camera::BACKDROP_ORDER) {
                    if (only && r->Color.a > 0.0f) hidden.emplace_back(r, r->Color.a);
                    if (only) r->Color.a = 0.0f;
                }
            }
        });
        if (!only) {
            for (auto& [r, a] : hidden) r->Color.a = a;
            hidden.clear();
        }
    }

private:
    DrawnGame game;
    engine::Camera* camera = nullptr;
    std::vector<std::pair<engine::SpriteRenderer*, float>> hidden;
};

// Pixel columns of the frame that show world x from x0 to x1, with the camera at cx.
int Column(float worldX, float cameraX) {
    const float unitsWide = GAME_ZOOM * 2.0f * 16.0f / 9.0f;
    return std::clamp(static_cast<int>((worldX - cameraX) / unitsWide * WIDTH + WIDTH / 2.0f), 0, WIDTH);
}

struct Region {
    Rgb Mean;
    double FlatShare = 0;   // share of pixels exactly the camera's clear colour
};

Region Measure(const Frame& f, int x0, int x1, int y0, int y1, engine::Color clear) {
    Region out;
    long n = 0, flat = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            Rgb c = f.At(x, y);
            out.Mean.r += c.r, out.Mean.g += c.g, out.Mean.b += c.b;
            flat += std::abs(c.r - clear.r) < 0.004 && std::abs(c.g - clear.g) < 0.004 && std::abs(c.b - clear.b) < 0.004;
            ++n;
        }
    out.Mean.r /= double(n), out.Mean.g /= double(n), out.Mean.b /= double(n);
    out.FlatShare = double(flat) / double(n);
    return out;
}

struct SeasonMap {
    int Map;
    const char* Season;
};
// One map of every season, the first and the last of the final maps among them.
const SeasonMap MAPS[] = {{2, "spring"}, {27, "autumn"}, {40, "winter"}, {46, "final"}, {50, "final"}};

// Near either end of a map half a screen lies beyond it: the background goes on there
// as it is inside, instead of a block of the camera's plain colour.
TEST(Scenery, PastAMapsEndTheViewShowsTheSamePlace) {
    for (const SeasonMap& m : MAPS) {
        MapView view(m.Map);
        for (float side : {-1.0f, 1.0f}) {
            const float cx = side * 29.0f;   // the map ends at x = +-32
            const Frame f = view.Look({cx, 2.0f});
            // Rows above the floor, so the comparison is of sky and hills.
            const int beyond0 = side > 0 ? Column(32.5f, cx) : Column(-36.5f, cx);
            const int beyond1 = side > 0 ? Column(36.5f, cx) : Column(-32.5f, cx);
            const int inside0 = side > 0 ? Column(27.0f, cx) : Column(-31.0f, cx);
            const int inside1 = side > 0 ? Column(31.0f, cx) : Column(-27.0f, cx);
            engine::Color clear = view.Cam().BackgroundColor;
            Region beyond = Measure(f, beyond0, beyond1, 20, HEIGHT / 2, clear);
            Region inside = Measure(f, inside0, inside1, 20, HEIGHT / 2, clear);
            const std::string where = std::string("map ") + std::to_string(m.Map) + (side > 0 ? " right end" : " left end");
            EXPECT_LT(beyond.FlatShare, 0.02) << where << ": the camera's plain colour shows past the end";
            EXPECT_NEAR(beyond.Mean.r, inside.Mean.r, 0.06) << where;
            EXPECT_NEAR(beyond.Mean.g, inside.Mean.g, 0.06) << where;
            EXPECT_NEAR(beyond.Mean.b, inside.Mean.b, 0.06) << where;
        }
    }
}

// From map 46 on the camera's colour is a translucent cold teal: it shows over the
// whole view of the scenery, wherever the camera is, and leaves the play's colours
// (grounds, hazards, the cell) as they are.
TEST(Scenery, TheLastMapsTintTheWholeSceneryAndNotThePlay) {
    for (int map : {46, 49, 51}) {
        MapView view(map);
        const engine::Color tint = view.Cam().BackgroundColor;
        ASSERT_LT(tint.a, 1.0f) << "map " << map << " should have the cold tint";
        for (float cx : {-28.0f, -10.0f, 10.0f, 29.0f}) {
            view.BackdropOnly(true);
            const Frame f = view.Look({cx, 1.0f});
            view.BackdropOnly(false);
            Region all = Measure(f, 0, WIDTH, 0, HEIGHT, tint);
            // The season's own picture is a washed red (red over green and blue).
            EXPECT_GT(all.Mean.g, all.Mean.r + 0.03) << "map " << map << " at x " << cx << ": the scenery is not tinted";
            EXPECT_GT(all.Mean.b, all.Mean.r + 0.03) << "map " << map << " at x " << cx;
        }
        // The play in front: the same frame with an opaque camera colour differs only
        // where the scenery shows.
        const Frame tinted = view.Look({-6.0f, -1.0f});
        view.Cam().BackgroundColor = tint.WithAlpha(1.0f);
        const Frame plain = view.Look({-6.0f, -1.0f});
        view.Cam().BackgroundColor = tint;
        view.BackdropOnly(true);
        const Frame backdrop = view.Look({-6.0f, -1.0f});
        view.BackdropOnly(false);
        const Frame play = view.Look({-6.0f, -1.0f});
        long playPixels = 0, changed = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                Rgb a = backdrop.At(x, y), b = play.At(x, y);
                // A pixel of the play: one the things in front cover fully (not a
                // translucent edge or a glint).
                if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 0.3) continue;
                ++playPixels;
                Rgb t = tinted.At(x, y), p = plain.At(x, y);
                changed += std::abs(t.r - p.r) + std::abs(t.g - p.g) + std::abs(t.b - p.b) > 0.02;
            }
        EXPECT_GT(playPixels, 2000) << "map " << map << ": nothing of the play in view";
        EXPECT_LT(double(changed) / double(playPixels), 0.15) << "map " << map << ": the tint colours the play";
    }
}

// At the game's zoom a quarter of a background's width is in view: it must still show
// shapes (hills, bubbles: colour changes along a row, not only a gradient from top to
// bottom), and stay calm: no two parts of it far apart in lightness.
TEST(Scenery, EverySeasonsBackgroundHasDepthAndStaysCalm) {
    for (const SeasonMap& m : MAPS) {
        MapView view(m.Map);
        view.BackdropOnly(true);
        for (float cx : {-20.0f, 0.0f, 20.0f}) {
            const Frame f = view.Look({cx, -1.0f});
            // Edges: places where the lightness steps within a few pixels, across or
            // down (a smooth gradient never does).
            long edges = 0, n = 0;
            std::vector<double> lum;
            for (int y = 0; y + 3 < HEIGHT; y += 2)
                for (int x = 0; x + 3 < WIDTH; x += 2) {
                    const double here = Luminance(f.At(x, y));
                    const double step = std::max(std::abs(Luminance(f.At(x + 3, y)) - here), std::abs(Luminance(f.At(x, y + 3)) - here));
                    edges += step / (here + 0.05) > 0.02;
                    lum.push_back(here);
                    ++n;
                }
            const double across = double(edges);
            std::sort(lum.begin(), lum.end());
            const double spread = (lum[lum.size() * 99 / 100] + 0.05) / (lum[lum.size() / 100] + 0.05);
            const std::string where = std::string(m.Season) + " (map " + std::to_string(m.Map) + ") at x " + std::to_string(int(cx));
            EXPECT_GT(across / double(n), 0.01) << where << ": a flat gradient";
            EXPECT_LT(spread, 1.45) << where << ": too loud behind the play";
        }
    }
}

}  // namespace
}  // namespace slingcell::test
