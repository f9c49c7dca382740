// The player's body in the real scene: knock-back and invincibility, the end of
// invincibility, unsticking in mid-air, and death after lying still at zero health.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/render/Animator.h"
#include "engine/render/SpriteRenderer.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "game/PlayerObserver.h"
#include "tests/game/GameTestKit.h"

namespace slingcell::test {
namespace {

using engine::Vec2;

// Drives the player's cell through the loaded game scene and reads back its layer, tint, velocity
// and death flags. A test raises events through PlayerObserver's static calls, or sets velocity,
// gravity and health directly, then steps a fixed number of frames at 60 a second. SetUp loads the
// game anew for each test. Health and IsAnimatingDead are statics, so they are read from the
// classes and not from the kit.
class PlayerBody : public ::testing::Test {
protected:
    void SetUp() override { kit.LoadGame(); }
    int Layer(const char* name) { return kit.Rt().Project().LayerIndex(name); }
    engine::Color Colour() { return kit.Player().GetComponent<engine::SpriteRenderer>()->Color; }
    bool IsDeadParam() { return kit.Player().GetComponent<engine::Animator>()->GetBool("IsDead"); }
    GameKit kit;
};

// scaleX is only a sign, 1 or -1, applied to the size the scene gave the cell; velocity is the
// exact result expected.
struct KnockCase {
    float scaleX;
    Vec2 velocity;
};
class KnockBack : public PlayerBody, public ::testing::WithParamInterface<KnockCase> {};

// No frame runs between the event and the checks, so the listeners must act within the call itself
// and the velocity is still untouched by gravity.
TEST_P(KnockBack, AHitThrowsTheCellBackwardsAndUpAndMakesItInvincible) {
    const KnockCase c = GetParam();
    const Vec2 s = kit.Player().LocalScale();
    // fabs drops whatever facing the scene left, so the case's sign alone decides it.
    kit.Player().SetLocalScale({std::fabs(s.x) * c.scaleX, s.y});
    PlayerObserver::Damaged();
    EXPECT_EQ(kit.PlayerBody().Velocity(), c.velocity);
    EXPECT_EQ(kit.Player().Layer(), Layer("PlayerInvincible"));
    EXPECT_EQ(Colour(), (engine::Color{1, 1, 1, 0.56f}));
}

INSTANTIATE_TEST_SUITE_P(Facing, KnockBack,
                         ::testing::Values(KnockCase{1.0f, {-7.0f, 7.0f}}, KnockCase{-1.0f, {7.0f, 7.0f}}));

// The two checks bracket 0.25 s: 12 frames are 0.2 s, and 6 more make 0.3 s.
TEST_F(PlayerBody, InvincibilityEndsAQuarterSecondAfterTheBottomGroundsRoutineStarts) {
    PlayerObserver::Damaged();
    engine::Routine end = PlayerObserver::PlayerActivated();
    ASSERT_TRUE(end.Valid());
    engine::SceneObject& ground = kit.Object("Map_1_(Clone)/Bottom");
    // The routine is moved into the ground, which runs it from here on; PlayerActivated only built
    // it.
    ground.StartRoutine(std::move(end));
    kit.Frames(12);  // 0.2 s
    EXPECT_EQ(kit.Player().Layer(), Layer("PlayerInvincible"));
    kit.Frames(6);   // 0.3 s
    EXPECT_EQ(kit.Player().Layer(), Layer("Player"));
    EXPECT_EQ(Colour(), (engine::Color{1, 1, 1, 1}));
}

// The ground goes after 3 frames (0.05 s), and the 30 that follow are twice the quarter second, so
// a routine that outlived its ground would have restored the layer and tint by then.
TEST_F(PlayerBody, TheEndOfInvincibilityStopsWithTheGroundThatStartedIt) {
    PlayerObserver::Damaged();
    engine::SceneObject& ground = kit.Object("Map_1_(Clone)/Bottom");
    ground.StartRoutine(PlayerObserver::PlayerActivated());
    kit.Frames(3);
    ground.Destroy();
    kit.Frames(30);
    EXPECT_EQ(kit.Player().Layer(), Layer("PlayerInvincible"));
    EXPECT_FLOAT_EQ(Colour().a, 0.56f);
}

TEST_F(PlayerBody, TheRoutineLeavesAnotherLayerAlone) {
    // Put on the invincible layer without the tint (as a river does), then moved to
    // another layer before the routine ends: it restores the colour only.
    kit.Player().SetLayer(Layer("PlayerInvincible"));
    // Started directly on the player, without the event or a ground; the layer changes before any
    // frame can finish the wait. 20 frames are 0.33 s.
    kit.Player().StartRoutine(kit.Controller().ChangePlayerState());
    kit.Player().SetLayer(Layer("Default"));
    kit.Frames(20);
    EXPECT_EQ(kit.Player().Layer(), Layer("Default"));
}

// Still and off the ground counts as wedged, and one frame is enough for the push: facing 1 gives
// -2, facing -1 gives 2.
TEST_F(PlayerBody, ACellWedgedInMidAirIsPushedBackwards) {
    for (float facing : {1.0f, -1.0f}) {
        kit.Player().SetPosition({0.0f, 3.0f});
        const Vec2 s = kit.Player().LocalScale();
        kit.Player().SetLocalScale({std::fabs(s.x) * facing, s.y});
        // Without gravity the cell stays exactly still in the air, and the push keeps a vertical
        // speed of 0.
        kit.PlayerBody().SetGravityScale(0.0f);
        // Also clears the push left by the first facing.
        kit.PlayerBody().SetVelocity({0.0f, 0.0f});
        kit.Frames(1);
        EXPECT_EQ(kit.PlayerBody().Velocity(), (Vec2{-2.0f * facing, 0.0f})) << "facing " << facing;
    }
}

TEST_F(PlayerBody, AtZeroHealthAWedgedCellIsNotUnstuckAndDiesAfterHalfASecond) {
    kit.Player().SetPosition({0.0f, 3.0f});
    kit.PlayerBody().SetGravityScale(0.0f);
    kit.PlayerBody().SetVelocity({0.0f, 0.0f});
    kit.Manager().HealthBarChanged(-100.0f);
    // 29 frames are 0.483 s, short of the half second; the 3 below bring it to 0.533 s. A velocity
    // still at zero shows that the push was withheld.
    kit.Frames(29);  // 29/60 s still
    EXPECT_EQ(kit.PlayerBody().Velocity(), (Vec2{0.0f, 0.0f}));
    EXPECT_FALSE(PlayerController::IsAnimatingDead);
    EXPECT_FALSE(IsDeadParam());
    kit.Frames(3);  // past 0.5 s
    EXPECT_TRUE(PlayerController::IsAnimatingDead);
    EXPECT_TRUE(IsDeadParam());
}

TEST_F(PlayerBody, DeathWaitsForTheCellToComeToRestAndFiresOnce) {
    // A hit at health 3: knocked back to 0 health, moving; no death while it moves.
    kit.Manager().HealthBarChanged(-97.0f);
    PlayerObserver::Damaged();
    // 3 - 5 would be -2; health stops at 0.
    PlayerObserver::HealthChanged(-5.0f);
    EXPECT_FLOAT_EQ(GameManager::Health, 0.0f);
    // Counted after the hit, so that only what death starts can add to it.
    const size_t routinesBefore = kit.Rt().RoutineCount();
    int frames = 0;
    while (!PlayerController::IsAnimatingDead && frames < 600) {
        // Sampled before the step, because death is decided within the frame: the cell must
        // already have been at rest when that frame began.
        const bool moving = kit.PlayerBody().Velocity().Length() > 0.0001f;
        kit.Frames(1);
        ++frames;
        if (moving && PlayerController::IsAnimatingDead) ADD_FAILURE() << "died while still moving";
    }
    ASSERT_TRUE(PlayerController::IsAnimatingDead) << "never died";
    // Lying still for 0.5 s takes about 31 frames by itself, so a higher count proves that the
    // time spent moving was not included.
    EXPECT_GT(frames, 31) << "the knock-back and the landing come first";
    EXPECT_GT(kit.Controller().HealthZeroSec, 0.5f);
    EXPECT_EQ(kit.Rt().RoutineCount(), routinesBefore + 1) << "one game-over routine";
    // Still for the whole wait before the window: no second routine.
    for (int i = 0; i < 130; ++i) {
        kit.Frames(1);
        if (kit.Shown("Canvas/GameoverWindow")) break;
        // An upper bound, since other routines may end during the wait.
        ASSERT_LE(kit.Rt().RoutineCount(), routinesBefore + 1) << "a second death at frame " << i;
    }
    EXPECT_TRUE(kit.Shown("Canvas/GameoverWindow"));
    EXPECT_FALSE(PlayerController::IsAnimatingDead) << "cleared when the window opens";
}

// Stops the timer between 0.3 s and the fatal 0.5 s; a single frame of slow movement must then set
// it back to zero, not merely pause it.
TEST_F(PlayerBody, AnyMovementStartsTheStillTimerAgain) {
    kit.Manager().HealthBarChanged(-100.0f);
    ASSERT_TRUE(kit.Rt().RunUntil([&] { return kit.Controller().HealthZeroSec > 0.3f; }, 300));
    kit.PlayerBody().SetVelocity({0.5f, 0.0f});
    kit.Frames(1);
    EXPECT_FLOAT_EQ(kit.Controller().HealthZeroSec, 0.0f);
    EXPECT_FALSE(PlayerController::IsAnimatingDead);
}

// The layer and colour the routine restores are those the cell already has.
TEST_F(PlayerBody, TouchingNothingWhileNotInvincibleEndsNothing) {
    // Without a hit the end routine changes nothing visible.
    kit.Player().StartRoutine(kit.Controller().ChangePlayerState());
    kit.Frames(20);
    EXPECT_EQ(kit.Player().Layer(), Layer("Player"));
    EXPECT_EQ(Colour(), (engine::Color{1, 1, 1, 1}));
}

}  // namespace
}  // namespace slingcell::test
