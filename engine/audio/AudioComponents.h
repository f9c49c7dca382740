#pragma once
// Registration of the audio components (AudioSource) in the global registry, and
// installation of the audio system in a runtime.
//   RegisterAudioComponents(): once at start-up, before loading scenes.
//   InstallAudio(runtime, device): before the first scene loads; a null device means
//   a NullAudioDevice (headless). Installing twice returns the first system.

#include <memory>

namespace engine {

class Runtime;
class AudioDevice;
class AudioSystem;

void RegisterAudioComponents();
AudioSystem& InstallAudio(Runtime& runtime, std::unique_ptr<AudioDevice> device = nullptr);

}  // namespace engine
