/*
 * Emits, ages and retires particles in a reusable pool. OnCreate seeds the generator and reserves
 * room, Play fills dead slots or appends new ones, and OnFrame advances the live ones through
 * Simulate. liveCount must match the number of slots marked Alive, so Play, Clear and Simulate
 * change both together.
 */
#include "engine/render/ParticleBurst.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace engine {

namespace {
Color Lerp(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
}  // namespace

void ParticleBurst::OnCreate() {
    // xorshift32 must not start at 0.
    rng = static_cast<uint32_t>(Seed) ^ 0x9E3779B9u;
    if (rng == 0) rng = 1;
    // Room for one whole burst, made with the object: the first burst (a virus dying,
    // the cell hurt) allocates nothing in its frame.
    pool.reserve(static_cast<size_t>(std::max(0, Count)));
}

void ParticleBurst::OnStart() {
    if (PlayOnStart) Play();
}

float ParticleBurst::NextRandom() {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    // The top 24 bits fit a float exactly, so the result is at most 16777215/16777216 and never
    // rounds up to 1.
    return static_cast<float>(rng >> 8) * (1.0f / 16777216.0f);
}

void ParticleBurst::Play() {
    Vec2 origin = Object().Position();
    int toEmit = std::max(0, Count);
    // A lifetime of zero, below zero or NaN becomes 0; such particles are written with Alive false
    // and are not counted.
    float lifetime = Lifetime > 0.0f ? Lifetime : 0.0f;
    // At most this many slots are in use after the burst: the pool grows once, if at all.
    if (const size_t most = static_cast<size_t>(liveCount) + static_cast<size_t>(toEmit); most > pool.capacity()) pool.reserve(most);
    // The search goes on from the last slot instead of starting over: those before it are alive,
    // so one burst scans the pool once.
    size_t slot = 0;
    for (int i = 0; i < toEmit; ++i) {
        while (slot < pool.size() && pool[slot].Alive) ++slot;
        if (slot == pool.size()) pool.emplace_back();
        Particle& p = pool[slot];
        // Spread is centred on Direction: 90 with a Spread of 60 gives angles from 60 up to 120
        // degrees. The angle draws its random number before the speed, and swapping them would
        // change the bursts a seed produces.
        float angle = (Direction + (NextRandom() - 0.5f) * Spread) * DEG_TO_RAD;
        float speed = SpeedMin + (SpeedMax - SpeedMin) * NextRandom();
        p.Position = origin;
        p.Velocity = {std::cos(angle) * speed, std::sin(angle) * speed};
        p.Age = 0.0f;
        p.Lifetime = lifetime;
        p.Size = StartSize;
        p.Color = StartColor;
        p.Alive = lifetime > 0.0f;
        if (p.Alive) ++liveCount;
    }
}

void ParticleBurst::Clear() {
    for (Particle& p : pool) p.Alive = false;
    liveCount = 0;
}

void ParticleBurst::OnFrame() { Simulate(GetRuntime().GetTime().DeltaTime); }

void ParticleBurst::Simulate(float dt) {
    if (liveCount == 0 || dt <= 0.0f) return;
    for (Particle& p : pool) {
        if (!p.Alive) continue;
        p.Age += dt;
        // Retiring comes before the division below, so t stays under 1 and Lifetime is above 0
        // there.
        if (p.Age >= p.Lifetime) {
            p.Alive = false;
            --liveCount;
            continue;
        }
        p.Velocity.y -= Gravity * dt;
        p.Position += p.Velocity * dt;
        float t = p.Age / p.Lifetime;
        p.Size = StartSize + (EndSize - StartSize) * t;
        p.Color = Lerp(StartColor, EndColor, t);
    }
}

void ParticleBurst::Describe(TypeBuilder<ParticleBurst>& t) {
    t.Field("Count", &ParticleBurst::Count);
    t.Field("Lifetime", &ParticleBurst::Lifetime);
    t.Field("SpeedMin", &ParticleBurst::SpeedMin);
    t.Field("SpeedMax", &ParticleBurst::SpeedMax);
    t.Field("Direction", &ParticleBurst::Direction);
    t.Field("Spread", &ParticleBurst::Spread);
    t.Field("Gravity", &ParticleBurst::Gravity);
    t.Field("StartSize", &ParticleBurst::StartSize);
    t.Field("EndSize", &ParticleBurst::EndSize);
    t.Field("StartColor", &ParticleBurst::StartColor);
    t.Field("EndColor", &ParticleBurst::EndColor);
    t.Field("Sprite", &ParticleBurst::Sprite);
    t.Field("Order", &ParticleBurst::Order);
    t.Field("PlayOnStart", &ParticleBurst::PlayOnStart);
    t.Field("Seed", &ParticleBurst::Seed);
    t.Method("Play", &ParticleBurst::Play);
    t.Method("Clear", &ParticleBurst::Clear);
}

}  // namespace engine
