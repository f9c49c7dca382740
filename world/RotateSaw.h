#pragma once
// A saw that spins in place: each frame it turns about its own axis by RotateSpeed x
// the frame's scaled time (so it stands still at time scale 0). Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace slingcell {

class RotateSaw : public engine::Component {
public:
    float RotateSpeed = 0.0f;   // degrees per second of game time; positive is counter-clockwise

    void OnFrame() override;
    static void Describe(engine::TypeBuilder<RotateSaw>& t);
};

}  // namespace slingcell
