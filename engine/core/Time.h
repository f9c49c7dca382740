#pragma once
// Frame and physics time. All values in seconds. Owned by the Runtime; components
// read it through GetRuntime().GetTime().

#include <cstdint>

namespace engine {

struct Time {
    // Scaled duration of the current frame (0 while the time scale is 0).
    float DeltaTime = 0.0f;
    // Real duration of the current frame, whatever the time scale.
    float UnscaledDeltaTime = 0.0f;
    // Global time scale: 1 normal, 0 frozen (no physics step, scaled waits frozen).
    float TimeScale = 1.0f;
    // Duration of one physics step.
    float FixedDeltaTime = 0.02f;
    // Longest frame the clocks accept; a longer frame (a stall) counts as this long.
    float MaximumDeltaTime = 1.0f / 3.0f;
    // Scaled game time since the runtime started (sum of DeltaTime).
    double GameTime = 0.0;
    // Real time since the runtime started (sum of UnscaledDeltaTime).
    double RealTime = 0.0;
    // Frames completed so far; the first frame has FrameCount 0 while it runs.
    int64_t FrameCount = 0;
    // Physics steps run so far.
    int64_t PhysicsStepCount = 0;
};

}  // namespace engine
