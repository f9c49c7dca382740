// Rendering components through the headless runtime: the animator's look, particle
// pool reuse and determinism, the follow camera's smoothing, camera mapping and the
// sprite list the drawing side reads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Animator.h"
#include "engine/render/Camera.h"
#include "engine/render/FollowCamera.h"
#include "engine/render/ParticleBurst.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/SpriteRenderer.h"

using namespace engine;

namespace {

// Builds a runtime whose frames each last frameTime seconds whatever the real clock says, so a
// number of frames stands for an exact time. The component types are registered before the runtime
// is made.
std::unique_ptr<Runtime> MakeRuntime(double frameTime = 1.0 / 60.0) {
    RegisterRenderComponents();
    RuntimeOptions options;
    options.ContentDir = ENGINE_FIXTURES_DIR "/content";
    options.FixedFrameTime = frameTime;
    return std::make_unique<Runtime>(options);
}

TEST(AnimatorLook, ParametersChooseSpriteStretchAndTint) {
    auto rt = MakeRuntime();
    auto& a = rt->CreateObject("Player").AddComponentWith<Animator>([](Animator& an) {
        // Each pose is a bool parameter's name, a space and the sprite to show while it is true.
        // Earlier entries win.
        an.Poses = {"IsDead sprites/dead.svg", "IsAiming sprites/aim.svg"};
        an.SquashParam = "JumpSpeed";
        an.SquashFactor = 0.1f;
        an.SquashMax = 1.5f;
        an.TintParam = "IsWhite";
        an.TintColor = {1.0f, 1.0f, 1.0f, 0.5f};
    });
    // A parameter that was never set reads as false or 0 and is no error.
    EXPECT_FALSE(a.GetBool("Never"));
    EXPECT_EQ(a.GetFloat("Never"), 0.0f);

    struct Case { bool dead, aiming, white; float jump; const char* sprite; float stretch; float alpha; };
    // The vertical stretch is 1 + SquashFactor * |speed|, up to SquashMax: speed 2 gives 1.2, -3
    // gives 1.3, and 40 would give 5 but stops at 1.5. The horizontal scale is its inverse.
    const Case cases[] = {
        {false, false, false, 0.0f, "sprites/cell.svg", 1.0f, 1.0f},
        {false, true, false, 2.0f, "sprites/aim.svg", 1.2f, 1.0f},
        {true, true, false, -3.0f, "sprites/dead.svg", 1.3f, 1.0f},   // first true pose wins; |speed|
        {false, false, true, 40.0f, "sprites/cell.svg", 1.5f, 0.5f},  // stretch clamped
    };
    for (const Case& c : cases) {
        // All parameters are set anew for each row, since the animator keeps them from the row
        // before.
        a.SetBool("IsDead", c.dead);
        a.SetBool("IsAiming", c.aiming);
        a.SetBool("IsWhite", c.white);
        a.SetFloat("JumpSpeed", c.jump);
        Animator::Look look = a.Evaluate("sprites/cell.svg");
        EXPECT_EQ(look.Sprite, c.sprite);
        EXPECT_NEAR(look.ScaleMultiplier.y, c.stretch, 1e-5f);
        EXPECT_NEAR(look.ScaleMultiplier.x * look.ScaleMultiplier.y, 1.0f, 1e-5f) << "area kept";
        EXPECT_EQ(look.Tint.a, c.alpha);
    }
}

TEST(SpriteList, AppliesScaleMirrorAnimatorAndOrder) {
    auto rt = MakeRuntime();
    SceneObject& back = rt->CreateObject("Back");
    back.AddComponentWith<SpriteRenderer>([](SpriteRenderer& s) { s.Sprite = "sprites/bg.svg"; s.Order = -5; });
    SceneObject& player = rt->CreateObject("Player");
    player.SetLocalScale({-2.0f, 2.0f});   // facing left
    player.AddComponentWith<SpriteRenderer>([](SpriteRenderer& s) {
        s.Sprite = "sprites/cell.svg";
        s.Color = {1.0f, 0.5f, 1.0f, 1.0f};
    });
    // The pose replaces the renderer's sprite, while the renderer's colour still reaches the tint
    // checked below.
    player.AddComponentWith<Animator>([](Animator& a) { a.Poses = {"IsDead sprites/dead.svg"}; }).SetBool("IsDead", true);

    std::vector<SpriteDraw> list;
    CollectSprites(*rt, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Sprite, "sprites/bg.svg");
    const SpriteDraw& p = list[1];
    EXPECT_EQ(p.Sprite, "sprites/dead.svg");
    // The negative x scale turns into FlipX, and the size stays positive.
    EXPECT_EQ(p.Size, (Vec2{2.0f, 2.0f}));
    EXPECT_TRUE(p.FlipX);
    EXPECT_EQ(p.Tint.g, 0.5f);
}

TEST(ParticleBurstPool, ReusesSlotsAfterWarmUpAndClears) {
    auto rt = MakeRuntime();
    auto& burst = rt->CreateObject("Puff").AddComponentWith<ParticleBurst>([](ParticleBurst& b) {
        b.Count = 16;
        b.Lifetime = 0.25f;
    });
    rt->RunFrame();
    burst.Play();
    burst.Play();   // two overlapping bursts: the most alive at once
    // Taken at the peak of 2 * 16 = 32 live particles, so later pairs of bursts should fit without
    // growth.
    size_t warm = burst.PoolCapacity();
    EXPECT_EQ(burst.LiveCount(), 32);
    for (int i = 0; i < 20; ++i) {
        // 20 frames of 1/60 s are 0.33 s, longer than the lifetime of 0.25 s.
        rt->RunFrames(20);   // a third of a second: the bursts have died
        EXPECT_FALSE(burst.IsAlive());
        burst.Play();
        burst.Play();
    }
    EXPECT_EQ(burst.PoolCapacity(), warm);
    burst.Clear();
    EXPECT_EQ(burst.LiveCount(), 0);
    // A further frame shows that no particle comes back after the clear.
    rt->RunFrame();
    EXPECT_EQ(burst.LiveCount(), 0);
}

TEST(ParticleBurstPool, SameSeedSameFlight) {
    // Each call builds its own runtime and object, so the second flight cannot continue from the
    // state of the first.
    auto flight = [] {
        auto rt = MakeRuntime();
        SceneObject& o = rt->CreateObject("Puff");
        o.SetPosition({3.0f, 1.0f});
        auto& b = o.AddComponentWith<ParticleBurst>([](ParticleBurst& p) { p.Gravity = 9.8f; });
        b.Play();
        rt->RunFrames(10);
        std::vector<Vec2> out;
        for (const Particle& p : b.Particles())
            if (p.Alive) out.push_back(p.Position);
        return out;
    };
    std::vector<Vec2> first = flight();
    ASSERT_FALSE(first.empty());
    // The positions are compared exactly, without a tolerance: the same seed has to give the same
    // floats.
    EXPECT_EQ(first, flight());
}

class FollowCameraTest : public ::testing::Test {
protected:
    // The runtime owns the objects, so the raw pointers hold as long as rt does. Moving a Scene
    // moves just the unique_ptr; the runtime stays where it is and the pointers remain good.
    struct Scene {
        std::unique_ptr<Runtime> rt;
        SceneObject* camera;
        SceneObject* target;
        FollowCamera* follow;
    };
    static Scene Make(double frameTime) {
        Scene s{MakeRuntime(frameTime), nullptr, nullptr, nullptr};
        s.camera = &s.rt->CreateObject("Main Camera");
        s.camera->SetTag("MainCamera");
        s.camera->AddComponent<Camera>();
        s.target = &s.rt->CreateObject("Player");
        SceneObject& vcam = s.rt->CreateObject("CM vcam");
        s.follow = &vcam.AddComponentWith<FollowCamera>([&](FollowCamera& f) {
            f.Target = s.target->GetHandle();
            f.Damping = 0.5f;
        });
        // The target moves after this frame. Moved earlier, it would be snapped onto and leave no
        // gap to close.
        s.rt->RunFrame();   // starts: snaps onto the target at the origin
        s.target->SetPosition({10.0f, -4.0f});
        return s;
    }
};

TEST_F(FollowCameraTest, ClosesMostOfTheGapInDampingSecondsAtAnyFrameRate) {
    Scene slow = Make(1.0 / 30.0), fast = Make(1.0 / 120.0);
    // 15 frames at 1/30 s and 60 frames at 1/120 s both make 0.5 s, which is the Damping set in
    // Make.
    slow.rt->RunFrames(15);   // 0.5 s
    fast.rt->RunFrames(60);
    for (Scene* s : {&slow, &fast}) {
        Vec2 gap = s->target->Position() - s->camera->Position();
        // After one damping time 5 percent of the gap is left: about 0.54 of the initial 10.77
        // units.
        EXPECT_NEAR(gap.Length() / (Vec2(10.0f, -4.0f)).Length(), 0.05f, 1e-3f);
    }
    EXPECT_NEAR(slow.camera->Position().x, fast.camera->Position().x, 1e-3f);

    // Another 5 s are ten damping times, after which the rest of the gap is far below the
    // tolerance.
    slow.rt->RunFrames(150);
    EXPECT_NEAR(slow.camera->Position().x, 10.0f, 1e-3f);
    EXPECT_NEAR(slow.camera->Position().y, -4.0f, 1e-3f);
}

TEST_F(FollowCameraTest, SizeAppliesToTheMainCameraAndSnapJumps) {
    Scene s = Make(1.0 / 60.0);
    s.follow->SetOrthographicSize(3.5f);
    s.follow->Snap();
    // Checked before the next frame runs: Snap moves the camera at once.
    EXPECT_EQ(s.camera->Position(), (Vec2{10.0f, -4.0f}));
    s.rt->RunFrame();
    const Camera& camera = *Camera::Main(*s.rt);
    EXPECT_EQ(camera.OrthographicSize, 3.5f);
    // A point 3.5 units above the view centre is the top edge of the screen.
    Vec2 top = camera.WorldToScreen({10.0f, -0.5f});
    // The expected values are for a 1920 by 1080 screen with y pointing up, so the middle of the
    // top edge is (960, 1080).
    EXPECT_NEAR(top.x, 960.0f, 1e-3f);
    EXPECT_NEAR(top.y, 1080.0f, 1e-3f);
    Vec2 back = camera.ScreenToWorld({0.0f, 0.0f});
    // Screen (0, 0) is the bottom left corner. Half the height is 3.5 and half the width 3.5 * 16
    // / 9 = 6.22, so the corner lies at x = 10 - 6.22 = 3.78 and y = -4 - 3.5 = -7.5.
    EXPECT_NEAR(back.x, 10.0f - 3.5f * 16.0f / 9.0f, 1e-4f);
    EXPECT_NEAR(back.y, -7.5f, 1e-4f);
}

}  // namespace
