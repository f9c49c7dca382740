/*
 * Turns contact with a river into a layer change and a steady push, using a layer index looked up
 * once at creation, while Carries answers from the body's present contacts.
 */
#include "world/RiverGround.h"

#include "audio/AudioManager.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"

namespace slingcell {

bool RiverGround::Carries(const engine::Body& body) {
    return body.AnyTouching([](const engine::Collider& collider) {
        return collider.IsActiveAndEnabled() && collider.Object().GetComponent<RiverGround>() != nullptr;
    });
}

void RiverGround::OnCreate() { invincibleLayer = GetRuntime().Project().LayerIndex("PlayerInvincible"); }

void RiverGround::OnCollisionBegin(engine::Collision& collision) {
    AudioManager::PlayEffect("splash");
    if (collision.OtherObject && invincibleLayer >= 0) collision.OtherObject->SetLayer(invincibleLayer);
}

void RiverGround::OnCollisionStay(engine::Collision& collision) {
    engine::SceneObject* other = collision.OtherObject;
    if (!other) return;
    // Writes the layer only when it differs; a negative index switches the layer change off but
    // leaves the current working.
    if (other->Layer() != invincibleLayer && invincibleLayer >= 0) other->SetLayer(invincibleLayer);
    if (collision.OtherBody) collision.OtherBody->SetVelocity(CURRENT);
}

}  // namespace slingcell
