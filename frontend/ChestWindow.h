#pragma once
// The chest collection window: pages through the eleven lore chests ("박스 1" to
// "박스 11"), showing a chest's line of the phrase "Chest" (left-aligned) when it is
// opened and "-" (centred) otherwise. A chest counts as opened when this device's
// preferences key "Chest{i}" is 1 or the account's saved list says so; the flags are
// gathered afresh at each opening. A saved list shorter than eleven counts the
// missing chests as closed, and an opened chest without a line of its own shows "-".
// Opening needs a signed-in player (otherwise the toast "로그인이 필요합니다").
// No sounds. Main thread only.

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace engine {
class Text;
}

namespace slingcell {

class ChestWindow : public engine::Component {
public:
    static constexpr const char* LOGIN_NEEDED_TOAST = "로그인이 필요합니다";
    static constexpr int CHEST_COUNT = 11;

    engine::Handle<engine::Text> Title;
    engine::Handle<engine::Text> Content;

    void ShowWindow();
    void HideWindow();
    void ShowNextChestText();
    void ShowPreviousChestText();

    // The chest index of the page shown, 0 to 10.
    [[nodiscard]] int CurrentChestIndex() const { return currentChestIndex; }

    static void Describe(engine::TypeBuilder<ChestWindow>& t);

private:
    void ShowChestText(int chestIndex);

    int currentChestIndex = 0;
    std::vector<bool> chestCheckList;
    int pageFontSize = -1;   // the page's own size from the scene, noted on first use
};

}  // namespace slingcell
