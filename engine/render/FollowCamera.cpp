#include "engine/render/FollowCamera.h"

#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"

namespace engine {

namespace {
// Fraction of the gap left after Damping seconds.
constexpr float REMAINING_AFTER_DAMPING = 0.05f;
}  // namespace

void FollowCamera::Snap() { Apply(1.0f); }

void FollowCamera::OnStart() { Snap(); }

void FollowCamera::OnLateFrame() {
    float dt = GetRuntime().GetTime().UnscaledDeltaTime;
    // Exponential decay: after n frames of dt the gap is r^(n*dt/Damping), the same
    // as one frame of n*dt, so the result does not depend on the frame rate.
    float blend = Damping > 0.0f ? 1.0f - std::pow(REMAINING_AFTER_DAMPING, dt / Damping) : 1.0f;
    Apply(blend);
}

void FollowCamera::Apply(float blend) {
    Camera* camera = Camera::Main(GetRuntime());
    if (!camera) return;
    camera->OrthographicSize = OrthographicSize;
    SceneObject* target = Target.Get();
    if (!target) return;
    SceneObject& view = camera->Object();
    Vec2 goal = target->Position() + Offset;
    Vec2 now = view.Position();
    Vec2 next = now + (goal - now) * blend;
    view.SetPosition(next);
    if (&view != &Object()) Object().SetPosition(next);
}

void FollowCamera::Describe(TypeBuilder<FollowCamera>& t) {
    t.Field("Target", &FollowCamera::Target);
    t.Field("Damping", &FollowCamera::Damping);
    t.Field("Offset", &FollowCamera::Offset);
    t.Field("OrthographicSize", &FollowCamera::OrthographicSize);
    t.Method("Snap", &FollowCamera::Snap);
}

}  // namespace engine
