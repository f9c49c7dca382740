#pragma once
// A virtual camera that drives the main camera (Camera::Main): each frame, after the
// timed routines (OnLateFrame), it moves the main camera's object towards
// Target's world position plus Offset and gives the main camera its OrthographicSize.
//
// Smoothing is frame-rate independent: the remaining gap shrinks by the same factor
// per second whatever the frame time, closing 95% of it in Damping seconds (0 or less
// follows exactly). It runs on real (unscaled) time, so the view still settles while
// the game is frozen behind a window. Its own object moves with the view. It snaps to
// the target when it starts. Without a target or a main camera it only applies the
// size. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

class FollowCamera : public Component {
public:
    ObjectHandle Target;
    float Damping = 0.3f;       // seconds to close 95% of the gap
    Vec2 Offset{};              // world units added to the target's position
    float OrthographicSize = 5.0f;

    // Half the view height in world units; applied to the main camera this frame.
    void SetOrthographicSize(float size) { OrthographicSize = size; }
    // Jumps to the target at once (after teleports and scene starts).
    void Snap();

    void OnStart() override;
    void OnLateFrame() override;

    static void Describe(TypeBuilder<FollowCamera>& t);

private:
    void Apply(float blend);
};

}  // namespace engine
