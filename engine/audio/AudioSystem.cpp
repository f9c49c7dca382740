/*
 * Connects the runtime's frame steps to one audio device and keeps what the sources share: clips
 * by asset path and the name records of a run. Sources reach it through Of, load clips here, drive
 * the device directly and then report what they played. AfterInput brings the device's pause state
 * in line with the background state, and LateFrame passes it the unscaled frame time.
 */
#include "engine/audio/AudioSystem.h"

#include "engine/audio/AudioComponents.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/NullAudioDevice.h"
#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/core/Runtime.h"
#include "engine/core/StateWriter.h"

namespace engine {

AudioSystem::AudioSystem(Runtime& rt, std::unique_ptr<AudioDevice> dev) : runtime(rt), device(std::move(dev)) {
    // Room for a long run's records up front, so playing a sound (a typed character's)
    // does not grow them frame by frame.
    effects.reserve(RECORD_ROOM);
    // Device() dereferences the pointer unchecked, so there must be a device from here on.
    if (!device) device = std::make_unique<NullAudioDevice>();
}

AudioSystem::~AudioSystem() = default;

AudioSystem* AudioSystem::Of(const Runtime& runtime) { return runtime.GetSystem<AudioSystem>(); }

AudioClip AudioSystem::LoadClip(std::string_view assetPath, ClipUse use) {
    if (assetPath.empty()) return {};
    // The key is the path alone: a later call with another use gets the handle of the first load.
    if (auto it = clips.find(assetPath); it != clips.end()) return it->second;
    AudioClip clip;
    std::filesystem::path file = runtime.GetResources().FindAsset(assetPath);
    if (file.empty()) LogError("audio clip \"" + std::string(assetPath) + "\" not found in the content folder or the asset folders");
    else clip = device->LoadClip(file, use);
    // Missing clips are remembered too, so the error shows once.
    clips.emplace(std::string(assetPath), clip);
    return clip;
}

void AudioSystem::RecordEffect(const AudioClip& clip) {
    if (clip) effects.push_back(clip.Name());
}

void AudioSystem::RecordMusic(const AudioClip& clip) {
    if (clip) music.push_back(clip.Name());
}

void AudioSystem::WriteState(StateWriter& root) const {
    StateWriter records = root.Object("records");
    records.Strings("effects", effects);
    records.Strings("music", music);
}

void AudioSystem::AfterInput() {
    const bool background = runtime.GetInput().InBackground();
    // The device's own flag is the state compared, so SetPaused is called on a change and not each
    // frame.
    if (background != device->IsPaused()) device->SetPaused(background);
}

void AudioSystem::LateFrame() { device->Update(runtime.GetTime().UnscaledDeltaTime); }

void RegisterAudioComponents() { Registry::Global().Register<AudioSource>("AudioSource"); }

AudioSystem& InstallAudio(Runtime& runtime, std::unique_ptr<AudioDevice> device) {
    // With a system already there the device passed in is dropped, and the existing one keeps its
    // clips and records.
    if (AudioSystem* existing = AudioSystem::Of(runtime)) return *existing;
    return runtime.AddSystem(std::make_unique<AudioSystem>(runtime, std::move(device)));
}

}  // namespace engine
