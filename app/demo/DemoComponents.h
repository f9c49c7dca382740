#pragma once
// Components of the engine's demo scene: a trigger that counts what enters it and a
// routine that pulses an object once a second. The scene's other demo components
// have their own files (DemoHud, DemoLauncher, DemoTypewriter, DemoSpin,
// DemoBurstTimer); RegisterDemoComponents registers them all.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

namespace slingcell::demo {

class DemoCounter final : public engine::Component {
public:
    int Count = 0;
    static void Describe(engine::TypeBuilder<DemoCounter>& t);
    void OnTriggerEnter(engine::Collider& other) override;
};

class DemoPulse final : public engine::Component {
public:
    float Period = 1.0f;   // seconds of game time between pulses
    int Pulses = 0;
    static void Describe(engine::TypeBuilder<DemoPulse>& t);
    void OnStart() override;

private:
    engine::Routine Pulse();
};

void RegisterDemoComponents();

}  // namespace slingcell::demo
