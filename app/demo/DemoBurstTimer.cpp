#include "app/demo/DemoBurstTimer.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/render/ParticleBurst.h"

namespace slingcell::demo {

void DemoBurstTimer::OnStart() { Object().StartRoutine(Fire()); }

engine::Routine DemoBurstTimer::Fire() {
    for (;;) {
        if (auto* burst = Object().GetComponent<engine::ParticleBurst>()) burst->Play();
        // A period of 0 would fire every frame at best; keep a floor.
        co_await engine::WaitSeconds(std::max(Period, 0.05f));
    }
}

void DemoBurstTimer::Describe(engine::TypeBuilder<DemoBurstTimer>& t) { t.Field("Period", &DemoBurstTimer::Period); }

}  // namespace slingcell::demo
