#include "app/Windowed.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/FrameStats.h"
#include "engine/audio/AudioComponents.h"
#include "engine/audio/MixerAudioDevice.h"
#include "engine/core/Log.h"
#include "engine/desktop/DesktopPlatform.h"
#include "engine/platform/Paths.h"

namespace slingcell::app {

namespace {

// Where the generated sounds may be: beside the program (an installed game, a packaged
// one, or the build tree the program sits in), then the build folder this program was
// built in.
void AddAudioFolders(engine::Runtime& runtime) {
    std::vector<std::filesystem::path> candidates;
    if (std::filesystem::path exe = engine::desktop::DesktopPlatform::ExecutableDir(); !exe.empty()) {
        candidates.push_back(exe / ".." / "share" / "slingcell" / "audio");
        candidates.push_back(exe / "content" / "audio");
        candidates.push_back(exe / ".." / "content" / "audio");
    }
#ifdef SLINGCELL_GENERATED_AUDIO_DIR
    candidates.emplace_back(SLINGCELL_GENERATED_AUDIO_DIR);
#endif
    bool found = false;
    for (const auto& dir : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        runtime.GetResources().AddAssetDir(std::filesystem::weakly_canonical(dir, ec));
        found = true;
    }
    if (!found) engine::LogError("no generated audio folder was found (build the content_audio target); the game plays without sound");
}

}  // namespace

void InstallWindowedSystems(engine::Runtime& runtime, const AppOptions& options) {
    engine::Paths paths(APP_NAME, options.DataDir);
    engine::desktop::DesktopOptions desktop;
    desktop.Window.Title = APP_NAME;
    // The same picture as the desktop entry's icon.
    desktop.Window.IconFile = options.ContentDir / "desktop" / (std::string(SLINGCELL_APP_ID) + ".svg");
    if (paths.EnsureDataDir()) desktop.Window.SettingsFile = paths.DataDir() / "window.json";
    desktop.Window.ForceFullscreen = options.Fullscreen;
    // Every text of the game is Korean: without a font for it there is nothing to read.
    desktop.RequireKoreanFont = true;
    // Throws with a sentence for the player when there is no display.
    engine::desktop::DesktopPlatform::Install(runtime, desktop);

    AddAudioFolders(runtime);
    // A missing or failing sound card leaves the device silent; the game goes on.
    engine::InstallAudio(runtime, std::make_unique<engine::MixerAudioDevice>());
}

void ShowFatalError(const std::string& text) {
    engine::desktop::DesktopWindow::ShowError(APP_NAME, std::string(APP_NAME) + " cannot start.\n\n" + text);
}

int RunWindowed(engine::Runtime& runtime, const AppOptions& options, engine::ReplayReader* replay, FrameStats* stats) {
    auto* platform = engine::desktop::DesktopPlatform::Of(runtime);
    if (!platform) {
        engine::LogError("the window was not installed (InstallWindowedSystems)");
        return 1;
    }
    engine::FrameInput recorded;
    if (replay) platform->SkipFrames(options.SkipTo);
    while (!runtime.QuitRequested() && runtime.Queue().ReplayProblem().empty()) {
        if (stats) stats->BeginFrame();
        const engine::FrameInput& live = platform->PollInput();
        if (replay) {
            // The recording drives the game; the devices only close the window.
            if (live.QuitRequested) break;
            if (stats) stats->BeginReplayRead();
            const bool more = replay->Next(recorded);
            if (stats) stats->EndReplayRead();
            if (!more) break;
            runtime.RunFrame(recorded);
        } else {
            runtime.RunFrame(live);
        }
        if (stats) stats->EndFrame(runtime);
    }
    return 0;
}

}  // namespace slingcell::app
