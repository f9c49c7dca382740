#pragma once
// Turns its object at a steady DegreesPerSecond (counter-clockwise; negative turns
// clockwise), on game time. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace slingcell::demo {

class DemoSpin final : public engine::Component {
public:
    float DegreesPerSecond = 90.0f;

    void OnFrame() override;

    static void Describe(engine::TypeBuilder<DemoSpin>& t);
};

}  // namespace slingcell::demo
