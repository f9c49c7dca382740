/*
 * Drives the world from the physics-step hooks: bodies and the ground mask are looked up once in
 * OnStart, then used in each step. Counter and Launches steer the motion as well as record it.
 * Hits is one total shared by all pickups.
 */
#include "bench/world/BenchComponents.h"

#include "engine/core/Runtime.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"

namespace bench {

void BenchSaw::Describe(engine::TypeBuilder<BenchSaw>& t) { t.Field("Counter", &BenchSaw::Counter); }

void BenchSaw::OnStart() { body = Object().GetComponent<engine::Body>(); }

void BenchSaw::OnPhysicsStep() {
    // The turn is checked before the move, so the count can pass the limit: from 0 it reaches 2004
    // after 334 steps, then falls to 1998.
    if (Counter >= 2000) dir = -1;
    else if (Counter <= -2000) dir = 1;
    Counter += 6 * dir;
    body->SetVelocity({3.0f * static_cast<float>(dir), 0.0f});
}

void BenchPlayer::OnStart() {
    body = Object().GetComponent<engine::Body>();
    groundMask = GetRuntime().Project().LayerMask({"Ground"});
}

void BenchPlayer::OnPhysicsStep() {
    static constexpr engine::Vec2 LAUNCH[8] = {{6, 9}, {-4, 11}, {8, 7}, {-7, 8}, {3, 12}, {-9, 6}, {5, 10}, {-6, 9}};
    engine::Vec2 p = Object().Position();
    bool grounded = engine::PhysicsWorld::Of(GetRuntime()).CircleCast(p, 0.3f, {0.0f, -1.0f}, 0.4f, groundMask).has_value();
    if (grounded && body->Velocity().Length() < 0.1f) {
        body->SetVelocity(LAUNCH[Launches % 8]);
        ++Launches;
    }
    // 30 lies inside the 31 limit, so arriving does not trigger another move: x = 31.2 becomes
    // -30.
    if (p.x < -31.0f || p.x > 31.0f) Object().SetPosition({p.x > 0.0f ? -30.0f : 30.0f, p.y});
}

void BenchPickup::OnTriggerEnter(engine::Collider& other) {
    if (other.Object().CompareTag("Player")) ++Hits;
}

void RegisterBenchComponents() {
    auto& r = engine::Registry::Global();
    r.Register<BenchSaw>("BenchSaw");
    r.Register<BenchPlayer>("BenchPlayer");
    r.Register<BenchPickup>("BenchPickup");
}

}  // namespace bench
