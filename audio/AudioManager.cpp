#include "audio/AudioManager.h"

#include "audio/BgmAudio.h"
#include "audio/EffectAudio.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace slingcell {

void AudioManager::OnCreate() {
    if (AudioManager* live = Instance.Get(); live && live != this) {
        // Only this facade goes: its object and the players on it stay, idle.
        SetEnabled(false);
        return;
    }
    Instance = engine::Handle<AudioManager>(this);
    GetRuntime().KeepAcrossLoads(Object().Root());
}

void AudioManager::OnStart() {
    if (Instance.Get() != this) return;
    if (BgmAudio) UpdateBgmVolume();
    UpdateEffectVolume();
}

void AudioManager::OnDestroy() {
    if (Instance.Get() == this) Instance = {};
}

void AudioManager::StartMenuBgm() {
    if (auto* bgm = BgmAudio.Get()) bgm->StartMenuBgm();
}

void AudioManager::StartBgm_GameScene() {
    if (auto* bgm = BgmAudio.Get()) bgm->StartBgm_GameScene();
}

void AudioManager::PlayEffectSound(std::string_view fileName) {
    if (auto* effects = EffectAudio.Get()) effects->PlayEffectSound(fileName);
}

void AudioManager::UpdateBgmVolume() {
    if (auto* bgm = BgmAudio.Get()) bgm->SetVolume();
}

void AudioManager::UpdateEffectVolume() {
    if (auto* effects = EffectAudio.Get()) effects->SetVolume();
}

void AudioManager::StopBgm() {
    if (auto* bgm = BgmAudio.Get()) bgm->StopBgm();
}

void AudioManager::StartGameBgm_TrueEnding() {
    if (auto* bgm = BgmAudio.Get()) bgm->StartGameBgm_TrueEnding();
}

void AudioManager::Describe(engine::TypeBuilder<AudioManager>& t) {
    t.Field("BgmAudio", &AudioManager::BgmAudio);
    t.Field("EffectAudio", &AudioManager::EffectAudio);
    t.Method("StartMenuBgm", &AudioManager::StartMenuBgm);
    t.Method("StopBgm", &AudioManager::StopBgm);
}

}  // namespace slingcell
