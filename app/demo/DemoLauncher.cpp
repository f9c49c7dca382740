/*
 * Follows one finger through press, drag and release, and turns the drag into a launch velocity
 * for the body on the same object. The aiming flag and the press position carry the gesture from
 * frame to frame. Once the touches are handled, the animator gets the resulting state, so a
 * release shows as no longer aiming in that same frame.
 */
#include "app/demo/DemoLauncher.h"

#include "engine/audio/AudioSource.h"
#include "engine/core/Input.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/render/Animator.h"
#include "engine/render/ParticleBurst.h"

namespace slingcell::demo {

void DemoLauncher::OnFrame() {
    const engine::Input& input = GetRuntime().GetInput();
    auto* body = Object().GetComponent<engine::Body>();
    auto* animator = Object().GetComponent<engine::Animator>();
    for (int i = 0; i < input.TouchCount(); ++i) {
        const engine::Touch& t = input.GetTouch(i);
        if (t.FingerId != 0) continue;
        // A press that begins on the interface leaves aiming false, so its later release launches
        // nothing.
        if (t.Phase == engine::TouchPhase::Began && !input.IsPointerOverInterface(t.FingerId)) {
            aiming = true;
            pressedAt = t.Position;
        } else if (t.Phase == engine::TouchPhase::Canceled) {
            // A cancelled touch drops the aim without launching.
            aiming = false;
        } else if (t.Phase == engine::TouchPhase::Ended && aiming) {
            aiming = false;
            // Press minus release points against the drag. Pressing at (400, 300) and releasing at
            // (300, 300) gives (100, 0), which the default Strength of 0.03 makes 3 units per
            // second; MaxSpeed 16 is reached at about 533 pixels.
            engine::Vec2 pull = pressedAt - t.Position;
            // Drags of 10 pixels or less count as taps and launch nothing.
            if (body && pull.Length() > 10.0f) {
                body->SetVelocity((pull * Strength).ClampedLength(MaxSpeed));
                if (auto* sound = Object().GetComponent<engine::AudioSource>()) sound->Play();
                if (engine::SceneObject* burst = Burst.Get()) {
                    // Moved before playing, so that the burst starts where the cell is launched.
                    burst->SetPosition(Object().Position());
                    if (auto* particles = burst->GetComponent<engine::ParticleBurst>()) particles->Play();
                }
            }
        }
    }
    if (animator) {
        animator->SetBool("IsAiming", aiming);
        animator->SetFloat("Speed", body ? body->Velocity().Length() : 0.0f);
    }
}

void DemoLauncher::Describe(engine::TypeBuilder<DemoLauncher>& t) {
    t.Field("Strength", &DemoLauncher::Strength);
    t.Field("MaxSpeed", &DemoLauncher::MaxSpeed);
    t.Field("Burst", &DemoLauncher::Burst);
}

}  // namespace slingcell::demo
