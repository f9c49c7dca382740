/*
 * Turns a scene component's sound calls into calls on the audio device behind the runtime's
 * AudioSystem. OnCreate finds the system, makes a device source and hands it the loop, volume and
 * clip kept so far; before that, or with no system, the setters store values and playing does
 * nothing. Afterwards the setters store a change and pass it on at once. OnDestroy gives the
 * source back and clears the system pointer, which is the test for whether the device may be used.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/AudioHelpers.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace engine {

void AudioSource::OnCreate() {
    system = AudioSystem::Of(GetRuntime());
    if (!system) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            LogError("audio source on \"" + Object().Path() + "\": the audio system is not installed (InstallAudio); it stays silent");
        }
        // system stays null, so the checks in the other methods turn their calls into no-ops.
        return;
    }
    AudioDevice& device = system->Device();
    source = device.CreateSource(Streamed);
    device.SetLoop(source, loop);
    device.SetVolume(source, volume);
    if (!pendingPath.empty()) {
        // Moved out first so the path is not left behind as pending once it has been loaded.
        std::string path = std::move(pendingPath);
        pendingPath.clear();
        SetClip(path);
    } else if (clip) {
        device.SetClip(source, clip);
    }
}

void AudioSource::OnStart() {
    if (PlayOnStart) Play();
}

void AudioSource::OnDisable() {
    if (system) system->Device().Stop(source);
}

void AudioSource::OnDestroy() {
    if (system) system->Device().DestroySource(source);
    source = NO_SOURCE;
    system = nullptr;
}

void AudioSource::LoadClipPath(std::string path) { pendingPath = std::move(path); }

void AudioSource::SetClip(std::string_view assetPath) {
    if (!system) {
        // Before creation (or without audio) only the wish is kept.
        pendingPath = std::string(assetPath);
        return;
    }
    SetClip(system->LoadClip(assetPath, Streamed ? ClipUse::Music : ClipUse::Effect));
}

void AudioSource::SetClip(const AudioClip& value) {
    clip = value;
    if (system) system->Device().SetClip(source, clip);
}

void AudioSource::SetLoop(bool value) {
    loop = value;
    if (system) system->Device().SetLoop(source, loop);
}

void AudioSource::SetVolume(float value) {
    volume = ClampVolume(value);
    if (system) system->Device().SetVolume(source, volume);
}

void AudioSource::Play() {
    if (!system) return;
    system->Device().Play(source);
    // The record follows the request: a non-null clip is noted even if the device found no free
    // channel for it.
    if (Streamed) system->RecordMusic(clip);
    else system->RecordEffect(clip);
}

void AudioSource::Stop() {
    if (system) system->Device().Stop(source);
}

bool AudioSource::IsPlaying() const { return system && system->Device().IsPlaying(source); }

void AudioSource::PlayOneShot(std::string_view assetPath) {
    // LoadClip defaults to ClipUse::Effect, so a one-shot is prepared as an effect even on a
    // streamed source.
    if (system) PlayOneShot(system->LoadClip(assetPath));
}

void AudioSource::PlayOneShot(const AudioClip& oneShot) {
    if (!system || !oneShot) return;
    system->Device().PlayOneShot(source, oneShot);
    system->RecordEffect(oneShot);
}

void AudioSource::Describe(TypeBuilder<AudioSource>& t) {
    t.Property("Clip", &AudioSource::LoadClipPath);
    t.Property("Loop", &AudioSource::SetLoop);
    t.Property("Volume", &AudioSource::SetVolume);
    t.Field("PlayOnStart", &AudioSource::PlayOnStart);
    t.Field("Streamed", &AudioSource::Streamed);
    t.Method("Play", &AudioSource::Play);
    t.Method("Stop", &AudioSource::Stop);
}

}  // namespace engine
