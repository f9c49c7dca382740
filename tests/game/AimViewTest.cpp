// The view while aiming, through the real game scene: press, drag and release with the
// mouse, real physics, the real follow camera and main camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/render/Camera.h"
#include "engine/render/FollowCamera.h"
#include "game/AimView.h"
#include "game/PlayerController.h"
#include "tests/game/GameTestKit.h"

namespace slingcell::test {
namespace {

using engine::Vec2;

const Vec2 START{960.0f, 540.0f};
constexpr float BASE_SIZE = 4.5f;

class AimViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit.LoadGame();
        view = kit.Object("CM vcam").GetComponent<AimView>();
        follow = kit.Object("CM vcam").GetComponent<engine::FollowCamera>();
        camera = kit.Object("Main Camera").GetComponent<engine::Camera>();
        ASSERT_TRUE(view && follow && camera);
    }
    // Whether p is inside what the main camera shows (16:9, OrthographicSize half high).
    [[nodiscard]] bool InView(Vec2 p) const {
        const Vec2 c = camera->Object().Position();
        const float h = camera->OrthographicSize, w = h * AimView::ASPECT;
        return std::fabs(p.x - c.x) <= w && std::fabs(p.y - c.y) <= h;
    }
    // The largest change of the view's size and centre in one frame over these frames,
    // with the mouse held (or not) where it is.
    struct Motion {
        float size = 0, centre = 0;
    };
    Motion Watch(int frames, bool held) {
        Motion m;
        float size = camera->OrthographicSize;
        Vec2 centre = camera->Object().Position();
        for (int i = 0; i < frames; ++i) {
            if (held) kit.Hold(); else kit.Frames(1);
            m.size = std::max(m.size, std::fabs(camera->OrthographicSize - size));
            m.centre = std::max(m.centre, Vec2::Distance(camera->Object().Position(), centre));
            size = camera->OrthographicSize;
            centre = camera->Object().Position();
        }
        return m;
    }

    GameKit kit;
    AimView* view = nullptr;
    engine::FollowCamera* follow = nullptr;
    engine::Camera* camera = nullptr;
};

TEST_F(AimViewTest, AimingAFullLaunchWidensTheViewSmoothlyUntilItsLandingIsOnScreen) {
    // Dragged left and down at full strength: the launch goes right and up, far out of
    // the resting view.
    const Vec2 drag{START.x - 450.0f, START.y - 250.0f};
    kit.Press(START);
    kit.MoveTo(drag);
    const AimView::Path path = view->FullLaunchPath(kit.Controller().CalculateVelocity(START, drag));
    const Vec2 player = kit.Player().Position();
    ASSERT_GT(path.Landing.x - player.x, 12.0f) << "the fixture should let a full launch fly far";
    EXPECT_FALSE(InView(path.Landing)) << "the resting view already showed it";

    const Motion m = Watch(120, /*held=*/true);
    EXPECT_GT(camera->OrthographicSize, BASE_SIZE + 1.0f);
    EXPECT_LE(camera->OrthographicSize, view->MaxSize + 1e-3f);
    EXPECT_TRUE(InView(path.Landing)) << "landing (" << path.Landing.x << ", " << path.Landing.y << ") off screen";
    EXPECT_TRUE(InView(path.Top)) << "the top of the arc is off screen";
    EXPECT_TRUE(InView(player));
    // Smooth: no frame moves the view by more than a small part of the way.
    EXPECT_LT(m.size, 0.2f);
    EXPECT_LT(m.centre, 0.5f);
}

TEST_F(AimViewTest, AfterTheLaunchTheFrameHoldsUntilTheCellRestsThenEasesBack) {
    const Vec2 drag{START.x - 450.0f, START.y - 250.0f};
    kit.Press(START);
    kit.MoveTo(drag);
    const AimView::Path path = view->FullLaunchPath(kit.Controller().CalculateVelocity(START, drag));
    kit.Hold(60);
    kit.Release();
    ASSERT_GT(kit.PlayerBody().Velocity().Length(), 10.0f) << "no launch";
    // The flight stays framed, and touches down where the look said it would.
    bool framedInFlight = true;
    Vec2 touchdown{};
    int frames = 0;
    ASSERT_TRUE(kit.Rt().RunUntil([&] {
        framedInFlight = framedInFlight && InView(kit.Player().Position());
        if (++frames > 10 && touchdown == Vec2{} && kit.Controller().IsGrounded()) touchdown = kit.Player().Position();
        return kit.Controller().IsGrounded() && kit.PlayerBody().Velocity().Length() < 0.05f;
    }, 600));
    EXPECT_TRUE(framedInFlight) << "the cell left the view in flight";
    EXPECT_LT(Vec2::Distance(touchdown, path.Landing), 0.75f)
        << "touched down at (" << touchdown.x << ", " << touchdown.y << "), looked for (" << path.Landing.x << ", "
        << path.Landing.y << ")";
    EXPECT_GT(camera->OrthographicSize, BASE_SIZE + 0.5f) << "let go before the cell rested";

    const Motion back = Watch(150, /*held=*/false);
    EXPECT_NEAR(camera->OrthographicSize, BASE_SIZE, 0.02f);
    EXPECT_NEAR(follow->Offset.x, 0.0f, 0.02f);
    EXPECT_NEAR(follow->Offset.y, 1.2f, 0.02f);
    EXPECT_LT(back.size, 0.2f);
    EXPECT_LT(back.centre, 0.5f);
}

TEST_F(AimViewTest, APressWithinTheDeadZoneOrLetGoWithoutALaunchLeavesTheViewAsItWas) {
    kit.Press(START);
    kit.MoveTo({START.x - 50.0f, START.y});
    kit.Hold(60);
    EXPECT_FALSE(view->IsFraming());
    EXPECT_NEAR(camera->OrthographicSize, BASE_SIZE, 1e-4f);
    kit.Release();

    // Aimed, then let go in the air (no launch is possible there): the view eases back.
    kit.Press(START);
    kit.MoveTo({START.x - 450.0f, START.y - 250.0f});
    kit.Hold(40);
    EXPECT_TRUE(view->IsFraming());
    kit.Player().SetPosition(kit.Player().Position() + Vec2{0.0f, 3.0f});
    kit.Frames(1);
    kit.Release();
    kit.Frames(4);   // the frames in which a launch would show
    EXPECT_FALSE(view->IsFraming());
    kit.Frames(150);
    EXPECT_NEAR(camera->OrthographicSize, BASE_SIZE, 0.02f);
}

TEST_F(AimViewTest, AStraightUpLaunchFramesItsTopAndLandsWhereItLeft) {
    kit.Press(START);
    kit.MoveTo({START.x, START.y - 480.0f});
    const AimView::Path path = view->FullLaunchPath(kit.Controller().CalculateVelocity(START, {START.x, START.y - 480.0f}));
    EXPECT_NEAR(path.Landing.x, kit.Player().Position().x, 0.05f);
    EXPECT_GT(path.Top.y - kit.Player().Position().y, 8.0f);
    kit.Hold(120);
    EXPECT_TRUE(InView(path.Top));
}

}  // namespace
}  // namespace slingcell::test
