/*
 * Enters the three audio component types in the global registry, each under the name of its class.
 */
#include "audio/AudioComponents.h"

#include "audio/AudioManager.h"
#include "audio/BgmAudio.h"
#include "audio/EffectAudio.h"
#include "engine/core/Registry.h"

namespace slingcell {

void RegisterAudioComponents() {
    engine::Registry& r = engine::Registry::Global();
    r.Register<AudioManager>("AudioManager");
    r.Register<BgmAudio>("BgmAudio");
    r.Register<EffectAudio>("EffectAudio");
}

}  // namespace slingcell
