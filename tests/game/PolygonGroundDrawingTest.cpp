// Polygon grounds drawn by the real renderer off screen: wherever a polygon ground
// stands and whatever its shape, its fill shows over its whole area (a body the player
// can hit is never an invisible rock), on a fixture map and on every shipped map.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "tests/kit/DrawnGame.h"

namespace slingcell::test {
namespace {

constexpr float GAME_ZOOM = 4.5f;   // the game scene's orthographic size
constexpr int MAP = 22;             // the fixture stands in for this map

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb PixelAt(const SDL_Surface& s, int x, int y) {
    const Uint8* p = static_cast<const Uint8*>(s.pixels) + y * s.pitch + x * 4;
    return {p[0], p[1], p[2]};
}

int Difference(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// The game scene on a map, its interface hidden, its camera held by hand at the game's
// zoom.
class View {
public:
    View(int map, const std::filesystem::path& file) : game(map, {.Text = false, .MapFile = file}) {
        game.Rt().RunFrames(3);
        if (engine::SceneObject* canvas = game.Rt().Find("Canvas")) canvas->SetActive(false);
        camera = engine::Camera::Main(game.Rt());
    }
    DrawnGame& Game() { return game; }
    // The pixel that shows world point p with the camera at `at`.
    static void ToPixel(engine::Vec2 p, engine::Vec2 at, int& x, int& y) {
        const float ppu = float(DrawnGame::HEIGHT) / (2.0f * GAME_ZOOM);
        x = int(std::lround((p.x - at.x) * ppu + DrawnGame::WIDTH * 0.5f));
        y = int(std::lround((at.y - p.y) * ppu + DrawnGame::HEIGHT * 0.5f));
    }
    // The colours at the points, with the camera at `at`, every raster made sharp.
    std::vector<Rgb> Look(engine::Vec2 at, const std::vector<engine::Vec2>& points) {
        camera->Object().SetPosition(at);
        camera->OrthographicSize = GAME_ZOOM;
        game.Draw();
        EXPECT_TRUE(game.AwaitRasters(false)) << "the sprite cache's worker never finished";
        game.Draw();
        std::vector<Rgb> out;
        for (engine::Vec2 p : points) {
            int x = 0, y = 0;
            ToPixel(p, at, x, y);
            if (x < 0 || y < 0 || x >= DrawnGame::WIDTH || y >= DrawnGame::HEIGHT) {
                ADD_FAILURE() << p.x << ", " << p.y << " is out of view";
                x = y = 0;
            }
            out.push_back(PixelAt(game.Target(), x, y));
        }
        return out;
    }

private:
    DrawnGame game;
    engine::Camera* camera = nullptr;
};

// Each polygon ground of the fixture, with points inside it below its top tiles (which
// cover the fill a unit deep) and where the camera looks at them from (the view is 16
// units wide and 9 high).
struct Case {
    const char* Name;
    engine::Vec2 Camera;
    std::vector<engine::Vec2> Inside;
};

// The fill of every polygon ground shows at points inside it: the same frame with the
// ground's fill hidden differs there. The shapes are an overhang rising from a sloping
// foot (a whole screen tall), a block on the floor, a leaning shelf in the air and a
// concave hill, each at a place of its own.
TEST(PolygonGroundDrawing, EveryPolygonGroundShowsItsFillOverItsArea) {
    const std::vector<Case> cases = {
        {"Overhang", {8.8f, 3.0f}, {{6.0f, 0.5f}, {8.8f, 3.0f}, {11.5f, 6.5f}, {7.0f, 5.0f}}},
        {"Overhang", {8.8f, 12.0f}, {{6.0f, 9.0f}, {8.8f, 12.0f}, {11.5f, 14.5f}}},
        {"Block", {-16.2f, 0.0f}, {{-19.0f, -2.5f}, {-16.2f, 0.0f}, {-13.4f, 1.5f}}},
        {"Shelf", {22.0f, 4.0f}, {{15.0f, 4.8f}, {22.0f, 4.5f}, {29.0f, 4.25f}}},
        {"Hill", {-26.0f, 0.0f}, {{-28.5f, -3.2f}, {-26.0f, -2.0f}, {-24.0f, -3.0f}}},
    };
    View view(MAP, std::filesystem::path(SLINGCELL_TEST_FIXTURES) / "PolygonGrounds.tmj");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " seen from " + std::to_string(c.Camera.x) + ", " + std::to_string(c.Camera.y));
        engine::SceneObject* ground = view.Game().Rt().Find(c.Name);
        ASSERT_NE(ground, nullptr) << "no polygon ground of that name in the scene";
        auto* fill = ground->GetComponent<engine::SpriteRenderer>();
        ASSERT_NE(fill, nullptr);
        ASSERT_FALSE(fill->Triangles.empty()) << "not a polygon ground";
        const std::vector<Rgb> shown = view.Look(c.Camera, c.Inside);
        const float alpha = fill->Color.a;
        fill->Color.a = 0.0f;
        const std::vector<Rgb> hidden = view.Look(c.Camera, c.Inside);
        fill->Color.a = alpha;
        for (size_t i = 0; i < c.Inside.size(); ++i)
            EXPECT_GT(Difference(shown[i], hidden[i]), 30)
                << "at " << c.Inside[i].x << ", " << c.Inside[i].y << ": the fill does not show (" << shown[i].r << ","
                << shown[i].g << "," << shown[i].b << ")";
    }
}

// Pixels of the frame that differ between two draws of the same view.
long Changed(const std::vector<Uint8>& a, const SDL_Surface& b) {
    long n = 0;
    const auto* pb = static_cast<const Uint8*>(b.pixels);
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            const Uint8* p = a.data() + y * b.pitch + x * 4;
            const Uint8* q = pb + y * b.pitch + x * 4;
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
        }
    return n;
}

// Every polygon ground of the shipped maps is drawn: each map holding one is built by
// the map loader beside the running game (far above it, never run), and with the camera
// on the middle of each ground's largest triangle, hiding its fill changes a good part
// of the frame.
TEST(PolygonGroundDrawing, EveryShippedPolygonGroundIsDrawn) {
    const std::filesystem::path maps = std::filesystem::path(SLINGCELL_TEST_CONTENT) / "maps";
    DrawnGame game(1, {.Text = false});
    game.Rt().RunFrames(3);
    if (engine::SceneObject* canvas = game.Rt().Find("Canvas")) canvas->SetActive(false);
    engine::Camera* camera = engine::Camera::Main(game.Rt());
    ASSERT_NE(camera, nullptr);
    int checked = 0;
    for (int map = 1; map <= 51; ++map) {
        const std::string name = "Map_" + std::to_string(map) + "_";
        if (ReadFile(maps / (name + ".tmj")).find("\"polygon\"") == std::string::npos) continue;
        SCOPED_TRACE("map " + std::to_string(map));
        engine::SceneObject& root = game.Rt().Instantiate("Map/" + name);
        root.SetPosition({0.0f, 200.0f});
        std::vector<engine::SpriteRenderer*> fills;
        game.Rt().ForEachObject([&](engine::SceneObject& o) {
            auto* r = o.GetComponent<engine::SpriteRenderer>();
            if (!r) return;
            if (!r->Triangles.empty() && o.ActiveInHierarchy() && o.Position().y > 100.0f) fills.push_back(r);
            // The scenery behind plays no part: it is not rasterised.
            if (r->Order <= engine::Camera::BACKDROP_ORDER) r->Color.a = 0.0f;
        });
        EXPECT_FALSE(fills.empty()) << "the map has a polygon but no polygon ground was built";
        for (engine::SpriteRenderer* fill : fills) {
            const engine::SceneObject& o = fill->Object();
            SCOPED_TRACE("ground \"" + o.Name() + "\"");
            const std::vector<engine::Vec2>& t = fill->Triangles;
            engine::Vec2 middle{};
            float largest = -1.0f;
            for (size_t k = 0; k + 2 < t.size(); k += 3) {
                const engine::Vec2 e1 = t[k + 1] - t[k], e2 = t[k + 2] - t[k];
                const float area = std::fabs(e1.x * e2.y - e1.y * e2.x) * 0.5f;
                if (area > largest) largest = area, middle = (t[k] + t[k + 1] + t[k + 2]) / 3.0f;
            }
            // The camera on it and a fraction of a pixel beside (where the ground falls
            // on the pixel grid decides the roundings).
            for (engine::Vec2 nudge : {engine::Vec2{0.0f, 0.0f}, engine::Vec2{0.0071f, 0.0043f}}) {
                camera->Object().SetPosition(o.Position() + middle + nudge);
                camera->OrthographicSize = GAME_ZOOM;
                game.Draw();
                EXPECT_TRUE(game.AwaitRasters(false));
                game.Draw();
                const SDL_Surface& target = game.Target();
                const auto* px = static_cast<const Uint8*>(target.pixels);
                const std::vector<Uint8> shown(px, px + target.pitch * target.h);
                const float alpha = fill->Color.a;
                fill->Color.a = 0.0f;
                game.Draw();
                fill->Color.a = alpha;
                // The fill in view (below the top tiles) covers far more than this.
                EXPECT_GT(Changed(shown, target), 400) << "hiding the fill changes nothing: it is not drawn";
            }
            ++checked;
        }
        root.SetActive(false);
    }
    EXPECT_GT(checked, 0) << "no polygon ground in the shipped maps";
}

}  // namespace
}  // namespace slingcell::test
