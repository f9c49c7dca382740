#pragma once
// The player's three settings, kept in the preferences store of the running runtime
// (Runtime::Current()) and reached only through these static accessors:
//   "BgmVolume"           float, 0.5 when absent   music volume 0..1
//   "EffectVolume"        float, 0.5 when absent   effect volume 0..1
//   "IsShownStoryAlways"  int, 1 when absent       1: a map's story plays every time;
//                                                   anything else reads as false
// Writing a volume stores it, then asks the audio facade (when one exists) to re-read
// it, so the change is heard at once. Without a runtime or preferences store the reads
// give the defaults and the writes do nothing. Main thread only.

#include <string_view>

namespace slingcell {

class SettingManager {
public:
    static constexpr std::string_view BGM_VOLUME_KEY = "BgmVolume";
    static constexpr std::string_view EFFECT_VOLUME_KEY = "EffectVolume";
    static constexpr std::string_view STORY_KEY = "IsShownStoryAlways";
    static constexpr float DEFAULT_VOLUME = 0.5f;

    [[nodiscard]] static float BgmVolume();
    static void SetBgmVolume(float value);
    [[nodiscard]] static float EffectVolume();
    static void SetEffectVolume(float value);
    [[nodiscard]] static bool IsShownStoryAlways();
    static void SetIsShownStoryAlways(bool value);

    SettingManager() = delete;
};

}  // namespace slingcell
