#pragma once
// The settings panel: two sliders (music and effect volume) and a toggle (show a map's
// story every time), each writing its change to SettingManager at once. Handlers are
// attached once, when the panel is created; every time it is enabled it loads the
// controls from the store (music, effect, toggle), which fires a handler only for a
// control whose shown value differs. Moving the effect slider plays "jump_06" as a
// sample while the panel is active; switching the toggle plays "button_click_01" (on)
// or "button_click_02" (off) while active and sets the description line. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace engine {
class Slider;
class Text;
class Toggle;
}  // namespace engine

namespace slingcell {

class SettingMenu : public engine::Component {
public:
    static constexpr const char* STORY_ALWAYS_TEXT = "해당 맵의 스토리를 항상 표시합니다.";
    static constexpr const char* STORY_ONCE_TEXT = "한 번 본 스토리는 다시 표시하지 않습니다.";

    engine::Handle<engine::Slider> BgmSlider;
    engine::Handle<engine::Slider> EffectSlider;
    engine::Handle<engine::Toggle> ShowStoryToggle;
    engine::Handle<engine::Text> ShowStoryDescription;

    void OnCreate() override;
    void OnEnable() override;
    static void Describe(engine::TypeBuilder<SettingMenu>& t);

private:
    void BgmSliderChanged(float value);
    void EffectSliderChanged(float value);
    void ShowStoryToggleChanged(bool isOn);
};

}  // namespace slingcell
