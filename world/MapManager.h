#pragma once
// The component on the root object of every map ("Map_{N}_(Clone)"). It does the work
// of arriving on a map when the scene starts it (after the map line or the game
// manager has set GameManager::MapNum to the map's number), in this order:
//   1. subscribes its RemoveMaceWall to OnVirusBeKilled;
//   2. starts the season's music when the audio facade exists;
//   3. raises the preferences key "StoryNum" (the highest map reached on this device,
//      0 when absent) to MapNum; it never lowers it;
//   4. above map 45, tints the background of the camera on "Main Camera"
//      (0.5, 0.75, 0.75, 0.56); nothing sets it back within the run;
//   5. above map 50, saves stage 51 to the account and, in a run begun as a new game,
//      reports GameManager::time as the finishing time;
//   6. hands the map's story ("Story{N}" cut at every line feed) to OnStoryShowed when
//      the story setting is on or the map lies beyond the account's saved stage, and
//      only on the first arrival in the run (PassedMapNum < MapNum);
//   7. raises GameManager::PassedMapNum to MapNum;
//   8. a frame later, lists the sprites of this map and of the maps its lines lead to
//      (MapNum - 1 and MapNum + 1, up to GameManager::EndedMapNum; read, not built)
//      for the drawing side to rasterise ahead (engine::SpriteWarmup), so neither
//      crossing a line nor moving along the map rasterises anything in a frame; those
//      only the map before draws are listed as behind (a season's background left
//      behind is not kept for it).
// While the map is current, a kill that leaves none of the root's children
// "Virus (0)" .. "Virus (5)" alive (its child "Virus_Sprite" active) removes the root's
// child "MaceWall" and sets GameManager::RecentVirus to MapNum. When destroyed it
// unsubscribes, so only the current map reacts to kills. Main thread only.

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

namespace engine {
class Runtime;
}

namespace slingcell {

class MapManager : public engine::Component {
public:
    static constexpr int TINT_ABOVE_MAP = 45;
    static constexpr int FINAL_ABOVE_MAP = 50;
    static constexpr int FINAL_STAGE = 51;
    static constexpr int COUNTED_VIRUSES = 6;   // "Virus (0)" .. "Virus (5)"
    static constexpr const char* STORY_NUM_KEY = "StoryNum";

    // The lines of the story dialog most recently handed out.
    static inline std::vector<std::string> DialogList;
    // Handed out with the dialog; nothing fills it, so it is always empty.
    static inline std::vector<std::string> EmoticonList;
    // A map's story is to be shown: (dialog lines, emoticons).
    static inline engine::Event<void(const std::vector<std::string>&, const std::vector<std::string>&)> OnStoryShowed;
    // A virus was killed by the player.
    static inline engine::Event<void()> OnVirusBeKilled;

    // Raises OnStoryShowed with (DialogList, EmoticonList); nothing without subscribers.
    static void StoryShowed();
    // Raises OnVirusBeKilled; called by a virus when the player kills it.
    static void VirusBeKilled();

    // Lists the sprites of these maps (read, not built; each map parsed once and kept,
    // so building it later costs no parsing) for the drawing side to rasterise ahead,
    // in place of what was listed, and those of the map behind (0: none) as behind;
    // equal sprites are listed once, and a map that cannot be read is logged and left
    // out. The menu lists the maps a run may start on.
    static void WarmMaps(engine::Runtime& rt, std::initializer_list<int> maps, int behind = 0);

    // True when an account client exists and its saved stage lies before this map.
    [[nodiscard]] bool IsFirstStory() const;

    void OnStart() override;
    void OnDestroy() override;
    static void Describe(engine::TypeBuilder<MapManager>&) {}

private:
    [[nodiscard]] bool IsExistVirus() const;
    void RemoveMaceWall();
    void ShowStory(int mapNum);
    engine::Routine WarmNeighbours(int mapNum);

    bool subscribed = false;
};

}  // namespace slingcell
