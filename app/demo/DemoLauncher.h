#pragma once
// The demo's slingshot: press on the play field (not on the interface), drag away and
// let go, and the cell on this object flies the opposite way, faster the longer the
// drag (Strength world units per second per canvas pixel, at most MaxSpeed). A launch
// plays the AudioSource on this object and the ParticleBurst of the Burst object.
// Each frame it gives the animator the float "Speed" (squash and stretch in flight)
// and the bool "IsAiming". Reads finger 0 (the mouse on a machine without touch).
// Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace slingcell::demo {

class DemoLauncher final : public engine::Component {
public:
    float Strength = 0.03f;
    float MaxSpeed = 16.0f;
    engine::ObjectHandle Burst;

    void OnFrame() override;

    static void Describe(engine::TypeBuilder<DemoLauncher>& t);

private:
    bool aiming = false;
    engine::Vec2 pressedAt{};
};

}  // namespace slingcell::demo
