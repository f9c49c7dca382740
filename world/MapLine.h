#pragma once
// An exit of a map: a trigger area that swaps the current map for its neighbour when
// the player crosses it. The finish line (IsFinishLine) leads to map MapNum + 1 and
// places the player at x = -30.5 (the next map's left end); the other line leads to
// MapNum - 1 and places it at x = 30.5. The player keeps its height and velocity.
//
// Crossing: when a collider of an object tagged "Player" or "PlayerInvincible" enters
// the trigger and the target is at most GameManager::EndedMapNum, the line removes
// "Map_{MapNum}_(Clone)" (at the end of the frame), moves the player, instantiates
// "Map/Map_{target}_", sets "StageText" to "<Stage{target}>" and GameManager::MapNum
// to the target. Anything else passes through. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace engine {
class SceneObject;
}

namespace slingcell {

class MapLine : public engine::Component {
public:
    static constexpr float ENTRY_X = 30.5f;   // |x| at which the player enters a map

    bool IsFinishLine = false;   // set per line in the map

    // The map this line leads to, from the current GameManager::MapNum.
    [[nodiscard]] int ChangingMapNum() const;
    // World x of the player in the map this line leads to.
    [[nodiscard]] float SpawnPosition() const;

    void OnTriggerEnter(engine::Collider& other) override;
    static void Describe(engine::TypeBuilder<MapLine>& t);

private:
    void SwitchMap(engine::SceneObject& player);
};

}  // namespace slingcell
