#include "world/BottomGround.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"
#include "game/PlayerObserver.h"
#include "world/RiverGround.h"

namespace slingcell {

void BottomGround::OnCreate() { invincibleLayer = GetRuntime().Project().LayerIndex("PlayerInvincible"); }

// The engine reports a stay on every step of a contact, the step it began included, so
// this one hook covers both the beginning and the lasting of the contact.
void BottomGround::OnCollisionStay(engine::Collision& collision) {
    engine::SceneObject* other = collision.OtherObject;
    if (!other || other->Layer() != invincibleLayer) return;
    // A body the river touches too is the river's to carry: stopping it here as well
    // would hold it on the seam, the river making it invincible again on every step.
    if (collision.OtherBody && RiverGround::Carries(*collision.OtherBody)) return;
    if (collision.OtherBody) collision.OtherBody->SetVelocity({0.0f, 0.0f});
    // The routine belongs to this ground: it stops if the ground goes first.
    engine::Routine routine = PlayerObserver::PlayerActivated();
    if (routine.Valid()) Object().StartRoutine(std::move(routine));
}

}  // namespace slingcell
