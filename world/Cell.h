#pragma once
// A healing cell with a trigger area. Its heal marker is MapNum for the map's last
// cell (IsLastCell) and MapNum - 0.5 for any other; GameManager::RecentHeal holds the
// marker of the cell taken most recently.
//
// When the scene starts it, it removes itself if RecentHeal >= its marker. When a
// collider of an object tagged "Player" enters it: it removes itself (end of frame),
// heals the player by 50, sets RecentHeal to its marker (an assignment, not a maximum)
// and plays "item" when the audio facade has an effect player. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace slingcell {

class Cell : public engine::Component {
public:
    static constexpr float HEAL = 50.0f;

    bool IsLastCell = false;   // set per cell in the map

    // MapNum, or MapNum - 0.5 for a cell that is not the map's last.
    [[nodiscard]] float HealMarker() const;

    void OnStart() override;
    void OnTriggerEnter(engine::Collider& other) override;
    static void Describe(engine::TypeBuilder<Cell>& t);
};

}  // namespace slingcell
