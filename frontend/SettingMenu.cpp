#include "frontend/SettingMenu.h"

namespace slingcell {

void SettingMenu::OnCreate() {}
void SettingMenu::OnEnable() {}
void SettingMenu::Describe(engine::TypeBuilder<SettingMenu>&) {}
void SettingMenu::BgmSliderChanged(float) {}
void SettingMenu::EffectSliderChanged(float) {}
void SettingMenu::ShowStoryToggleChanged(bool) {}

}  // namespace slingcell
