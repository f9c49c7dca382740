// Physics through the runtime: bodies and transforms in step, triggers, contact
// reports, circle casts, scaled colliders, time scale.
#include <gtest/gtest.h>

#include <cmath>

#include "TestRuntime.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"

using namespace engine;

namespace {

// Counts the callbacks its object receives and keeps the identity of the latest other party. The
// tests put one on each side of a contact to check that both are told.
struct Counter final : Component {
    int triggers = 0, begins = 0, stays = 0, steps = 0;
    std::string lastOtherTag;
    int lastOtherLayer = -1;
    void OnTriggerEnter(Collider& other) override {
        ++triggers;
        lastOtherTag = other.Object().Tag();
        lastOtherLayer = other.Object().Layer();
    }
    void OnCollisionBegin(Collision& c) override {
        ++begins;
        // Only the tag is kept here; lastOtherLayer is written by triggers alone and stays -1
        // after a plain collision.
        lastOtherTag = c.OtherObject->Tag();
    }
    void OnCollisionStay(Collision&) override { ++stays; }
};

class PhysicsTest : public ::testing::Test {
protected:
    // A frame of 0.02 s equals one physics step, so in tests that use this runtime at normal time
    // scale a frame count is also a step count.
    std::unique_ptr<Runtime> runtime = enginetest::MakeRuntime(0.02);
    PhysicsWorld& physics() { return PhysicsWorld::Of(*runtime); }
    int Layer(const char* name) { return runtime->Project().LayerIndex(name); }

    // The position is the centre of the box: at {0, -1} with size {20, 2} it spans y from -2 to 0,
    // so its top is at y = 0. Without a body, only the collider is added.
    SceneObject& Ground(Vec2 at, Vec2 size, bool withBody = true) {
        SceneObject& g = runtime->CreateObject("Ground");
        g.SetLayer(Layer("Cliff"));
        g.SetPosition(at);
        if (withBody) g.AddComponentWith<Body>([](Body& b) { b.Type = BodyType::Static; });
        g.AddComponentWith<BoxCollider>([&](BoxCollider& c) { c.Size = size; });
        return g;
    }
    // With the default radius, a ball lying on a surface at y = 0 has its centre at y = 0.5, the
    // resting height several tests expect.
    SceneObject& Ball(Vec2 at, float radius = 0.5f) {
        SceneObject& b = runtime->CreateObject("Ball");
        b.SetTag("Player");
        b.SetLayer(Layer("Player"));
        b.SetPosition(at);
        b.AddComponent<Body>();
        b.AddComponentWith<CircleCollider>([&](CircleCollider& c) { c.Radius = radius; });
        return b;
    }
};

TEST_F(PhysicsTest, AFallingBodyMovesItsObjectAndFollowsTheClosedForm) {
    SceneObject& ball = Ball({0, 10});
    runtime->RunFrames(5);
    // Semi-implicit Euler: v_n = n g h, y_n = y0 + g h^2 n(n+1)/2.
    double h = 0.02, g = -9.81;
    // For five steps this is 10 - 9.81 * 0.0004 * 15 = 9.94114. Each step moves by the velocity it
    // has just updated, hence the sum 1 + 2 + 3 + 4 + 5.
    double expected = 10 + g * h * h * 5 * 6 / 2;
    EXPECT_NEAR(ball.Position().y, expected, 1e-4);
    EXPECT_NEAR(ball.GetComponent<Body>()->Velocity().y, 5 * g * h, 1e-4);
}

TEST_F(PhysicsTest, MovingTheObjectTeleportsTheBodyAndKeepsItsVelocity) {
    SceneObject& ball = Ball({0, 10});
    Body& body = *ball.GetComponent<Body>();
    body.SetVelocity({3, 0});
    runtime->RunFrames(2);
    Vec2 v = body.Velocity();
    // Moved between frames, so the next step must start from the new place: one step at 3 units
    // per second gives -30.5 + 0.06 = -30.44.
    ball.SetPosition({-30.5f, ball.Position().y});
    runtime->RunFrame();
    EXPECT_NEAR(ball.Position().x, -30.5f + 3 * 0.02f, 1e-4);
    EXPECT_NEAR(body.Velocity().x, v.x, 1e-6);
}

TEST_F(PhysicsTest, NoPhysicsStepRunsAtTimeScaleZero) {
    SceneObject& ball = Ball({0, 10});
    runtime->GetTime().TimeScale = 0.0f;
    // Compared with the count after 30 frames: frames go on running, but at time scale 0 they give
    // physics no time to step through.
    int64_t steps = runtime->GetTime().PhysicsStepCount;
    runtime->RunFrames(30);
    EXPECT_EQ(runtime->GetTime().PhysicsStepCount, steps);
    EXPECT_FLOAT_EQ(ball.Position().y, 10.0f);
}

TEST_F(PhysicsTest, FrameTimesThatSumToWholeStepsRunThatManySteps) {
    // Needs its own runtime, since the fixture's frames already match the step. Sixty frames of
    // 1/60 s make 1 s, or 50 steps of 0.02 s; a rounding error in the sum must not lose the last
    // one.
    auto rt = enginetest::MakeRuntime(1.0 / 60.0);
    rt->RunFrames(60);
    EXPECT_EQ(rt->GetTime().PhysicsStepCount, 50);
}

TEST_F(PhysicsTest, OneTriggerEnterPerEnteringColliderOnBothSides) {
    SceneObject& zone = runtime->CreateObject("Zone");
    zone.SetPosition({0, 0});
    // The zone covers y from -2 to 2 and has no body, so the ball's body alone has to be enough to
    // raise the trigger on both objects.
    zone.AddComponentWith<BoxCollider>([](BoxCollider& c) {
        c.Size = {4, 4};
        c.IsTrigger = true;
    });
    Counter& zoneCounter = zone.AddComponent<Counter>();
    SceneObject& ball = Ball({0, 6});
    Counter& ballCounter = ball.AddComponent<Counter>();
    runtime->RunFrames(100);  // falls through the whole zone
    EXPECT_EQ(zoneCounter.triggers, 1);
    EXPECT_EQ(ballCounter.triggers, 1);
    EXPECT_EQ(zoneCounter.lastOtherTag, "Player");
    EXPECT_EQ(zoneCounter.lastOtherLayer, Layer("Player"));
    EXPECT_EQ(zoneCounter.begins + zoneCounter.stays, 0) << "a trigger blocks nothing and reports no collision";
    // Below the zone's lower edge, so the ball really went through and the single enter was not
    // just an unfinished pass.
    EXPECT_LT(ball.Position().y, -2.0f);
}

TEST_F(PhysicsTest, CollisionStayIsReportedEveryStepWhileTouching) {
    SceneObject& ground = Ground({0, -1}, {20, 2});
    Counter& groundCounter = ground.AddComponent<Counter>();
    // Starts 0.1 above its resting height, a fall of about seven steps, so the landing lies within
    // the ten frames below.
    SceneObject& ball = Ball({0, 0.6f});
    Counter& ballCounter = ball.AddComponent<Counter>();
    runtime->RunFrames(10);
    ASSERT_EQ(groundCounter.begins, 1);
    EXPECT_EQ(ballCounter.begins, 1);
    // Ground never sets a tag, so this is the tag a new object starts with.
    EXPECT_EQ(ballCounter.lastOtherTag, "Untagged");
    EXPECT_EQ(groundCounter.lastOtherTag, "Player");
    // Taken once the ball has landed, so the difference covers only steps spent in contact.
    int before = groundCounter.stays;
    runtime->RunFrames(25);
    EXPECT_EQ(groundCounter.stays - before, 25) << "resting on the ground: one stay per step";
    // Lifted off: the reports stop.
    ball.SetPosition({0, 20});
    // One frame lets physics notice the separation before the count is taken.
    runtime->RunFrame();
    int afterLift = groundCounter.stays;
    runtime->RunFrames(5);
    EXPECT_EQ(groundCounter.stays, afterLift);
}

TEST_F(PhysicsTest, LayersThatDoNotCollidePassThrough) {
    SceneObject& wall = Ground({0, -1}, {20, 2});
    // Replaces the "Cliff" layer that Ground set, so the pair under test is Enemy and
    // PlayerInvincible.
    wall.SetLayer(Layer("Enemy"));
    SceneObject& ball = Ball({0, 1});
    ball.SetLayer(Layer("PlayerInvincible"));
    runtime->RunFrames(60);
    EXPECT_LT(ball.Position().y, -3.0f) << "PlayerInvincible ignores Enemy in the fixture project";
}

TEST_F(PhysicsTest, CircleCastReportsTheBodyOrNoneForABodilessCollider) {
    Ground({0, -1}, {10, 2}, /*withBody=*/true);
    SceneObject& ledge = Ground({20, -1}, {10, 2}, /*withBody=*/false);
    uint32_t mask = runtime->Project().LayerMask({"Cliff"});

    // The circle's lowest point is at 0.5 - 0.3 = 0.2 and the ground's top at 0, so it travels 0.2
    // of the allowed 0.4. Distance is that travel, not the gap from the circle's centre.
    auto onBody = physics().CircleCast({0, 0.5f}, 0.3f, {0, -1}, 0.4f, mask);
    ASSERT_TRUE(onBody);
    EXPECT_NE(onBody->HitBody, nullptr);
    EXPECT_NEAR(onBody->Distance, 0.2f, 0.02f);

    auto onLedge = physics().CircleCast({20, 0.5f}, 0.3f, {0, -1}, 0.4f, mask);
    ASSERT_TRUE(onLedge);
    // Callers must expect a null body on a valid hit and use the collider to find the object.
    EXPECT_EQ(onLedge->HitBody, nullptr);
    EXPECT_EQ(&onLedge->HitCollider->Object(), &ledge);
}

TEST_F(PhysicsTest, CircleCastCountsAnInitialOverlapAndHonoursTheMaskAndTriggers) {
    Ground({0, -1}, {10, 2});
    uint32_t cliff = runtime->Project().LayerMask({"Cliff"});
    uint32_t bottom = runtime->Project().LayerMask({"Bottom"});
    // The circle starts inside the box, which counts as a hit at distance 0. The same cast with
    // the other mask then has to miss.
    auto inside = physics().CircleCast({0, -0.5f}, 0.3f, {0, -1}, 0.4f, cliff);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->Distance, 0.0f);
    EXPECT_FALSE(physics().CircleCast({0, -0.5f}, 0.3f, {0, -1}, 0.4f, bottom));
    // The circle's lowest point starts at 4.7 and reaches only 4.3, far from the top at 0.
    EXPECT_FALSE(physics().CircleCast({0, 5}, 0.3f, {0, -1}, 0.4f, cliff)) << "too far above";

    SceneObject& sensor = runtime->CreateObject("Sensor");
    sensor.SetLayer(Layer("Bottom"));
    sensor.SetPosition({30, 0});
    // The cast starts at the sensor's centre with a matching mask, so only the trigger flag can
    // explain the miss.
    sensor.AddComponentWith<BoxCollider>([](BoxCollider& c) { c.IsTrigger = true; });
    EXPECT_FALSE(physics().CircleCast({30, 0}, 0.3f, {0, -1}, 0.4f, bottom)) << "triggers are not hit";
}

TEST_F(PhysicsTest, AScaledDownCircleColliderIsSmallerInTheWorld) {
    SceneObject& ground = Ground({0, -1}, {20, 2});
    (void)ground;
    SceneObject& ball = Ball({0, 3}, 0.5f);
    // Three seconds leave time for the fall of 2.5 and for the ball to settle.
    runtime->RunFrames(150);
    EXPECT_NEAR(ball.Position().y, 0.5f, 0.02f);
    // Half the scale, mirrored like a cell facing left: the radius halves.
    ball.SetLocalScale({-0.5f, 0.5f});
    runtime->RunFrames(150);
    // The negative x scale must count by its size: 0.5 * 0.5 gives a radius of 0.25, which is also
    // the new resting height.
    EXPECT_NEAR(ball.Position().y, 0.25f, 0.02f);
    uint32_t mask = runtime->Project().LayerMask({"Player"});
    // A cast of length 0 is a pure overlap test. This circle reaches left to x = 0.3, outside the
    // scaled radius of 0.25 but inside the old 0.5; the next one reaches 0.19 and touches.
    EXPECT_FALSE(physics().CircleCast({0.4f, 0.25f}, 0.1f, {1, 0}, 0.0f, mask)) << "no longer reaches x = 0.4";
    EXPECT_TRUE(physics().CircleCast({0.2f, 0.25f}, 0.01f, {1, 0}, 0.0f, mask));
}

TEST_F(PhysicsTest, AChangedLayerTakesEffectOnTheNextStep) {
    Ground({0, -1}, {20, 2}).SetLayer(Layer("Enemy"));
    SceneObject& ball = Ball({0, 0.6f});
    runtime->RunFrames(20);
    EXPECT_NEAR(ball.Position().y, 0.5f, 0.05f) << "Player rests on Enemy";
    // Changed while the ball is resting, so a contact that already exists has to be given up, not
    // just new ones refused.
    ball.SetLayer(Layer("PlayerInvincible"));
    runtime->RunFrames(30);
    // Thirty steps of free fall cover about 1.82, taking the ball from 0.5 to about -1.32; a
    // contact kept for several more steps would fail this.
    EXPECT_LT(ball.Position().y, -1.0f);
}

TEST_F(PhysicsTest, DeactivatingABodyRemovesItFromTheWorldUntilReactivated) {
    Ground({0, -1}, {20, 2});
    SceneObject& ball = Ball({0, 5});
    // The ball hangs in free air, so it would fall at once if its body were still being simulated.
    ball.SetActive(false);
    runtime->RunFrames(20);
    EXPECT_FLOAT_EQ(ball.Position().y, 5.0f);
    ball.SetActive(true);
    runtime->RunFrames(20);
    EXPECT_LT(ball.Position().y, 5.0f);
}

}  // namespace
