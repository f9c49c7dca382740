/*
 * Ties pickups to one shared number: taking a cell stores its marker, which cells compare with
 * their own at start.
 */
#include "world/Cell.h"

#include "audio/AudioManager.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"
#include "game/GameManager.h"
#include "game/PlayerObserver.h"

namespace slingcell {

void Cell::Describe(engine::TypeBuilder<Cell>& t) { t.Field("IsLastCell", &Cell::IsLastCell); }

float Cell::HealMarker() const {
    const auto mapNum = static_cast<float>(GameManager::MapNum);
    return IsLastCell ? mapNum : mapNum - 0.5f;
}

void Cell::OnStart() {
    // On map 3 an ordinary cell stores 2.5, so it is gone on return, while the last cell (3)
    // stays.
    if (GameManager::RecentHeal >= HealMarker()) GetRuntime().Destroy(Object());
}

void Cell::OnTriggerEnter(engine::Collider& other) {
    // The destroying test keeps a second contact before removal from healing twice.
    if (!other.Object().CompareTag("Player") || Object().IsDestroying()) return;
    GetRuntime().Destroy(Object());
    PlayerObserver::HealthChanged(HEAL);
    GameManager::RecentHeal = HealMarker();
    AudioManager::PlayEffect("item");
}

}  // namespace slingcell
