#pragma once
// The headless audio device: nothing sounds, but every play is recorded (clip name,
// source, one-shot or not, volume, loop, time) in order, and "playing" is modelled
// on the device's own clock: a clip plays for its nominal duration from the moment
// it starts, or until stopped; a looping clip, or one of unknown length, plays until
// stopped. The clock moves only through Update (or Advance), so a test controls it.
//
// Clips come from files (the headers of WAV, Ogg Vorbis/Opus and MIDI give the length;
// other formats load with an unknown length; a missing file or a damaged header is an
// error and a null clip) or are made up with MakeClip. Semantics of sources: see AudioDevice.h. Main thread only.

#include "engine/audio/AudioDevice.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class NullAudioDevice final : public AudioDevice {
public:
    struct PlayRecord {
        std::string ClipName;
        SourceId Source = NO_SOURCE;
        bool OneShot = false;  // false: the source played its own clip
        float Volume = 1;      // the source's volume when the play started
        bool Loop = false;     // the loop flag of a source play (false for one-shots)
        double Time = 0;       // device time in seconds when it started
    };

    NullAudioDevice();
    ~NullAudioDevice() override;

    // A clip that exists only in this device, with the given name and length in
    // seconds (negative: unknown length, plays until stopped).
    AudioClip MakeClip(std::string name, double durationSeconds);

    // Every play since creation or the last ClearRecord, oldest first.
    [[nodiscard]] const std::vector<PlayRecord>& Record() const { return record; }
    void ClearRecord() { record.clear(); }

    // Device time in seconds since creation.
    [[nodiscard]] double Now() const { return now; }
    // Moves the clock forward (negative values are ignored); same as Update.
    void Advance(double seconds);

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
    void Update(double realDeltaSeconds) override { Advance(realDeltaSeconds); }
    // While paused the clock stands still (Update and Advance do nothing).
    void SetPaused(bool paused_) override { paused = paused_; }
    [[nodiscard]] bool IsPaused() const override { return paused; }
    [[nodiscard]] bool IsSilent() const override { return true; }

private:
    bool paused = false;
    struct Voice {
        AudioClip Clip;
        double Start = 0;
        bool Loop = false;
    };
    struct Source {
        bool Streamed = false;
        AudioClip Clip;
        bool Loop = false;
        float Volume = 1;
        bool Started = false;  // Voice below is the clip started by Play
        Voice Main;
        std::vector<Voice> OneShots;
    };

    [[nodiscard]] bool Sounding(const Voice& voice) const;
    [[nodiscard]] bool Owns(const AudioClip& clip) const;
    Source* Find(SourceId id);
    [[nodiscard]] const Source* Find(SourceId id) const;

    double now = 0;
    SourceId nextId = 1;
    std::map<SourceId, Source> sources;
    std::unordered_map<std::string, AudioClip> cache;  // by normalised path
    std::vector<PlayRecord> record;
};

}  // namespace engine
