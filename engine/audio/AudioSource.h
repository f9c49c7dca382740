#pragma once
// A scene component that plays sounds through the runtime's AudioSystem: one clip of
// its own (Play from the start, Stop, IsPlaying, Loop, Volume 0..1) and one-shots of
// any clip over it (PlayOneShot, at the source's volume when it starts; several
// overlap). Streamed sources are music: only one plays at a time across the program.
// Device semantics in detail: AudioDevice.h.
//
// Clips are asset paths ("audio/jump_06.wav") found through Resources::FindAsset and
// loaded once by the AudioSystem; a missing clip logs one error naming it and plays
// nothing. Every effect played (one-shots, and Play on a source that is not streamed)
// is recorded by the AudioSystem (Effects()) and every music start too (Music()), by
// clip name (the file name without extension).
//
// Data fields: Clip, Loop, Volume, PlayOnStart, Streamed. The device source is made
// when the component is created; disabling the component stops it; destroying it
// frees it. Without an AudioSystem in the runtime it logs one error and stays silent.
// Main thread only.

#include <string>
#include <string_view>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioDevice.h"
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace engine {

class AudioSystem;

class AudioSource : public Component {
public:
    bool PlayOnStart = false;
    bool Streamed = false;   // read when the component is created

    // "" (or a missing file) leaves the source without a clip.
    void SetClip(std::string_view assetPath);
    void SetClip(const AudioClip& clip);
    [[nodiscard]] const AudioClip& Clip() const { return clip; }
    void SetLoop(bool value);
    [[nodiscard]] bool Loop() const { return loop; }
    // Clamped to 0..1 (NaN: 0); applies at once to the playing clip.
    void SetVolume(float value);
    [[nodiscard]] float Volume() const { return volume; }

    void Play();
    void Stop();
    [[nodiscard]] bool IsPlaying() const;
    void PlayOneShot(std::string_view assetPath);
    void PlayOneShot(const AudioClip& oneShot);

    void OnCreate() override;
    void OnStart() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Describe(TypeBuilder<AudioSource>& t);

private:
    void LoadClipPath(std::string path);

    AudioClip clip;
    std::string pendingPath;   // from data, loaded on creation
    bool loop = false;
    float volume = 1.0f;
    SourceId source = NO_SOURCE;
    AudioSystem* system = nullptr;
};

}  // namespace engine
