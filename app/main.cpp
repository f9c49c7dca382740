// slingcell: the desktop entry point. Parses the command line, sets up the log and
// the runtime with its systems, loads the first scene and runs the frame loop, in a
// window or headless.
#include <csignal>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "app/AppOptions.h"
#include "app/FrameStats.h"
#include "app/GameSetup.h"
#include "app/Windowed.h"
#include "engine/core/LoadError.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Log.h"
#include "engine/core/Replay.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Log.h"
#include "engine/platform/Paths.h"
#include "engine/platform/PlatformServices.h"
#include "engine/platform/Preferences.h"
#include "game/GameManager.h"

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A folder of the run's own under the system's temp folder, removed at the end.
class RunFolder {
public:
    RunFolder() {
        std::random_device rd;
        std::error_code ec;
        path = std::filesystem::temp_directory_path(ec) / ("slingcell-replay-" + std::to_string(rd()) + std::to_string(rd()));
        if (ec || !std::filesystem::create_directories(path, ec)) path.clear();
    }
    ~RunFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    std::filesystem::path path;
};

// The exit status of a replay whose run went elsewhere than its recording.
constexpr int REPLAY_NOT_REPRODUCED = 3;

int Run(slingcell::app::AppOptions options) {
    // A replay without a data folder of its own gets a temporary one: it never touches
    // the player's settings, saves or device identity.
    std::optional<RunFolder> replayFolder;
    if (!options.ReplayFile.empty() && options.DataDir.empty()) {
        replayFolder.emplace();
        options.DataDir = replayFolder->path;
    }
    engine::Paths paths(slingcell::app::APP_NAME, options.DataDir);
    engine::Log::Options logOptions;
    logOptions.Name = slingcell::app::APP_NAME;
    if (!options.Headless && paths.EnsureDataDir()) logOptions.File = paths.LogFile();
    engine::Log::Setup(logOptions);

    slingcell::app::RegisterAllComponents();

    // A replay is read as it plays: its length costs no memory up front.
    std::unique_ptr<engine::ReplayReader> replay;
    if (!options.ReplayFile.empty()) replay = std::make_unique<engine::ReplayReader>(options.ReplayFile, slingcell::app::APP_NAME);
    // A replay plays with the switches its run had that change what input does.
    if (replay) {
        for (const std::string& option : replay->Header().Options) {
            if (option == "--dev-keys") options.DevKeys = true;
            else if (option == "--no-play-games") options.NoPlayGames = true;
        }
    }
    slingcell::GameManager::DeveloperKeys = options.DevKeys;
    std::string scene = options.Scene;
    if (scene.empty() && replay) scene = replay->Header().Scene;
    if (scene.empty()) scene = slingcell::app::FirstScene();

    engine::RuntimeOptions runtimeOptions;
    runtimeOptions.ContentDir = options.ContentDir;
    runtimeOptions.FixedFrameTime = options.FrameTime;
    engine::Runtime runtime(runtimeOptions);
    // A recording keeps every backend reply with the frame that delivered it; a replay
    // of one delivers them on the same frames and asks no server.
    if (!options.RecordFile.empty()) runtime.Queue().SetReplyMode(engine::MainThreadQueue::ReplyMode::Record);
    if (replay && replay->Header().KeepsReplies) runtime.Queue().SetReplyMode(engine::MainThreadQueue::ReplyMode::Replay);
    // The window and the sound card first: the audio system then takes the sound card
    // instead of the null device that InstallSystems would give it.
    if (!options.Headless) slingcell::app::InstallWindowedSystems(runtime, options);
    // A replay plays on the settings it was recorded with, in memory, and with a local
    // server of its own, so it plays as recorded whatever the player's settings are.
    slingcell::app::InstallSystems(runtime, options, paths, /*persistent=*/!replay);
    engine::Preferences& prefs = engine::PlatformServices::Of(runtime).Prefs();
    if (replay) prefs.Restore(replay->Header().Settings);

    std::unique_ptr<engine::ReplayWriter> recorder;
    if (!options.RecordFile.empty()) {
        engine::ReplayHeader header{scene, prefs.Snapshot(), {}, true};
        if (options.DevKeys) header.Options.push_back("--dev-keys");
        if (options.NoPlayGames) header.Options.push_back("--no-play-games");
        recorder = std::make_unique<engine::ReplayWriter>(options.RecordFile, slingcell::app::APP_NAME, header);
        runtime.SetInputObserver([&](const engine::FrameInput& frame) { recorder->Write(frame); });
    }

    std::unique_ptr<slingcell::app::FrameStats> stats;
    if (!options.FrameStatsFile.empty()) {
        stats = std::make_unique<slingcell::app::FrameStats>(options.FrameStatsFile);
        if (!stats->Ok()) {
            std::fprintf(stderr, "slingcell: cannot write the frame trace to %s\n", options.FrameStatsFile.c_str());
            return 1;
        }
    }

    runtime.LoadSceneNow(scene);

    int code = 0;
    if (options.Headless) {
        // As fast as possible: the replay's frames, or staged empty input of FrameTime.
        const int64_t limit = options.Frames >= 0 ? options.Frames : (replay ? replay->FrameCount() : 600);
        engine::FrameInput frame;
        for (int64_t i = 0; i < limit && !runtime.QuitRequested() && runtime.Queue().ReplayProblem().empty(); ++i) {
            if (stats) stats->BeginFrame();
            if (stats && replay) stats->BeginReplayRead();
            const bool recorded = replay && replay->Next(frame);
            if (stats && replay) stats->EndReplayRead();
            if (recorded) runtime.RunFrame(frame);
            else runtime.RunFrame();
            if (stats) stats->EndFrame(runtime);
        }
    } else {
        code = slingcell::app::RunWindowed(runtime, options, replay.get(), stats.get());
    }
    if (stats) stats->Finish();
    // A replay that went elsewhere than its recording says so instead of ending there.
    if (const std::string& problem = runtime.Queue().ReplayProblem(); !problem.empty()) {
        std::fprintf(stderr, "slingcell: the replay cannot be reproduced: %s\n", problem.c_str());
        engine::LogError("the replay cannot be reproduced: " + problem);
        code = REPLAY_NOT_REPRODUCED;
    }

    if (!options.DumpStateFile.empty() && !WriteFile(options.DumpStateFile, runtime.DumpState())) {
        engine::LogError("could not write the state dump to " + options.DumpStateFile);
        code = code ? code : 1;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Memory given back when it is freed. glibc raises its mmap threshold to the size
    // of every large block freed, after which a texture's or a raster's pixels (a
    // background is 12 MB) come from the heap and stay resident once freed; a fixed
    // threshold keeps such blocks mapped on their own and unmapped on free. Two
    // arenas instead of one per thread that ever allocates (the renderer's, the
    // server's and the audio threads): the game's threads barely contend for them.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    mallopt(M_ARENA_MAX, 2);
#endif
    // A peer that closes its end while a request or reply is being written must give an
    // error on that connection, not end the game.
    std::signal(SIGPIPE, SIG_IGN);
    auto parsed = slingcell::app::ParseOptions(argc, argv);
    if (!parsed.Options) return parsed.ExitCode;
    // A player who started the game from a desktop launcher has no terminal: a
    // windowed run says why it stops in a message window too.
    const bool windowed = !parsed.Options->Headless;
    try {
        return Run(*parsed.Options);
    } catch (const engine::LoadError& e) {
        // A broken content file names itself; the game does not guess around it.
        std::fprintf(stderr, "slingcell: %s\n", e.what());
        engine::LogError(e.what());
        if (windowed) slingcell::app::ShowFatalError(e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "slingcell: %s\n", e.what());
        engine::LogError(e.what());
        if (windowed) slingcell::app::ShowFatalError(e.what());
        return 1;
    }
}
