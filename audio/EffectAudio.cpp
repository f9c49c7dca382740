#include "audio/EffectAudio.h"

namespace slingcell {

void EffectAudio::SetVolume() {}
void EffectAudio::PlayEffectSound(std::string_view) {}
engine::AudioSource* EffectAudio::Source() const { return nullptr; }
void EffectAudio::OnCreate() {}
void EffectAudio::Describe(engine::TypeBuilder<EffectAudio>&) {}

}  // namespace slingcell
