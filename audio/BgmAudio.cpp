#include "audio/BgmAudio.h"

namespace slingcell {

void BgmAudio::StartMenuBgm() {}
void BgmAudio::StartBgm_GameScene() {}
void BgmAudio::StartGameBgm_TrueEnding() {}
void BgmAudio::SetVolume() {}
void BgmAudio::StopBgm() {}
engine::AudioSource* BgmAudio::Source() const { return nullptr; }
void BgmAudio::OnCreate() {}
void BgmAudio::OnFrame() {}
void BgmAudio::Describe(engine::TypeBuilder<BgmAudio>&) {}

}  // namespace slingcell
