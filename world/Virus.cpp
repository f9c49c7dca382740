#include "world/Virus.h"

#include "audio/AudioManager.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"
#include "engine/render/ParticleBurst.h"
#include "game/GameManager.h"
#include "game/PlayerObserver.h"
#include "world/MapManager.h"

namespace slingcell {

void Virus::OnStart() {
    // This map's viruses (or a later map's) were all killed earlier in the run.
    if (GameManager::RecentVirus >= GameManager::MapNum) GetRuntime().Destroy(Object());
}

void Virus::OnTriggerEnter(engine::Collider& other) {
    if (!other.Object().CompareTag("Player") || Object().IsDestroying()) return;
    // A killed virus keeps its trigger until it is removed, and every new touch in that
    // time counts as a kill again: another burst, sound and heal.

    // Hidden first, so the map manager already counts it as dead.
    if (engine::SceneObject* sprite = Object().FindChild(SPRITE_CHILD)) sprite->SetActive(false);
    // The burst, the kill count, the heal, the sound; removal after a wait.
    if (auto* burst = Object().GetComponent<engine::ParticleBurst>()) {
        burst->Clear();
        burst->Play();
    }
    MapManager::VirusBeKilled();
    PlayerObserver::HealthChanged(HEAL);
    AudioManager::PlayEffect("virus_killed");
    Object().StartRoutine(ReserveDestroyObject(Object().GetHandle()));
}

engine::Routine Virus::ReserveDestroyObject(engine::ObjectHandle target) {
    co_await engine::WaitSeconds(REMOVE_DELAY_SECONDS);
    if (engine::SceneObject* object = target.Get()) object->GetRuntime().Destroy(*object);
}

}  // namespace slingcell
