#include "world/RiverGround.h"

#include <box2d/box2d.h>

#include "audio/AudioManager.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"

namespace slingcell {

bool RiverGround::Carries(const engine::Body& body) {
    const b2Body* b = body.B2();
    if (!b) return false;
    for (const b2ContactEdge* edge = b->GetContactList(); edge; edge = edge->next) {
        b2Contact* contact = edge->contact;
        if (!contact->IsTouching() || contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) continue;
        b2Fixture* other = contact->GetFixtureA()->GetBody() == b ? contact->GetFixtureB() : contact->GetFixtureA();
        const auto* collider = reinterpret_cast<const engine::Collider*>(other->GetUserData().pointer);
        if (collider && collider->IsActiveAndEnabled() && collider->Object().GetComponent<RiverGround>()) return true;
    }
    return false;
}

void RiverGround::OnCreate() { invincibleLayer = GetRuntime().Project().LayerIndex("PlayerInvincible"); }

void RiverGround::OnCollisionBegin(engine::Collision& collision) {
    if (AudioManager* audio = AudioManager::Instance.Get()) audio->PlayEffectSound("splash");
    if (collision.OtherObject && invincibleLayer >= 0) collision.OtherObject->SetLayer(invincibleLayer);
}

void RiverGround::OnCollisionStay(engine::Collision& collision) {
    engine::SceneObject* other = collision.OtherObject;
    if (!other) return;
    if (other->Layer() != invincibleLayer && invincibleLayer >= 0) other->SetLayer(invincibleLayer);
    if (collision.OtherBody) collision.OtherBody->SetVelocity(CURRENT);
}

}  // namespace slingcell
