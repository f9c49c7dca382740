#pragma once
// The run start choice, set by the menu before it loads "GameScene" and read by the
// game manager's run creation (and the arrival on the final map):
//   no value  the game scene was started without passing through the menu
//   true      new game: map 1, no chest opened
//   false     continue the account's saved stage and chests
// It has no value at program start and keeps its value across scene loads.

#include <optional>

namespace slingcell {

class MenuScene {
public:
    static inline std::optional<bool> IsNewGameStart;
};

}  // namespace slingcell
