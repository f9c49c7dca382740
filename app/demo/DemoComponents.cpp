/*
 * Three small behaviours for the demo scene and the registration of its components. DemoCounter
 * tallies and logs trigger entries, while DemoPulse runs an endless routine, begun at start, that
 * switches its object between two sizes. RegisterDemoComponents ties each component type to a name
 * in the global registry.
 */
#include "app/demo/DemoComponents.h"

#include "app/demo/DemoBurstTimer.h"
#include "app/demo/DemoHud.h"
#include "app/demo/DemoLauncher.h"
#include "app/demo/DemoSpin.h"
#include "app/demo/DemoTypewriter.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"

namespace slingcell::demo {

void DemoCounter::Describe(engine::TypeBuilder<DemoCounter>& t) { t.Field("Count", &DemoCounter::Count); }

// Counting comes before logging, so the first entry is logged as (1).
void DemoCounter::OnTriggerEnter(engine::Collider& other) {
    ++Count;
    engine::LogInfo(Object().Name() + ": \"" + other.Object().Name() + "\" entered (" + std::to_string(Count) + ")");
}

void DemoPulse::Describe(engine::TypeBuilder<DemoPulse>& t) { t.Field("Period", &DemoPulse::Period); }

void DemoPulse::OnStart() { Object().StartRoutine(Pulse()); }

engine::Routine DemoPulse::Pulse() {
    // Read once, before the loop: each pulse scales from this base rather than from the current
    // size, so the enlargement doesn't build up.
    engine::Vec2 base = Object().LocalScale();
    for (;;) {
        co_await engine::WaitSeconds(Period);
        ++Pulses;
        // Odd pulses enlarge and even ones restore, so a full cycle takes two periods: with Period
        // 1, bigger at 1 s, back at 2 s.
        Object().SetLocalScale(Pulses % 2 ? base * 1.25f : base);
    }
}

void RegisterDemoComponents() {
    auto& r = engine::Registry::Global();
    r.Register<DemoCounter>("DemoCounter");
    r.Register<DemoPulse>("DemoPulse");
    r.Register<DemoHud>("DemoHud");
    r.Register<DemoLauncher>("DemoLauncher");
    r.Register<DemoTypewriter>("DemoTypewriter");
    r.Register<DemoSpin>("DemoSpin");
    r.Register<DemoBurstTimer>("DemoBurstTimer");
}

}  // namespace slingcell::demo
