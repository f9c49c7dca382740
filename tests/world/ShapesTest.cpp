// Polygon grounds and turned platforms on the real game scene, with real physics: the
// cell rests on them where their shape is, and rolls down their slopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"
#include "game/PlayerController.h"
#include "tests/world/WorldKit.h"

namespace slingcell::test {
namespace {

// The fixture "Shapes": a floor with its top at y = -3.5; the polygon "Hill" rising from
// x 2 at 45 degrees to a top at y -0.5 (x 5..8), then a ledge at y -1.5 (x 8..10); and
// "Tilted", a 6 x 0.5 platform whose top left corner is at (-14, 0), turned 20 degrees
// so its right end is lower. The cell (friction 0.6 on ground of 0.4: 0.49 together,
// and it does not turn) holds on slopes up to about 26 degrees and slides on steeper.
class Shapes : public ::testing::Test {
protected:
    Shapes() : kit({{7, "Shapes"}}, 7) { kit.LoadGame(); }

    [[nodiscard]] float Radius() {
        auto* circle = kit.Player().GetComponent<engine::CircleCollider>();
        const engine::Vec2 s = kit.Player().WorldScale();
        return circle->Radius * std::max(std::fabs(s.x), std::fabs(s.y));
    }
    // Drops the cell still at p and runs until it rests on something (or 6 s pass).
    engine::Vec2 DropAndRest(engine::Vec2 p) {
        kit.PlacePlayer(p);
        kit.Frames(5);
        auto* controller = kit.Player().GetComponent<PlayerController>();
        kit.RunUntil([&] { return controller->IsGrounded() && kit.PlayerBody().Velocity().Length() < 1e-3f; }, 360);
        return kit.Player().Position();
    }

    WorldKit kit;
};

TEST_F(Shapes, TheCellRestsOnAConcavePolygonWhereItsShapeIsNotWhereItsHullWouldBe) {
    // Over the ledge right of the notch: the polygon's hull would hold it at y -1.0 there.
    const engine::Vec2 rest = DropAndRest({9.2f, 2.0f});
    EXPECT_NEAR(rest.y, -1.5f + Radius(), 0.05f);
    EXPECT_GT(rest.x, 8.0f);
    EXPECT_LT(rest.x, 10.0f);
    // On the top between the slope and the notch.
    const engine::Vec2 top = DropAndRest({6.5f, 2.0f});
    EXPECT_NEAR(top.y, -0.5f + Radius(), 0.05f);
}

TEST_F(Shapes, TheCellSlidesDownASteepSlopeWithoutSinkingIntoIt) {
    // Dropped onto the 45-degree face, it slides to its foot and out onto the floor.
    kit.PlacePlayer({4.0f, -1.5f + Radius() * std::sqrt(2.0f) + 0.05f});
    float lowestGap = 1e9f;
    float lowestX = 4.0f;
    for (int frame = 0; frame < 3 * 60; ++frame) {
        kit.Frames(1);
        const engine::Vec2 p = kit.Player().Position();
        if (p.x > 2.0f && p.x < 5.0f) lowestGap = std::min(lowestGap, p.y - (-3.5f + (p.x - 2.0f)) - Radius() * std::sqrt(2.0f));
        lowestX = std::min(lowestX, p.x);
    }
    EXPECT_LT(lowestX, 2.0f) << "the cell did not slide to the foot of the slope";
    EXPECT_GT(lowestGap, -0.05f) << "the cell sank into the slope";
    const engine::Vec2 rest = DropAndRest(kit.Player().Position());
    EXPECT_NEAR(rest.y, -3.5f + Radius(), 0.05f);
}

TEST_F(Shapes, TheCellHoldsOnAGentlyTurnedPlatformOnTopOfItsTilt) {
    // The platform's top runs from (-14, 0) down at 20 degrees.
    const float slope = std::tan(20.0f * engine::DEG_TO_RAD);
    const engine::Vec2 rest = DropAndRest({-11.0f, 1.0f});
    const float top = -(rest.x + 14.0f) * slope;
    EXPECT_NEAR(rest.y, top + Radius() / std::cos(20.0f * engine::DEG_TO_RAD), 0.05f);
    EXPECT_NEAR(rest.x, -11.0f, 0.5f) << "the cell should hold where it landed";
    EXPECT_TRUE(kit.Player().GetComponent<PlayerController>()->IsGrounded());
}

}  // namespace
}  // namespace slingcell::test
