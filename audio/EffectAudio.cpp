/*
 * Finds the audio source and loads the clips once, in OnCreate, so that a later play request only
 * searches clips already in memory.
 */
#include "audio/EffectAudio.h"

#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "frontend/SettingManager.h"

namespace slingcell {

engine::AudioSource* EffectAudio::Source() const { return audioSource.Get(); }

void EffectAudio::OnCreate() {
    audioSource = engine::Handle<engine::AudioSource>(Object().GetComponent<engine::AudioSource>());
    // Emptied before the early return, so without an audio system no clip is left to match.
    clips.clear();
    engine::AudioSystem* system = engine::AudioSystem::Of(GetRuntime());
    if (!system) return;
    clips.reserve(EffectClips.size());
    for (const std::string& path : EffectClips) clips.push_back(system->LoadClip(path));
}

void EffectAudio::SetVolume() {
    if (auto* source = Source()) source->SetVolume(SettingManager::EffectVolume());
}

void EffectAudio::PlayEffectSound(std::string_view fileName) {
    engine::AudioSource* source = Source();
    if (!source) return;
    for (const engine::AudioClip& clip : clips) {
        // Clips that test false are skipped. "jump" matches "jump_06"; an empty name matches at
        // position 0, so the first usable clip plays.
        if (clip && clip.Name().find(fileName) != std::string::npos) {
            source->PlayOneShot(clip);
            return;
        }
    }
}

void EffectAudio::Describe(engine::TypeBuilder<EffectAudio>& t) { t.Field("EffectClips", &EffectAudio::EffectClips); }

}  // namespace slingcell
