#pragma once
// The audio device layer under the game's audio sources. A source holds one clip and
// a volume and a loop flag; it plays its clip from the start, stops, reports whether
// its clip is playing, and plays one-shots of any clip over whatever it already
// plays. Streamed sources (music) decode while playing; effect sources mix decoded
// clips on free channels.
//
// Semantics shared by every device:
// - Volume is 0..1 (clamped; NaN counts as 0). A change applies at once to the
//   source's playing clip. A one-shot plays at the source's volume at the moment it
//   starts and keeps it (a later change does not reach one-shots already sounding).
// - The loop flag is read when Play starts the clip; changing it while the clip plays
//   takes effect at the next Play.
// - Play restarts the clip from the start when it already plays; with no clip (or a
//   null one) it only stops the clip.
// - SetClip with a clip other than the current one stops the source's playing clip.
// - Stop silences the source: its clip and its one-shots.
// - IsPlaying reports the source's own clip only, not its one-shots.
// - At most one streamed source plays at a time: playing one stops another that plays.
// - Unknown source ids (0, destroyed ones) are ignored; queries on them give
//   "not playing", volume 1, no loop, null clip.
//
// Main thread only. Clips, sources and the device's state never cross threads.

#include "engine/audio/AudioClip.h"

#include <cstdint>
#include <filesystem>

namespace engine {

using SourceId = std::uint32_t;
inline constexpr SourceId NO_SOURCE = 0;

// How a clip will mostly be played; the device prepares that form at load, so the
// first play does not stall. A clip can still be used the other way: the other form
// is prepared when first needed.
enum class ClipUse { Effect, Music };

class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // The clip of file, loaded once and cached by path (later calls give the same
    // handle). A missing or unreadable file: one error line naming the file and the
    // reason, and a null clip. Never throws.
    virtual AudioClip LoadClip(const std::filesystem::path& file, ClipUse use = ClipUse::Effect) = 0;

    // A new source with volume 1, no loop and no clip. streamed: music (one at a time).
    virtual SourceId CreateSource(bool streamed) = 0;
    // Silences the source and forgets it.
    virtual void DestroySource(SourceId source) = 0;

    virtual void SetClip(SourceId source, const AudioClip& clip) = 0;
    [[nodiscard]] virtual AudioClip GetClip(SourceId source) const = 0;
    virtual void SetLoop(SourceId source, bool loop) = 0;
    [[nodiscard]] virtual bool IsLooping(SourceId source) const = 0;
    virtual void SetVolume(SourceId source, float volume) = 0;
    [[nodiscard]] virtual float GetVolume(SourceId source) const = 0;

    virtual void Play(SourceId source) = 0;
    virtual void Stop(SourceId source) = 0;
    [[nodiscard]] virtual bool IsPlaying(SourceId source) const = 0;
    // Plays clip once over what the source plays, on a channel of its own. A null
    // clip plays nothing.
    virtual void PlayOneShot(SourceId source, const AudioClip& clip) = 0;

    // How many sounds are audible now: playing clips (music included) and one-shots.
    [[nodiscard]] virtual int ActiveVoices() const = 0;

    // Called once per frame by the runtime with the real frame time in seconds. The
    // null device advances its clock; a real device keeps its own time.
    virtual void Update(double realDeltaSeconds) = 0;

    // Holds every sound where it is (the program went to the background): nothing is
    // heard and nothing advances until resumed; clips and one-shots then go on from
    // where they were, and a sound started while paused starts on resume. A held clip
    // still counts as playing.
    virtual void SetPaused(bool paused) = 0;
    [[nodiscard]] virtual bool IsPaused() const = 0;

    // True when nothing can be heard: the null device, or a real device that could
    // not open the sound card.
    [[nodiscard]] virtual bool IsSilent() const = 0;
};

}  // namespace engine
