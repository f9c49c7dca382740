/*
 * Reads and writes the settings straight through to the preferences and keeps no copy, so each
 * read gives the value stored at that moment.
 */
#include "frontend/SettingManager.h"

#include "audio/AudioManager.h"
#include "engine/core/Runtime.h"
#include "engine/platform/PlatformServices.h"

namespace slingcell {

namespace {
// Looked up at every call, so no pointer outlives the runtime it came from. A null result makes
// readers fall back to defaults and writers return early.
engine::Preferences* Store() {
    engine::Runtime* runtime = engine::Runtime::Current();
    if (!runtime) return nullptr;
    auto* services = runtime->GetSystem<engine::PlatformServices>();
    return services ? &services->Prefs() : nullptr;
}
}  // namespace

float SettingManager::BgmVolume() {
    engine::Preferences* prefs = Store();
    return prefs ? prefs->GetFloat(BGM_VOLUME_KEY, DEFAULT_VOLUME) : DEFAULT_VOLUME;
}

void SettingManager::SetBgmVolume(float value) {
    engine::Preferences* prefs = Store();
    if (!prefs) return;
    // Stored as given, without clamping, and before the audio update, which reads the volume back
    // from here.
    prefs->SetFloat(BGM_VOLUME_KEY, value);
    if (AudioManager* audio = AudioManager::Instance()) audio->UpdateBgmVolume();
}

float SettingManager::EffectVolume() {
    engine::Preferences* prefs = Store();
    return prefs ? prefs->GetFloat(EFFECT_VOLUME_KEY, DEFAULT_VOLUME) : DEFAULT_VOLUME;
}

void SettingManager::SetEffectVolume(float value) {
    engine::Preferences* prefs = Store();
    if (!prefs) return;
    prefs->SetFloat(EFFECT_VOLUME_KEY, value);
    if (AudioManager* audio = AudioManager::Instance()) audio->UpdateEffectVolume();
}

bool SettingManager::IsShownStoryAlways() {
    engine::Preferences* prefs = Store();
    // An absent key reads as 1 and gives true; a stored 0 or 2 gives false.
    return prefs ? prefs->GetInt(STORY_KEY, 1) == 1 : true;
}

void SettingManager::SetIsShownStoryAlways(bool value) {
    engine::Preferences* prefs = Store();
    if (!prefs) return;
    prefs->SetInt(STORY_KEY, value ? 1 : 0);
}

}  // namespace slingcell
