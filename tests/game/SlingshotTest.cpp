// The slingshot through the real game scene: press, drag and release with the mouse
// (the engine's first touch), real physics, the real bars and dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <SDL.h>

#include "engine/core/SceneObject.h"
#include "engine/desktop/DesktopInput.h"
#include "engine/physics/Body.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Animator.h"
#include "engine/render/ParticleBurst.h"
#include "engine/render/SpriteRenderer.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "tests/game/GameTestKit.h"
#include "world/MapManager.h"

namespace slingcell::test {
namespace {

using engine::Vec2;

constexpr const char* LOSS_BAR = "Canvas/HealthHolder/HealthBar/LossHealthBar";
constexpr const char* LAUNCH_DOT = "TrajectoryPt(Clone)";
constexpr const char* CANT_DOT = "CantJumpTrajectoryPt(Clone)";
const Vec2 START{960.0f, 540.0f};

// Cost of a launch at this speed, written out: 0.25 + |v| x 0.2647.
float CostOf(float speed) { return 0.25f + speed * 0.2647f; }

class Slingshot : public ::testing::Test {
protected:
    void SetUp() override { kit.LoadGame(); }
    GameKit kit;
};

struct DeadZoneCase {
    float drag;
    bool launches;
};

class DeadZone : public Slingshot, public ::testing::WithParamInterface<DeadZoneCase> {};

TEST_P(DeadZone, DragOfSixtyPixelsOrLessNeitherPreviewsNorLaunches) {
    const DeadZoneCase c = GetParam();
    kit.Press(START);
    kit.MoveTo({START.x - c.drag, START.y});
    kit.Hold(2);
    EXPECT_EQ(kit.ShownDots(LAUNCH_DOT), c.launches ? 5 : 0);
    const float speed = c.drag * 0.03f;
    EXPECT_NEAR(kit.SizeOf(LOSS_BAR).x, c.launches ? CostOf(speed) * 7.25f : 0.0f, 1e-3f);

    kit.Release();
    EXPECT_FALSE(kit.Controller().IsTouchDown());
    EXPECT_EQ(kit.ShownDots(LAUNCH_DOT), 0) << "the preview hides on release";
    if (c.launches) {
        // Dragged left, so launched right.
        EXPECT_NEAR(kit.PlayerBody().Velocity().x, speed, 1e-4f);
        EXPECT_NEAR(GameManager::Health, 100.0f - CostOf(speed), 1e-4f);
    } else {
        EXPECT_FLOAT_EQ(kit.PlayerBody().Velocity().Length(), 0.0f);
        EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, DeadZone,
                         ::testing::Values(DeadZoneCase{60.0f, false}, DeadZoneCase{61.0f, true},
                                           DeadZoneCase{20.0f, false}));

TEST_F(Slingshot, TwoHundredPixelsStraightDownLaunchesStraightUpAtSevenAndAHalf) {
    kit.Press(START);
    kit.MoveTo({START.x, START.y - 200.0f});
    kit.Release();
    // 200 x 0.03 = 6 upwards, boosted by 1.25 = 7.5; cost 0.25 + 7.5 x 0.2647 = 2.23525.
    EXPECT_NEAR(kit.PlayerBody().Velocity().x, 0.0f, 1e-6f);
    EXPECT_NEAR(kit.PlayerBody().Velocity().y, 7.5f, 1e-5f);
    EXPECT_NEAR(GameManager::Health, 100.0f - 2.23525f, 1e-4f);
    EXPECT_EQ(kit.Effects(), std::vector<std::string>{"jump_06"});
    EXPECT_TRUE(kit.Player().GetComponent<engine::ParticleBurst>()->IsAlive()) << "the launch puffs";
    // The health bar and the player's size follow the new health.
    EXPECT_NEAR(kit.SizeOf("Canvas/HealthHolder/HealthBar").x, GameManager::Health * 7.25f, 1e-3f);
    EXPECT_NEAR(std::fabs(kit.Player().LocalScale().y), (GameManager::Health * 0.0015f + 0.85f) * 0.55f, 1e-5f);
}

TEST_F(Slingshot, LengthIsClampedToFourteenAndAHalfBeforeTheVerticalBoost) {
    // A 1000-pixel drag (-600, -800): 0.03 per pixel gives (18, 24); clamped to length
    // 14.5 that is (8.7, 11.6); the boost makes (8.7, 14.5). Boosting first would give
    // (18, 30) clamped, about (7.46, 12.43).
    kit.Fling({1300.0f, 900.0f}, {700.0f, 100.0f});
    EXPECT_NEAR(kit.PlayerBody().Velocity().x, 8.7f, 1e-4f);
    EXPECT_NEAR(kit.PlayerBody().Velocity().y, 14.5f, 1e-4f);
    EXPECT_NEAR(GameManager::Health, 100.0f - CostOf(std::hypot(8.7f, 14.5f)), 1e-4f);
}

TEST_F(Slingshot, FullStrengthIsReachedAtAboutFourHundredEightyThreePixels) {
    // 14.5 / 0.03 = 483.3 pixels: 490 and 1000 pixels launch alike.
    kit.Fling({1400.0f, 540.0f}, {910.0f, 540.0f});
    const float at490 = kit.PlayerBody().Velocity().x;
    EXPECT_NEAR(at490, 14.5f, 1e-4f);
}

TEST_F(Slingshot, ReleaseInTheAirLaunchesNothingCostsNothingAndClearsThePress) {
    kit.Fling(START, {START.x, START.y - 300.0f});
    kit.Frames(10);
    ASSERT_FALSE(kit.Controller().IsGrounded());
    const float health = GameManager::Health;
    const float vy = kit.PlayerBody().Velocity().y;

    kit.Press(START);
    kit.MoveTo({START.x + 200.0f, START.y});
    EXPECT_EQ(kit.ShownDots(CANT_DOT), 5) << "in the air the preview shows the can't-launch dots";
    EXPECT_EQ(kit.ShownDots(LAUNCH_DOT), 0);
    kit.Release();
    EXPECT_FLOAT_EQ(GameManager::Health, health);
    EXPECT_NEAR(kit.PlayerBody().Velocity().x, 0.0f, 1e-4f);
    EXPECT_LT(kit.PlayerBody().Velocity().y, vy) << "gravity only";
    EXPECT_FALSE(kit.Controller().IsTouchDown());
    EXPECT_EQ(kit.ShownDots(CANT_DOT), 0);
}

TEST_F(Slingshot, OnTheInvincibleLayerAReleaseLaunchesNothing) {
    kit.Controller().ChangeInvincibleState();
    kit.Press(START);
    kit.MoveTo({START.x, START.y - 200.0f});
    EXPECT_EQ(kit.ShownDots(CANT_DOT), 5);
    EXPECT_EQ(kit.ShownDots(LAUNCH_DOT), 0);
    kit.Release();
    EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
    EXPECT_LT(kit.PlayerBody().Velocity().Length(), 1e-3f);
    EXPECT_FALSE(kit.Controller().IsTouchDown());
    EXPECT_TRUE(kit.Effects().empty());
}

TEST_F(Slingshot, PreviewDotsFollowTheFlightStepByStep) {
    kit.Press(START);
    kit.MoveTo({START.x + 100.0f, START.y - 300.0f});
    // v = (-100, 300) x 0.03, y x 1.25 = (-3, 11.25). Each dot is h = 0.02 x 15 / 8 s
    // further, with gravity g x h^2 and drag (1 - h x 0.1) applied each time.
    const double h = 0.02 * 15.0 / 8.0;
    const double k = 1.0 - h * 0.1;
    const double gy = -9.81 * h * h;
    const Vec2 p0 = kit.Player().Position();
    double sx = -3.0 * h, sy = 11.25 * h, px = p0.x, py = p0.y;
    std::vector<Vec2> expected;
    for (int i = 0; i < 5; ++i) {
        sx = sx * k;
        sy = (sy + gy) * k;
        px += sx;
        py += sy;
        expected.push_back({static_cast<float>(px), static_cast<float>(py)});
    }
    std::vector<Vec2> dots;
    for (engine::SceneObject* root : kit.Rt().SceneRoots())
        if (root->Name() == LAUNCH_DOT && root->ActiveInHierarchy()) dots.push_back(root->Position());
    ASSERT_EQ(dots.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(dots[i].x, expected[i].x, 1e-4f) << "dot " << i;
        EXPECT_NEAR(dots[i].y, expected[i].y, 1e-4f) << "dot " << i;
    }
}

TEST_F(Slingshot, ATouchEndingOverTheInterfaceOnlyHidesThePreview) {
    kit.Press(START);
    kit.MoveTo({START.x - 200.0f, START.y});
    kit.Hold(20);  // past the 0.25 s hold: aiming
    ASSERT_EQ(kit.ShownDots(LAUNCH_DOT), 5);
    const float held = kit.Controller().TouchDownTime();

    // Over the pause button (top right corner) and let go there.
    const Vec2 pauseButton{1920.0f - 85.0f, 1080.0f - 75.0f};
    kit.MoveTo(pauseButton);
    kit.Release();
    EXPECT_EQ(kit.ShownDots(LAUNCH_DOT), 0);
    EXPECT_FLOAT_EQ(kit.SizeOf(LOSS_BAR).x, 0.0f);
    EXPECT_TRUE(kit.Controller().IsTouchDown()) << "the press stays set";
    EXPECT_TRUE(kit.Shown("Canvas/TouchPoint")) << "the marker stays shown";
    EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
    EXPECT_FALSE(kit.Shown("Canvas/PauseWindow")) << "a press that began elsewhere is no click";
    EXPECT_FALSE(kit.InfoLog.empty());
    EXPECT_EQ(kit.InfoLog.back(), "True") << "each interface test is traced";

    // The next press on the play field takes its own start; its hold time goes on.
    const Vec2 second{600.0f, 400.0f};
    kit.Press(second);
    EXPECT_EQ(kit.Controller().BeganPos, second);
    EXPECT_GE(kit.Controller().TouchDownTime(), held);
    kit.MoveTo({second.x, second.y - 200.0f});
    kit.Release();
    EXPECT_NEAR(kit.PlayerBody().Velocity().y, 7.5f, 1e-5f);
}

TEST_F(Slingshot, AtTimeScaleZeroTouchesAreIgnoredAndTheHoldTimerStops) {
    kit.Press(START);
    kit.Hold(5);
    const float held = kit.Controller().TouchDownTime();
    ASSERT_GT(held, 0.0f);
    GameManager::ChangeTimeScale(0);
    kit.MoveTo({START.x, START.y - 200.0f});
    kit.Hold(30);
    EXPECT_FLOAT_EQ(kit.Controller().TouchDownTime(), held);
    EXPECT_EQ(kit.ShownDots(LAUNCH_DOT), 0) << "no preview while frozen";
    kit.Release();
    EXPECT_TRUE(kit.Controller().IsTouchDown()) << "the release went unseen";
    EXPECT_FLOAT_EQ(GameManager::Health, 100.0f);
    GameManager::ChangeTimeScale(1);
    kit.Frames(2);
    EXPECT_LT(kit.PlayerBody().Velocity().Length(), 1e-3f);
}

TEST_F(Slingshot, OnlyTheFirstTouchIsRead) {
    auto frame = [&](engine::TouchPhase first, Vec2 firstPos, engine::TouchPhase second, Vec2 secondPos) {
        auto& in = kit.Rt().NextInput();
        in.Touches.push_back({0, firstPos, {}, first});
        in.Touches.push_back({1, secondPos, {}, second});
        kit.Rt().RunFrame();
    };
    frame(engine::TouchPhase::Began, START, engine::TouchPhase::Began, {300, 300});
    frame(engine::TouchPhase::Stationary, START, engine::TouchPhase::Moved, {300, 800});
    frame(engine::TouchPhase::Stationary, START, engine::TouchPhase::Ended, {300, 800});
    EXPECT_LT(kit.PlayerBody().Velocity().Length(), 1e-3f) << "the second finger launches nothing";
    EXPECT_TRUE(kit.Controller().IsTouchDown());
    frame(engine::TouchPhase::Ended, {START.x, START.y - 200.0f}, engine::TouchPhase::Ended, {300, 800});
    EXPECT_NEAR(kit.PlayerBody().Velocity().y, 7.5f, 1e-5f);
}

// A press that a window interrupted never launches, whatever the window's own click
// does: the three ways a player gets there, each ending on a release that in the old
// order of things found no interface under it and launched from the old start point.
class InterruptedPress : public Slingshot {
protected:
    const Vec2 FAR{300.0f, 300.0f};
    // Pressed far from the middle of the screen, where the windows' buttons are, so
    // that a release there would be a long drag.
    void Aim() {
        kit.Press(FAR);
        kit.MoveTo({FAR.x + 200.0f, FAR.y - 100.0f});
        kit.Hold(20);
        ASSERT_EQ(kit.ShownDots(LAUNCH_DOT), 5) << "aiming";
    }
    void ExpectNoLaunch(const char* path) {
        kit.Frames(3);
        EXPECT_FLOAT_EQ(GameManager::Health, 100.0f) << path;
        EXPECT_LT(kit.PlayerBody().Velocity().Length(), 1e-3f) << path;
        EXPECT_EQ(std::count(kit.Effects().begin(), kit.Effects().end(), "jump_06"), 0) << path;
        EXPECT_EQ(kit.ShownDots(LAUNCH_DOT), 0) << path;
    }
};

TEST_F(InterruptedPress, PausedWhileAimingReleasedWhilePausedThenResumedByItsButton) {
    Aim();
    kit.HoldKey(engine::Key::Escape);
    ASSERT_TRUE(kit.Shown("Canvas/PauseWindow"));
    kit.Release();
    // The resume button sits on the play field once its window has gone.
    kit.Tap("Canvas/PauseWindow/Buttons/ResumeButton");
    ASSERT_FALSE(kit.Shown("Canvas/PauseWindow"));
    ASSERT_EQ(kit.Rt().GetTime().TimeScale, 1.0f);
    ExpectNoLaunch("(a) pause while aiming");
    EXPECT_FALSE(kit.Shown("Canvas/TouchPoint")) << "the lifted press leaves no marker behind";
    EXPECT_FALSE(kit.Controller().IsTouchDown());
}

TEST_F(InterruptedPress, ReleasedOverThePauseButtonThenPausedAndResumed) {
    Aim();
    kit.MoveTo(kit.CentreOf("Canvas/PauseButton"));
    kit.Release();
    kit.Tap("Canvas/PauseButton");
    ASSERT_TRUE(kit.Shown("Canvas/PauseWindow"));
    kit.Tap("Canvas/PauseWindow/Buttons/ResumeButton");
    ASSERT_FALSE(kit.Shown("Canvas/PauseWindow"));
    ExpectNoLaunch("(b) released over the pause button");
}

TEST_F(InterruptedPress, HeldIntoAStoryDialogAndReleasedThereThenTappedAway) {
    Aim();
    // A map's arrival story opens while the mouse is still held.
    MapManager::DialogList = {"셀: 여기는 어디지?"};
    MapManager::StoryShowed();
    kit.Hold(3);
    ASSERT_TRUE(kit.Shown("Canvas/StoryWindow"));
    kit.Release();
    for (int i = 0; i < 10 && kit.Shown("Canvas/StoryWindow"); ++i) kit.Tap("Canvas/StoryWindow");
    ASSERT_FALSE(kit.Shown("Canvas/StoryWindow"));
    ExpectNoLaunch("(c) held into a dialog");
}

TEST_F(InterruptedPress, APressHeldThroughAPauseAndItsResumeCannotLaunchButTheNextOneCan) {
    Aim();
    kit.HoldKey(engine::Key::Escape);
    kit.Hold(2);
    kit.HoldKey(engine::Key::Escape);  // the pause window's resume button takes it
    ASSERT_FALSE(kit.Shown("Canvas/PauseWindow"));
    kit.MoveTo({FAR.x + 250.0f, FAR.y - 100.0f});
    EXPECT_EQ(kit.ShownDots(LAUNCH_DOT), 0) << "no preview promises a launch";
    kit.Release();
    ExpectNoLaunch("held through a pause");

    kit.Fling(START, {START.x, START.y - 200.0f});
    EXPECT_NEAR(kit.PlayerBody().Velocity().y, 7.5f, 1e-5f) << "a fresh press launches";
}

TEST_F(InterruptedPress, APressThatBeganOnAButtonAndEndsOnThePlayFieldDoesNotLaunch) {
    Aim();
    kit.MoveTo(kit.CentreOf("Canvas/PauseButton"));
    kit.Release();
    ASSERT_TRUE(kit.Controller().IsTouchDown()) << "the press stays set, as before";
    // A new press on the pause button, dragged out onto the play field.
    kit.Press(kit.CentreOf("Canvas/PauseButton"));
    kit.MoveTo(START);
    kit.MoveTo({START.x - 300.0f, START.y});
    kit.Release();
    EXPECT_FALSE(kit.Shown("Canvas/PauseWindow")) << "not a click: it ended elsewhere";
    ExpectNoLaunch("began on a button");
}

// The desktop's own input layer between SDL's events and the game: a flick made
// entirely inside one frame (press, a 200-pixel move, release) launches from where
// the press was, as the same flick spread over frames would.
TEST_F(Slingshot, AFlickInsideOneFrameLaunchesFromWhereThePressWas) {
    engine::desktop::DesktopInput desktop;
    desktop.SetWindowSize(1920, 1080);
    auto button = [&](bool down, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        desktop.HandleEvent(e);
    };
    auto motion = [&](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        desktop.HandleEvent(e);
    };
    // Window y grows downwards: a press at canvas y 540 dragged down to canvas y 340.
    button(true, 960, 540);
    motion(960, 640);
    motion(960, 740);
    button(false, 960, 740);
    kit.Rt().RunFrame(desktop.BuildFrame(1.0 / 60.0));   // the press, where it was made
    EXPECT_EQ(kit.Controller().BeganPos, (Vec2{960.0f, 540.0f}));
    kit.Rt().RunFrame(desktop.BuildFrame(1.0 / 60.0));   // the release, where it was made
    EXPECT_NEAR(kit.PlayerBody().Velocity().y, 7.5f, 1e-5f) << "launched straight up";
    EXPECT_NEAR(kit.PlayerBody().Velocity().x, 0.0f, 1e-4f);
    EXPECT_NEAR(GameManager::Health, 100.0f - 2.23525f, 1e-4f) << "the cost of a 200-pixel drag";
}

struct FacingCase {
    float dragX;      // pixels from the start point
    float scaleSign;  // the player's x scale before
    bool flipX;       // the mirror flag while aiming
};

class AimFacing : public Slingshot, public ::testing::WithParamInterface<FacingCase> {};

TEST_P(AimFacing, WhileAimingTheCellFacesTheLaunch) {
    const FacingCase c = GetParam();
    const Vec2 s = kit.Player().LocalScale();
    kit.Player().SetLocalScale({std::fabs(s.x) * c.scaleSign, s.y});
    kit.Press(START);
    kit.MoveTo({START.x + c.dragX, START.y - 100.0f});
    kit.Hold(20);
    ASSERT_TRUE(kit.Controller().IsAiming());
    EXPECT_TRUE(kit.Player().GetComponent<engine::Animator>()->GetBool("IsAiming"));
    EXPECT_EQ(kit.Player().GetComponent<engine::SpriteRenderer>()->FlipX, c.flipX);
}

// The cell is drawn facing right; a negative x scale mirrors it. Dragging left of the
// start launches right, so the cell must face right on screen: no flip on a positive
// scale, a flip on a negative one.
INSTANTIATE_TEST_SUITE_P(Drags, AimFacing,
                         ::testing::Values(FacingCase{-150.0f, 1.0f, false}, FacingCase{-150.0f, -1.0f, true},
                                           FacingCase{150.0f, 1.0f, true}, FacingCase{150.0f, -1.0f, false}));

TEST_F(Slingshot, MovementTurnsTheCellAndSetsTheAnimationParameters) {
    kit.Fling(START, {START.x + 200.0f, START.y - 100.0f});  // launched left and up
    kit.Frames(15);
    EXPECT_LT(kit.Player().LocalScale().x, 0.0f) << "moving left faces left";
    auto* animator = kit.Player().GetComponent<engine::Animator>();
    const Vec2 v = kit.PlayerBody().Velocity();
    EXPECT_FLOAT_EQ(animator->GetFloat("Speed"), std::fabs(v.x));
    EXPECT_FLOAT_EQ(animator->GetFloat("JumpSpeed"), v.y);
    EXPECT_FALSE(animator->GetBool("Grounded"));
    ASSERT_TRUE(kit.SettlePlayer());
    kit.Fling(START, {START.x - 200.0f, START.y - 100.0f});
    kit.Frames(1);
    EXPECT_GT(kit.Player().LocalScale().x, 0.0f) << "moving right faces right";
}

TEST_F(Slingshot, AtZeroHealthTheMarkerAndDotsAreHiddenEveryFrame) {
    kit.Press(START);
    kit.MoveTo({START.x, START.y - 200.0f});
    ASSERT_EQ(kit.ShownDots(LAUNCH_DOT), 5);
    kit.Manager().HealthBarChanged(-1000.0f);
    kit.Hold(1);
    EXPECT_EQ(kit.ShownDots(LAUNCH_DOT), 0);
    EXPECT_FALSE(kit.Shown("Canvas/TouchPoint"));
    EXPECT_FALSE(kit.Controller().IsTouchDown());
    kit.Release();
    EXPECT_LE(kit.PlayerBody().Velocity().y, 0.0f) << "no launch";
}

TEST_F(Slingshot, AHoldOfAQuarterSecondAimsAtSixtyFramesASecond) {
    // Fifteen frames of 1/60 s add up to exactly 0.25 in floats; the hold must still
    // pass the threshold and turn the aiming pose on.
    kit.Press(START);  // the press frame counts too
    kit.Hold(14);
    EXPECT_FLOAT_EQ(kit.Controller().TouchDownTime(), 0.25f);
    EXPECT_FALSE(kit.Controller().IsAiming()) << "not yet past a quarter second";
    kit.Hold(1);
    EXPECT_GT(kit.Controller().TouchDownTime(), 0.25f);
    EXPECT_TRUE(kit.Controller().IsAiming());
}

}  // namespace
}  // namespace slingcell::test
