/*
 * Passes the start of a contact with the player on to PlayerObserver and keeps no state; a player
 * without a burst is still hurt.
 */
#include "world/EnemyController.h"

#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"
#include "engine/render/ParticleBurst.h"
#include "game/PlayerObserver.h"

namespace slingcell {

void EnemyController::OnCollisionBegin(engine::Collision& collision) {
    engine::SceneObject* other = collision.OtherObject;
    if (!other || !other->CompareTag("Player")) return;
    // The player's own burst.
    if (auto* burst = other->GetComponent<engine::ParticleBurst>()) {
        burst->Clear();
        burst->Play();
    }
    // Knock-back and invincibility, then the damage.
    PlayerObserver::Damaged();
    // The amount is a signed change: -5 here, +50 from Cell.
    PlayerObserver::HealthChanged(DAMAGE);
}

}  // namespace slingcell
