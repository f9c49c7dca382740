#pragma once
// The sound card through SDL2_mixer: 44100 Hz stereo, 32 mixing channels for effects
// and one stream for music (SDL2_mixer plays one Mix_Music at a time, hence one
// streamed source playing at a time).
//
// When the sound card cannot be opened (no audio device, SDL_AUDIODRIVER naming a
// driver that is not there, a second mixer device while one is open) the device
// logs one error line and goes on silently: it then behaves exactly like
// NullAudioDevice (plays modelled on its clock, advanced by Update), so the game
// runs on unchanged.
//
// Semantics of sources: see AudioDevice.h. The device owns SDL's audio subsystem
// while it lives (SDL_InitSubSystem/SDL_QuitSubSystem, reference-counted by SDL) and
// every clip it loaded: handles that outlive it play nothing. Destroy it before any
// SDL_Quit of the program, which would close the audio under it. Main thread only; SDL's
// audio thread only mixes and never calls back into this class.

#include "engine/audio/AudioDevice.h"

#include <memory>

namespace engine {

class MixerAudioDevice final : public AudioDevice {
public:
    MixerAudioDevice();
    ~MixerAudioDevice() override;
    MixerAudioDevice(const MixerAudioDevice&) = delete;
    MixerAudioDevice& operator=(const MixerAudioDevice&) = delete;

    AudioClip LoadClip(const std::filesystem::path& file, ClipUse use = ClipUse::Effect) override;
    SourceId CreateSource(bool streamed) override;
    void DestroySource(SourceId source) override;
    void SetClip(SourceId source, const AudioClip& clip) override;
    [[nodiscard]] AudioClip GetClip(SourceId source) const override;
    void SetLoop(SourceId source, bool loop) override;
    [[nodiscard]] bool IsLooping(SourceId source) const override;
    void SetVolume(SourceId source, float volume) override;
    [[nodiscard]] float GetVolume(SourceId source) const override;
    void Play(SourceId source) override;
    void Stop(SourceId source) override;
    [[nodiscard]] bool IsPlaying(SourceId source) const override;
    void PlayOneShot(SourceId source, const AudioClip& clip) override;
    [[nodiscard]] int ActiveVoices() const override;
    void Update(double realDeltaSeconds) override;
    void SetPaused(bool paused) override;
    [[nodiscard]] bool IsPaused() const override;
    [[nodiscard]] bool IsSilent() const override;

    // The mixing channel that plays the source's own clip, or -1 (streamed sources,
    // nothing playing, silent device). For tests and diagnostics.
    [[nodiscard]] int ChannelOf(SourceId source) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace engine
