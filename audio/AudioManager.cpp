#include "audio/AudioManager.h"

namespace slingcell {

void AudioManager::StartMenuBgm() {}
void AudioManager::StartBgm_GameScene() {}
void AudioManager::PlayEffectSound(std::string_view) {}
void AudioManager::UpdateBgmVolume() {}
void AudioManager::UpdateEffectVolume() {}
void AudioManager::StopBgm() {}
void AudioManager::StartGameBgm_TrueEnding() {}
void AudioManager::OnCreate() {}
void AudioManager::OnStart() {}
void AudioManager::OnDestroy() {}
void AudioManager::Describe(engine::TypeBuilder<AudioManager>&) {}

}  // namespace slingcell
