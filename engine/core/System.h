#pragma once
// A service of the runtime that takes part in the frame loop: physics, the interface
// event system, rendering, audio. Systems are owned by the Runtime and called in the
// order they were added. Every hook has an empty default.

#include <string>

namespace engine {

class StateWriter;

class Runtime;

class System {
public:
    virtual ~System() = default;

    // After input is read (hit tests, click dispatch).
    virtual void AfterInput() {}
    // One fixed step of dt seconds, after the components' OnPhysicsStep.
    virtual void FixedStep(float /*dt*/) {}
    // After the components' OnLateFrame.
    virtual void LateFrame() {}
    // After end-of-frame destruction: draw the frame (nothing when headless).
    virtual void Draw() {}
    // Before the objects of the current scene are destroyed for a scene load.
    virtual void BeforeSceneUnload() {}
    // Adds what the system wants to show to the state dump (root is its top object).
    virtual void WriteState(StateWriter& root) const { (void)root; }
};

}  // namespace engine
