// Saws, enemies, bottom grounds and rivers on the real game scene, with real physics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"
#include "engine/render/ParticleBurst.h"
#include "engine/render/SpriteRenderer.h"
#include "game/GameManager.h"
#include "tests/world/WorldKit.h"
#include "world/TranslateSaw.h"

namespace slingcell::test {
namespace {

constexpr double FRAME = 1.0 / 60.0;

std::string LayerOf(WorldKit& kit, const engine::SceneObject& o) {
    return std::string(kit.Rt().Project().LayerName(o.Layer()));
}

void MakeInvincible(WorldKit& kit) {
    kit.Player().SetLayer(kit.Rt().Project().LayerIndex("PlayerInvincible"));
}

TEST(Saws, AMovingSawRunsAlongItsLineAndOvershootsEachEndByLessThanAFrame) {
    WorldKit kit({{7, "Saws"}}, 7);
    kit.LoadGame();
    engine::SceneObject* saw = kit.InMap("Slider");
    ASSERT_NE(saw, nullptr);
    auto* run = saw->GetComponent<TranslateSaw>();
    const float step = 3.0f * static_cast<float>(FRAME);  // Speed x frame time, along the run
    // Placed at (0, 0.4); the frames of loading the game already moved it towards
    // StartPos, along the slope 2/10 of (-5, 0)-(5, 2).
    const engine::Vec2 start{0.0f, 0.4f};
    engine::Vec2 previous = saw->Position();
    ASSERT_LT(previous.x, start.x);
    ASSERT_FALSE(run->IsFlip);
    float minX = previous.x, maxX = previous.x;
    std::vector<bool> directions;
    for (int frame = 0; frame < 9 * 60; ++frame) {
        kit.Frames(1);
        const engine::Vec2 p = saw->Position();
        EXPECT_NEAR(p.y - start.y, (p.x - start.x) * 0.2f, 1e-3f) << "off the line at frame " << frame;
        EXPECT_NEAR(engine::Vec2::Distance(p, previous), step, 1e-4f);
        if (directions.empty() || directions.back() != run->IsFlip) directions.push_back(run->IsFlip);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        previous = p;
    }
    const float stepX = step * 10.0f / std::sqrt(104.0f);
    EXPECT_LT(minX, -5.0f);
    EXPECT_GE(minX, -5.0f - stepX - 1e-4f);
    EXPECT_GT(maxX, 5.0f);
    EXPECT_LE(maxX, 5.0f + stepX + 1e-4f);
    // 9 s at 3 units per second: 5.1 units to StartPos, 10.2 to EndPos, 10.2 back, and on.
    EXPECT_EQ(directions, (std::vector<bool>{false, true, false, true}));
}

TEST(Saws, ASawPlacedLeftOfItsRunHeadsForTheEndWhateverItsDirectionSays) {
    WorldKit kit({{7, "Saws"}}, 7);
    kit.LoadGame();
    engine::SceneObject* saw = kit.InMap("Early");
    ASSERT_NE(saw, nullptr);
    auto* run = saw->GetComponent<TranslateSaw>();
    // Its run's ends come from two marks of the map.
    EXPECT_EQ(run->StartPos, (engine::Vec2{-5.0f, 7.0f}));
    EXPECT_EQ(run->EndPos, (engine::Vec2{5.0f, 7.0f}));
    const float x = saw->Position().x;
    kit.Frames(30);
    EXPECT_NEAR(saw->Position().x - x, 1.5f, 0.06f);
    EXPECT_TRUE(run->IsFlip);
}

TEST(Saws, ASpinningSawTurnsHalfARevolutionPerSecondAndStandsStillWhenTimeStops) {
    WorldKit kit({{7, "Saws"}}, 7);
    kit.LoadGame();
    engine::SceneObject* spinner = kit.InMap("Spinner");
    engine::SceneObject* slider = kit.InMap("Slider");
    const float angle = spinner->Rotation();
    // A positive speed turns counter-clockwise: a quarter turn after half a second.
    kit.Frames(30);
    EXPECT_NEAR(std::remainder(spinner->Rotation() - angle, 360.0f), 90.0f, 0.5f);
    kit.Frames(30);
    EXPECT_NEAR(std::remainder(spinner->Rotation() - angle, 360.0f), 180.0f, 0.5f);

    kit.Rt().GetTime().TimeScale = 0.0f;
    const float frozenAngle = spinner->Rotation();
    const engine::Vec2 frozenAt = slider->Position();
    kit.Frames(60);
    EXPECT_FLOAT_EQ(spinner->Rotation(), frozenAngle);
    EXPECT_EQ(slider->Position(), frozenAt);
}

// Slides the player into the enemy from its left, facing right.
void RunIntoTheEnemy(WorldKit& kit) {
    kit.PlacePlayer({3.0f, -3.2f}, {6.0f, 0.0f});
    kit.Frames(1);
    ASSERT_GT(kit.Player().LocalScale().x, 0.0f) << "facing right";
}

TEST(Enemies, ATouchKnocksThePlayerBackAndUpAndCostsFive) {
    for (auto [before, after] : {std::pair{100.0f, 95.0f}, std::pair{4.0f, 0.0f}}) {
        SCOPED_TRACE(before);
        WorldKit kit({{7, "Enemy"}}, 7);
        kit.LoadGame();
        GameManager::Health = before;
        RunIntoTheEnemy(kit);
        ASSERT_TRUE(kit.RunUntil([&] { return LayerOf(kit, kit.Player()) == "PlayerInvincible"; }, 60));
        EXPECT_FLOAT_EQ(GameManager::Health, after);
        const engine::Vec2 v = kit.PlayerBody().Velocity();
        EXPECT_NEAR(v.x, -7.0f, 0.1f);
        EXPECT_NEAR(v.y, 7.0f, 0.3f);
        EXPECT_TRUE(kit.Player().GetComponent<engine::ParticleBurst>()->IsAlive());
    }
}

TEST(Enemies, AnInvinciblePlayerPassesThroughAnEnemyUnharmed) {
    WorldKit kit({{7, "Enemy"}}, 7);
    kit.LoadGame();
    MakeInvincible(kit);
    kit.PlacePlayer({6.0f, 1.0f});  // falls through the enemy onto the soft floor
    kit.Frames(60);
    EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
}

TEST(BottomGrounds, OnlyASoftGroundEndsInvincibilityAndOnlyForAnInvinciblePlayer) {
    struct Case {
        const char* what;
        float x;            // where the player drops, sliding right
        bool invincible;
        bool stopsDead;
        bool normalAfter;
    };
    const Case cases[] = {
        {"invincible onto soft ground", -10.0f, true, true, true},
        {"normal onto soft ground", -10.0f, false, false, true},
        {"invincible onto solid ground", 14.0f, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorldKit kit({{7, "Enemy"}}, 7);
        kit.LoadGame();
        if (c.invincible) MakeInvincible(kit);
        // A low drop: the landing leaves it sliding unless the ground stops it.
        kit.PlacePlayer({c.x, -2.9f}, {6.0f, 0.0f});
        ASSERT_TRUE(kit.RunUntil([&] { return kit.PlayerBody().Velocity().y > -0.01f && kit.Player().Position().y < -3.1f; }, 120));
        kit.Frames(3);
        EXPECT_EQ(kit.PlayerBody().Velocity().Length() < 1e-4f, c.stopsDead) << "velocity " << kit.PlayerBody().Velocity().x;
        kit.RunSeconds(0.3);
        EXPECT_EQ(LayerOf(kit, kit.Player()) == "Player", c.normalAfter);
        if (c.normalAfter) {
            EXPECT_FLOAT_EQ(kit.Player().GetComponent<engine::SpriteRenderer>()->Color.a, 1.0f);
        }
    }
}

// The end of invincibility runs on the ground that started it: a ground that goes first
// (its map switched away) takes it along, and the player stays invincible.
TEST(BottomGrounds, TheEndOfInvincibilityGoesWithTheGroundThatStartedIt) {
    WorldKit kit({{7, "Enemy"}}, 7);
    kit.LoadGame();
    MakeInvincible(kit);
    kit.PlacePlayer({-10.0f, -2.9f}, {6.0f, 0.0f});
    ASSERT_TRUE(kit.RunUntil([&] { return kit.PlayerBody().Velocity().Length() < 1e-4f; }, 120)) << "never stopped dead";
    ASSERT_EQ(LayerOf(kit, kit.Player()), "PlayerInvincible");
    engine::SceneObject* ground = kit.InMap("BottomGround");
    ASSERT_NE(ground, nullptr);
    kit.Rt().Destroy(*ground);
    kit.RunSeconds(0.5);
    EXPECT_EQ(LayerOf(kit, kit.Player()), "PlayerInvincible");
}

TEST(BottomGrounds, AfterAKnockBackTheSoftFloorGivesThePlayerBack) {
    WorldKit kit({{7, "Enemy"}}, 7);
    kit.LoadGame();
    RunIntoTheEnemy(kit);
    ASSERT_TRUE(kit.RunUntil([&] { return LayerOf(kit, kit.Player()) == "PlayerInvincible"; }, 60));
    ASSERT_TRUE(kit.RunUntil([&] { return LayerOf(kit, kit.Player()) == "Player"; }, 240)) << "still invincible after landing";
    EXPECT_LT(kit.Player().Position().x, 3.0f) << "thrown back";
}

TEST(Rivers, ARiverSplashesOnceAndCarriesThePlayerLeftUntilTheSoftGround) {
    WorldKit kit({{7, "River"}}, 7);
    kit.LoadGame();
    kit.PlacePlayer({6.0f, -2.0f});
    ASSERT_TRUE(kit.RunUntil([&] { return LayerOf(kit, kit.Player()) == "PlayerInvincible"; }, 60));
    EXPECT_EQ(kit.Played("splash"), 1);
    EXPECT_FLOAT_EQ(kit.Player().GetComponent<engine::SpriteRenderer>()->Color.a, 1.0f) << "the river keeps the colour";

    // Carried at 18 units per second to the left, level, for as long as it touches.
    kit.Frames(2);
    for (int frame = 0; frame < 20 && kit.Player().Position().x > -2.0f; ++frame) {
        EXPECT_FLOAT_EQ(kit.PlayerBody().Velocity().x, -18.0f);
        EXPECT_FLOAT_EQ(kit.PlayerBody().Velocity().y, 0.0f);
        EXPECT_EQ(LayerOf(kit, kit.Player()), "PlayerInvincible");
        kit.Frames(1);
    }
    // The soft ground left of the river frees it.
    ASSERT_TRUE(kit.RunUntil([&] { return LayerOf(kit, kit.Player()) == "Player"; }, 120));
    EXPECT_LT(kit.Player().Position().x, -4.0f);
    kit.Frames(30);
    EXPECT_EQ(kit.Played("splash"), 1);
    EXPECT_LT(kit.PlayerBody().Velocity().Length(), 1e-3f);
}

// A cell that slides along the soft bank into the river meets the river while still
// touching the bank: on the steps it touches both, the river's current and the bank's
// stop both act, and if the stop came last the cell would lie there, on the seam,
// invincible for good. The current wins: it carries the cell back onto the bank, which
// then frees it.
TEST(Rivers, ACellSlidingFromTheSoftBankIntoTheRiverIsCarriedBackOntoTheBankAndFreed) {
    for (float speed : {4.0f, 5.0f, 6.0f, 8.0f, 10.0f}) {
        SCOPED_TRACE("sliding at " + std::to_string(speed));
        WorldKit kit({{7, "River"}}, 7);
        kit.LoadGame();
        kit.PlacePlayer({-5.0f, -3.2f}, {speed, 0.0f});
        ASSERT_TRUE(kit.RunUntil([&] { return LayerOf(kit, kit.Player()) == "PlayerInvincible"; }, 120)) << "never reached the river";
        kit.Frames(180);
        // Off the river (the cell's radius is 0.275), at rest, and launchable on every frame.
        EXPECT_LT(kit.Player().Position().x, -4.28f) << "held at the seam";
        EXPECT_LT(kit.PlayerBody().Velocity().Length(), 1e-3f);
        for (int frame = 0; frame < 30; ++frame) {
            kit.Frames(1);
            ASSERT_EQ(LayerOf(kit, kit.Player()), "Player") << "invincible again on frame " << frame;
        }
    }
}

TEST(Rivers, ARiverCarriesAnyBodyWhateverItsTag) {
    WorldKit kit({{7, "River"}}, 7);
    kit.LoadGame();
    engine::SceneObject& ball = kit.Rt().CreateObject("Ball");
    ASSERT_FALSE(ball.CompareTag("Player"));
    ball.SetPosition({8.0f, -2.0f});
    ball.AddComponent<engine::Body>();
    ball.AddComponent<engine::CircleCollider>();
    auto* body = ball.GetComponent<engine::Body>();
    ASSERT_TRUE(kit.RunUntil([&] { return LayerOf(kit, ball) == "PlayerInvincible"; }, 60)) << "never touched the river";
    EXPECT_EQ(kit.Played("splash"), 1);
    kit.Frames(2);
    EXPECT_FLOAT_EQ(body->Velocity().x, -18.0f);
    EXPECT_FLOAT_EQ(body->Velocity().y, 0.0f);
    EXPECT_LT(ball.Position().x, 8.0f);
}

}  // namespace
}  // namespace slingcell::test
