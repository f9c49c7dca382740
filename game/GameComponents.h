#pragma once
// The game folder's components (the run, the player) for the registry, and the run
// state's section of the state dump.

namespace engine {
class Runtime;
}

namespace slingcell {

// Registers the game manager, the player controller and the player event hub (once).
void RegisterGameComponents();
// Adds the "game" section to the runtime's state dump: the run state, the player's
// body, the time scale, the windows shown, the music and effects played. When no audio
// folder is known yet (headless runs), adds the build's generated audio folder so that
// the clips load and their plays are recorded.
void InstallGameState(engine::Runtime& runtime);

}  // namespace slingcell
