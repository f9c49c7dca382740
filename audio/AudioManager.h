#pragma once
// The game's audio facade: one instance for the whole program, created with the first
// scene and kept across scene loads; every other component talks to it only, through
// AudioManager::Instance:
//   if (auto* audio = slingcell::AudioManager::Instance.Get()) audio->PlayEffectSound("item");
// It forwards to its music player (BgmAudio) and effect player (EffectAudio), which sit
// on its object or under it. A second facade created while one is live (the first
// scene loaded again) removes only itself; its object stays, idle. When the surviving
// facade starts it applies both stored volumes. Main thread only.

#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace slingcell {

class BgmAudio;
class EffectAudio;

class AudioManager : public engine::Component {
public:
    // The single live facade; empty until the first one is created (and once it is gone).
    static inline engine::Handle<AudioManager> Instance;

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

    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;
    static void Describe(engine::TypeBuilder<AudioManager>& t);
};

}  // namespace slingcell
