#include "app/Windowed.h"

#include <chrono>
#include <thread>

#include "engine/core/Log.h"

namespace slingcell::app {

void InstallWindowedSystems(engine::Runtime&, const AppOptions&) {}

// Until the desktop window exists this runs the same loop on the real clock without
// drawing, so the game can be started and quits cleanly.
int RunWindowed(engine::Runtime& runtime, const AppOptions&, const std::vector<engine::FrameInput>* replay) {
    engine::LogError("this build has no window yet; running without one (close with Ctrl+C)");
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    size_t next = 0;
    while (!runtime.QuitRequested()) {
        if (replay) {
            if (next >= replay->size()) break;
            runtime.RunFrame((*replay)[next++]);
        } else {
            auto now = clock::now();
            engine::FrameInput& input = runtime.NextInput();
            input.FrameTime = std::chrono::duration<double>(now - last).count();
            last = now;
            runtime.RunFrame();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return 0;
}

}  // namespace slingcell::app
