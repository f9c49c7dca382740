#pragma once
// Fires the ParticleBurst on its object every Period seconds of game time, the first
// time right at the start. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

namespace slingcell::demo {

class DemoBurstTimer final : public engine::Component {
public:
    float Period = 1.5f;

    void OnStart() override;

    static void Describe(engine::TypeBuilder<DemoBurstTimer>& t);

private:
    engine::Routine Fire();
};

}  // namespace slingcell::demo
