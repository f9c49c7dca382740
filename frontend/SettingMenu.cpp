/*
 * Ties the three setting controls to SettingManager in both directions. OnCreate attaches the
 * change handlers, and each enabling loads the stored values into the controls, which can run
 * those same handlers. Changes are stored at once, so there is no separate save step.
 */
#include "frontend/SettingMenu.h"

#include "audio/AudioManager.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "frontend/SettingManager.h"

namespace slingcell {

void SettingMenu::OnCreate() {
    // The handlers belong to the controls, not to this menu, so they hold a checked handle in case
    // a control outlives it.
    engine::Handle<SettingMenu> self(this);
    if (engine::Slider* slider = BgmSlider.Get())
        slider->OnValueChanged.Add([self](float v) {
            if (SettingMenu* menu = self.Get()) menu->BgmSliderChanged(v);
        });
    if (engine::Slider* slider = EffectSlider.Get())
        slider->OnValueChanged.Add([self](float v) {
            if (SettingMenu* menu = self.Get()) menu->EffectSliderChanged(v);
        });
    if (engine::Toggle* toggle = ShowStoryToggle.Get())
        toggle->OnValueChanged.Add([self](bool on) {
            if (SettingMenu* menu = self.Get()) menu->ShowStoryToggleChanged(on);
        });
}

void SettingMenu::OnEnable() {
    // Setting a control to the value it already shows fires nothing; a different
    // value fires its handler like a user's change.
    if (engine::Slider* slider = BgmSlider.Get()) slider->SetValue(SettingManager::BgmVolume());
    if (engine::Slider* slider = EffectSlider.Get()) slider->SetValue(SettingManager::EffectVolume());
    // The description is written just by the toggle's handler. When the stored value equals the
    // one shown, the handler does not run and the text stays as it was.
    if (engine::Toggle* toggle = ShowStoryToggle.Get()) toggle->SetIsOn(SettingManager::IsShownStoryAlways());
}

void SettingMenu::BgmSliderChanged(float value) { SettingManager::SetBgmVolume(value); }

void SettingMenu::EffectSliderChanged(float value) {
    // Stored first, so the sample sound below plays at the new volume. A change made while the
    // panel is hidden is stored silently.
    SettingManager::SetEffectVolume(value);
    if (Object().ActiveInHierarchy()) AudioManager::PlayEffect("jump_06");
}

void SettingMenu::ShowStoryToggleChanged(bool isOn) {
    SettingManager::SetIsShownStoryAlways(isOn);
    if (engine::Text* description = ShowStoryDescription.Get())
        description->SetText(isOn ? STORY_ALWAYS_TEXT : STORY_ONCE_TEXT);
    if (Object().ActiveInHierarchy()) AudioManager::PlayEffect(isOn ? "button_click_01" : "button_click_02");
}

void SettingMenu::Describe(engine::TypeBuilder<SettingMenu>& t) {
    t.Field("BgmSlider", &SettingMenu::BgmSlider);
    t.Field("EffectSlider", &SettingMenu::EffectSlider);
    t.Field("ShowStoryToggle", &SettingMenu::ShowStoryToggle);
    t.Field("ShowStoryDescription", &SettingMenu::ShowStoryDescription);
}

}  // namespace slingcell
