#pragma once
// The runtime's audio service: owns the AudioDevice (a NullAudioDevice when none is
// given, as in headless runs; the desktop passes a MixerAudioDevice), loads clips by
// asset path through Resources::FindAsset (generated audio lives outside the content
// folder: the app adds that folder with Resources::AddAssetDir), advances the device
// once per frame with the real frame time (LateFrame), and writes the run's records of
// effects and music. While the program is in the background (the window lost the
// focus or is minimised) the device is paused: music and effects hold and go on when
// it comes back. Main thread only. Install with InstallAudio (AudioComponents.h).

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioDevice.h"
#include "engine/core/System.h"

namespace engine {

class Runtime;

class AudioSystem final : public System {
public:
    AudioSystem(Runtime& runtime, std::unique_ptr<AudioDevice> device);
    ~AudioSystem() override;

    // The runtime's audio system, or nullptr when not installed.
    [[nodiscard]] static AudioSystem* Of(const Runtime& runtime);

    [[nodiscard]] AudioDevice& Device() { return *device; }

    // The clip at an asset path, loaded once. A path found nowhere logs one error
    // naming it (once per path) and gives a null clip; so does an unreadable file.
    AudioClip LoadClip(std::string_view assetPath, ClipUse use = ClipUse::Effect);

    // The records of a run: every effect played and every music track started, by
    // clip name (null clips are not recorded); in the state dump as records.effects
    // and records.music.
    void RecordEffect(const AudioClip& clip);
    void RecordMusic(const AudioClip& clip);
    [[nodiscard]] const std::vector<std::string>& Effects() const { return effects; }
    [[nodiscard]] const std::vector<std::string>& Music() const { return music; }
    void WriteState(StateWriter& root) const override;

    // Holds the device's sounds while the program is in the background.
    void AfterInput() override;
    void LateFrame() override;

private:
    static constexpr size_t RECORD_ROOM = 4096;
    Runtime& runtime;
    std::unique_ptr<AudioDevice> device;
    std::map<std::string, AudioClip, std::less<>> clips;   // by asset path, null for missing
    std::vector<std::string> effects;
    std::vector<std::string> music;
};

}  // namespace engine
