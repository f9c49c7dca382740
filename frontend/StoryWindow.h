#pragma once
// The story collection window: pages through the story of each map ("Story{0}" of the
// phrase table) from map 1 up to the highest map reached, the preferences key
// "StoryNum", which opening raises to the saved stage when that is higher. Opening
// needs a signed-in player (otherwise the toast "로그인이 필요합니다", silently);
// it opens on the highest page. Paging clicks in any case; a turn to the next page
// writes the trace line "ShowNextStoryText_1". Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace engine {
class Text;
}

namespace slingcell {

class StoryWindow : public engine::Component {
public:
    static constexpr const char* LOGIN_NEEDED_TOAST = "로그인이 필요합니다";
    static constexpr const char* NOT_STARTED_TEXT = "게임을 시작해주세요";

    engine::Handle<engine::Text> Title;
    engine::Handle<engine::Text> Content;

    void ShowWindow();
    void HideWindow();
    void ShowNextStoryText();
    void ShowPreviousStoryText();

    // The map number of the page shown.
    [[nodiscard]] int CurrentStoryNum() const { return currentStoryNum; }

    static void Describe(engine::TypeBuilder<StoryWindow>& t);

private:
    void ShowStoryText(int mapNum);

    int currentStoryNum = 0;
};

}  // namespace slingcell
