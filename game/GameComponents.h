#pragma once
// The game's own components (game, audio and settings modules) for the registry, and
// the run state's section of the state dump.

namespace engine {
class Runtime;
}

namespace slingcell {

// Registers every component of the game, audio and frontend modules (once).
void RegisterGameComponents();
// Adds the "game" section to the runtime's state dump: the run state, the player's
// body, the time scale, the windows shown, the music and effects played. When no audio
// folder is known yet (headless runs), adds the build's generated audio folder so that
// the clips load and their plays are recorded.
void InstallGameState(engine::Runtime& runtime);

}  // namespace slingcell
