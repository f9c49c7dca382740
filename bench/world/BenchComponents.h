#pragma once
// The per-step logic of the benchmark world as ordinary components: saws moved in
// the physics-step hook, a ground check with a circle cast, a launch by setting the
// body's velocity, the map-switch stand-in by moving the object, and pickups counted
// in trigger-enter reports.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace engine { class Body; }

namespace bench {

class BenchSaw final : public engine::Component {
public:
    int Counter = 0;  // hundredths of a unit: the saw's x, kept exactly
    static void Describe(engine::TypeBuilder<BenchSaw>& t);
    void OnStart() override;
    void OnPhysicsStep() override;

private:
    engine::Body* body = nullptr;
    int dir = 1;
};

class BenchPlayer final : public engine::Component {
public:
    long Launches = 0;
    void OnStart() override;
    void OnPhysicsStep() override;

private:
    engine::Body* body = nullptr;
    uint32_t groundMask = 0;
};

class BenchPickup final : public engine::Component {
public:
    static inline long Hits = 0;
    void OnTriggerEnter(engine::Collider& other) override;
};

void RegisterBenchComponents();

}  // namespace bench
