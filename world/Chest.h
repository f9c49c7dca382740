#pragma once
// A chest with a trigger area and an animator whose bool "IsOpen" shows it open and is
// its test of having been opened. Lore chests have ChestIndex 0..10; the special chest
// of the final map has -1 and keeps no state.
//
// When the scene starts a lore chest, "IsOpen" takes entry ChestIndex of
// GameManager::IsOpenChestList and Contents is reloaded from the phrase "Chest" (cut
// at every line feed). When a collider of an object tagged "Player" enters a closed
// chest, OpenChest runs on the chest: "IsOpen" on and "openchest" at once; 1.25 s of
// game time later the preferences key "Chest{ChestIndex}" is set to 1 and the text is
// handed to PlayerObserver::ChestOpened (entry ChestIndex of Contents, then the run's
// flag is set; or the special text, then the music stops). Switching the map away
// during the wait cancels the rest. Main thread only.

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

namespace slingcell {

class Chest : public engine::Component {
public:
    static constexpr int SPECIAL_CHEST = -1;
    static constexpr double OPEN_DELAY_SECONDS = 1.25;
    static constexpr const char* IS_OPEN = "IsOpen";
    // The special chest's text, four lines.
    static const std::string SPECIAL_TEXT;

    int ChestIndex = 0;   // set per chest in the map
    // The texts of the eleven lore chests, entry k for chest k.
    static inline std::vector<std::string> Contents;

    // The opening routine (started on the chest's own object).
    engine::Routine OpenChest();

    void OnStart() override;
    void OnTriggerEnter(engine::Collider& other) override;
    static void Describe(engine::TypeBuilder<Chest>& t);
};

}  // namespace slingcell
