#pragma once
// Runs the game in a window until it quits: real clock, SDL input, drawing, sound.
// When replay is given, its frames drive the game instead of the devices.

#include <vector>

#include "app/AppOptions.h"
#include "engine/core/Input.h"
#include "engine/core/Runtime.h"

namespace slingcell::app {

// Adds the window, drawing, the audio device and toasts, before the first scene loads.
void InstallWindowedSystems(engine::Runtime& runtime, const AppOptions& options);

int RunWindowed(engine::Runtime& runtime, const AppOptions& options, const std::vector<engine::FrameInput>* replay);

}  // namespace slingcell::app
