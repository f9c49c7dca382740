#include "world/MapLine.h"

#include <string>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"

namespace slingcell {

void MapLine::Describe(engine::TypeBuilder<MapLine>& t) { t.Field("IsFinishLine", &MapLine::IsFinishLine); }

int MapLine::ChangingMapNum() const { return IsFinishLine ? GameManager::MapNum + 1 : GameManager::MapNum - 1; }

float MapLine::SpawnPosition() const { return IsFinishLine ? -ENTRY_X : ENTRY_X; }

void MapLine::OnTriggerEnter(engine::Collider& other) {
    const int target = ChangingMapNum();
    // No lower bound: map 1 simply has no line to its left.
    if (target > GameManager::EndedMapNum) return;
    engine::SceneObject& entering = other.Object();
    if (!entering.CompareTag("Player") && !entering.CompareTag("PlayerInvincible")) return;
    SwitchMap(entering);
}

void MapLine::SwitchMap(engine::SceneObject& player) {
    engine::Runtime& rt = GetRuntime();
    const int target = ChangingMapNum();

    // Removal waits for the end of the frame, so this line finishes its work.
    if (engine::SceneObject* current = rt.Find("Map_" + std::to_string(GameManager::MapNum) + "_(Clone)"))
        rt.Destroy(*current);

    // The player enters the new map at the same height and velocity.
    player.SetPosition({SpawnPosition(), player.Position().y});

    // The new map, and its stage label.
    rt.Instantiate("Map/Map_" + std::to_string(target) + "_");

    if (engine::SceneObject* label = rt.FindIncludingInactive("StageText"))
        if (auto* text = label->GetComponent<engine::Text>()) text->SetText("<Stage" + std::to_string(target) + ">");

    // The new map's manager arrives when the scene starts it, with this number.
    GameManager::MapNum = target;
}

}  // namespace slingcell
