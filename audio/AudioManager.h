#pragma once
// The game's audio facade: one instance for the whole program, created with the first
// scene and kept across scene loads (engine::SingleInstance); every other component
// talks to it only, through AudioManager::Instance():
//   if (auto* audio = slingcell::AudioManager::Instance()) audio->StartMenuBgm();
//   slingcell::AudioManager::PlayEffect("item");   // the common case, in one call
// It forwards to its music player (BgmAudio) and effect player (EffectAudio), which sit
// on its object or under it. A second facade created while one is live (the first
// scene loaded again) removes only itself; its object stays, idle. When the surviving
// facade starts it applies both stored volumes. Main thread only.

#include <string_view>

#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/core/SingleInstance.h"

namespace slingcell {

class BgmAudio;
class EffectAudio;

class AudioManager : public engine::SingleInstance<AudioManager, engine::Duplicate::DisableComponent> {
public:
    // The live facade plays the first effect clip whose name contains fileName;
    // nothing happens without a facade or without an effect player.
    static void PlayEffect(std::string_view fileName);

    engine::Handle<slingcell::BgmAudio> BgmAudio;        // the music player (scene field)
    engine::Handle<slingcell::EffectAudio> EffectAudio;  // the effect player (scene field)

    void StartMenuBgm();
    // Music for GameManager::MapNum: the season, silence on map 50, the normal ending beyond.
    void StartBgm_GameScene();
    // Plays the first effect clip whose name contains fileName; nothing without an effect player.
    void PlayEffectSound(std::string_view fileName);
    // Re-read the stored volumes (SettingManager) into the sources.
    void UpdateBgmVolume();
    void UpdateEffectVolume();
    // Stops the music source; which music runs (season, track) is not touched.
    void StopBgm();
    void StartGameBgm_TrueEnding();

    void OnStart() override;
    static void Describe(engine::TypeBuilder<AudioManager>& t);
};

}  // namespace slingcell
