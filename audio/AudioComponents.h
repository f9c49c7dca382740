#pragma once
// Registers the game's audio components: the audio facade and its music and effect
// players.

namespace slingcell {

void RegisterAudioComponents();

}  // namespace slingcell
