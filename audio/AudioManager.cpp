/*
 * Passes audio requests on to the music and effect players held in two handles. A player that is
 * missing turns its calls into no-ops, so callers need no checks of their own beyond having a
 * facade. Volumes aren't passed along: the update calls only tell a player to set its own.
 */
#include "audio/AudioManager.h"

#include "audio/BgmAudio.h"
#include "audio/EffectAudio.h"

namespace slingcell {

void AudioManager::PlayEffect(std::string_view fileName) {
    if (AudioManager* audio = Instance()) audio->PlayEffectSound(fileName);
}

void AudioManager::OnStart() {
    // A duplicate facade stops here, leaving the volumes to the surviving one.
    if (!IsInstance()) return;
    if (BgmAudio) UpdateBgmVolume();
    UpdateEffectVolume();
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
    // Of the forwarding methods, just these two are registered by name; the others are called from
    // C++.
    t.Method("StartMenuBgm", &AudioManager::StartMenuBgm);
    t.Method("StopBgm", &AudioManager::StopBgm);
}

}  // namespace slingcell
