#pragma once
// A virus: a direct child "Virus ({k})" (k = 0..5) of a map's root with a trigger area,
// a particle burst on its own object and a child "Virus_Sprite", the visible virus. It
// counts as alive while "Virus_Sprite" is active.
//
// When the scene starts it, it removes itself if GameManager::RecentVirus >= MapNum
// (this map's viruses, or a later map's, were all killed earlier in the run). When a
// collider of an object tagged "Player" enters it: it hides "Virus_Sprite", plays a
// fresh burst, raises MapManager::VirusBeKilled (the mace wall may open), heals the
// player by 20, plays "virus_killed" and removes itself 2 s of game time later. Its trigger stays until then, and each new touch of a "Player" in
// that time runs all of it again (burst, kill, heal, sound). Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

namespace slingcell {

class Virus : public engine::Component {
public:
    static constexpr float HEAL = 20.0f;
    static constexpr double REMOVE_DELAY_SECONDS = 2.0;
    static constexpr const char* SPRITE_CHILD = "Virus_Sprite";

    // Waits REMOVE_DELAY_SECONDS of game time, then removes target.
    engine::Routine ReserveDestroyObject(engine::ObjectHandle target);

    void OnStart() override;
    void OnTriggerEnter(engine::Collider& other) override;
    static void Describe(engine::TypeBuilder<Virus>&) {}
};

}  // namespace slingcell
