#pragma once
// The effect player: plays short sound effects by name over one another on the audio
// source of its own object. PlayEffectSound walks EffectClips in list order and plays
// the first clip whose name (file name without extension) contains the requested name
// (ordinal, case-sensitive), once, at the source's volume; no match plays nothing and
// reports nothing. Clips are asset paths ("effects/jump_06.ogg"), loaded when
// the player is created. Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace engine {
class AudioSource;
}

namespace slingcell {

class EffectAudio : public engine::Component {
public:
    std::vector<std::string> EffectClips;   // asset paths, in lookup order

    // The effect source's volume becomes SettingManager::EffectVolume().
    void SetVolume();
    void PlayEffectSound(std::string_view fileName);
    [[nodiscard]] engine::AudioSource* Source() const;

    void OnCreate() override;
    static void Describe(engine::TypeBuilder<EffectAudio>& t);

private:
    engine::Handle<engine::AudioSource> audioSource;
    std::vector<engine::AudioClip> clips;   // loaded EffectClips, same order
};

}  // namespace slingcell
