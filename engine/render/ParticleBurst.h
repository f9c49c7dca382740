#pragma once
// A particle emitter that fires bursts: Play() emits Count particles at the object's
// world position; Clear() removes every live particle. Particles are simulated on the
// CPU in world space once per frame (OnFrame, scaled game time, so they freeze with the
// game), independently of the emitter once emitted.
//
// Each particle flies from the emission point in a direction within Spread degrees
// around Direction (degrees, counter-clockwise from +x; 360 spread = all round) at a
// speed in [SpeedMin, SpeedMax] world units per second, falls by Gravity (world units
// per second squared, along -y), and lives Lifetime seconds while its size goes from
// StartSize to EndSize (world units) and its colour from StartColor to EndColor. The
// random numbers come from a generator seeded with Seed when the component is created,
// so a run is repeatable.
//
// Particles live in a pool: slots of dead particles are reused, and the pool grows
// only when more particles are alive at once than ever before, so after warm-up a
// frame allocates nothing. The pool has room for one burst from the start, so a
// burst's first play allocates nothing either. Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

struct Particle {
    Vec2 Position{};   // world units
    Vec2 Velocity{};   // world units per second
    float Age = 0.0f;  // seconds since emission
    float Lifetime = 1.0f;
    float Size = 0.0f;            // current size in world units
    engine::Color Color{};        // current colour
    bool Alive = false;
};

class ParticleBurst : public Component {
public:
    int Count = 12;
    float Lifetime = 0.5f;
    float SpeedMin = 1.0f;
    float SpeedMax = 3.0f;
    float Direction = 90.0f;      // degrees
    float Spread = 360.0f;        // degrees
    float Gravity = 0.0f;
    float StartSize = 0.2f;
    float EndSize = 0.0f;
    engine::Color StartColor{};
    engine::Color EndColor{1.0f, 1.0f, 1.0f, 0.0f};
    std::string Sprite;           // asset path; empty: a round dot
    int Order = 10;               // draw order among sprites
    bool PlayOnStart = false;
    int Seed = 12345;

    // Emits one burst (Count particles) at the object's current world position.
    void Play();
    // Removes every live particle at once.
    void Clear();
    [[nodiscard]] bool IsAlive() const { return liveCount > 0; }
    [[nodiscard]] int LiveCount() const { return liveCount; }
    // The pool for drawing: skip entries whose Alive is false.
    [[nodiscard]] std::span<const Particle> Particles() const { return pool; }
    // Slots allocated so far (it only grows while more particles live at once).
    [[nodiscard]] size_t PoolCapacity() const { return pool.capacity(); }

    void OnCreate() override;
    void OnStart() override;
    void OnFrame() override;
    // Advances the particles by dt seconds (OnFrame does it with the frame's time).
    void Simulate(float dt);

    static void Describe(TypeBuilder<ParticleBurst>& t);

private:
    float NextRandom();  // uniform in [0, 1)

    std::vector<Particle> pool;
    int liveCount = 0;
    uint32_t rng = 1;
};

}  // namespace engine
