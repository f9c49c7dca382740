#pragma once
// What the game is made of: the component types every module registers, the systems a
// runtime needs, and the first scene. Shared by the desktop program, the headless
// runs, the tests that run the whole game and the tools.

#include <string>

#include "app/AppOptions.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Paths.h"

namespace slingcell::app {

// Registers the component types of the engine and of every game module (once).
void RegisterAllComponents();

// Installs the headless systems: physics, platform services (preferences in the data
// folder when persistent, else in memory), interface, audio (null device), and the
// game's services. A windowed run installs its window, drawing and audio device
// first (Windowed.cpp), so the audio system found here is the sound card's.
void InstallSystems(engine::Runtime& runtime, const AppOptions& options, const engine::Paths& paths, bool persistent);

// The scene a run starts in when none is named.
std::string FirstScene();

// Sets the static state that passes from scene to scene (the menu's new-game choice,
// the ending flags, the dialog handed out last) back to how the program starts, for
// tests and tools that run several games in one process.
void ResetCrossSceneState();

}  // namespace slingcell::app
