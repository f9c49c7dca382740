#pragma once
// Runs the game in a window until it quits: real clock, SDL input, drawing, sound.
// When replay is given, its frames drive the game instead of the devices, read as they
// are played.

#include <vector>

#include "app/AppOptions.h"
#include "engine/core/Input.h"
#include "engine/core/Replay.h"
#include "engine/core/Runtime.h"

namespace slingcell::app {

// Adds the window (engine::desktop::DesktopPlatform: drawing, device input, toasts)
// and the sound card (MixerAudioDevice, silent when there is none, with the generated
// audio folder as an asset folder). Call it before InstallSystems, so the audio
// system gets the sound card rather than the null device. Throws std::runtime_error
// with a sentence for the player when no window can be opened.
void InstallWindowedSystems(engine::Runtime& runtime, const AppOptions& options);

// The frame loop on the real clock until the game quits or the window is closed (or
// the replay ends). Returns the exit code.
int RunWindowed(engine::Runtime& runtime, const AppOptions& options, engine::ReplayReader* replay);

}  // namespace slingcell::app
