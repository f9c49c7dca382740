#pragma once
// Runs the game in a window until it quits: real clock, SDL input, drawing, sound.
// When replay is given, its frames drive the game instead of the devices, read as they
// are played.

#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "engine/core/Input.h"
#include "engine/core/Replay.h"
#include "engine/core/Runtime.h"

namespace slingcell::app {

class FrameStats;

// Adds the window (engine::desktop::DesktopPlatform: drawing, device input, toasts)
// and the sound card (MixerAudioDevice, silent when there is none, with the generated
// audio folder as an asset folder). Call it before InstallSystems, so the audio
// system gets the sound card rather than the null device. Throws std::runtime_error
// with a sentence for the player when no window can be opened or no Korean font is
// installed (labels would all be blank).
void InstallWindowedSystems(engine::Runtime& runtime, const AppOptions& options);

// Shows why the game cannot go on in a plain message window (SDL's message box), for
// a player who started it from a desktop launcher and sees no terminal. Returns when
// the player closes it; does nothing where no window can be shown (no display).
void ShowFatalError(const std::string& text);

// The frame loop on the real clock until the game quits or the window is closed (or
// the replay ends). Returns the exit code.
int RunWindowed(engine::Runtime& runtime, const AppOptions& options, engine::ReplayReader* replay, FrameStats* stats);

}  // namespace slingcell::app
