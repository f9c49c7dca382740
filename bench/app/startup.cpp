// Start-up of the windowed game, measured as the program does it: the runtime, the
// window and the sound card, the game's systems, the scene loaded and its first frame
// drawn and presented (DesktopPlatform::FramesDrawn becomes 1). Every iteration is a
// whole start (window, fonts, sprites and the scene file again); the first one in the
// process also meets the drivers and caches for the first time. The program's own
// loading of its shared libraries before main (about 25 ms) is not in it. The last
// benchmark draws steady frames of the demo scene without the 60 Hz pacing.
//
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/app/bench_app_startup
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/AppOptions.h"
#include "app/GameSetup.h"
#include "app/Windowed.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/desktop/DesktopPlatform.h"
#include "engine/platform/Paths.h"

namespace {

struct Game {
    std::unique_ptr<engine::Runtime> runtime;
    engine::desktop::DesktopPlatform* platform = nullptr;
};

slingcell::app::AppOptions Options() {
    slingcell::app::AppOptions options;
    options.ContentDir = BENCH_APP_CONTENT;
    options.DataDir = std::filesystem::temp_directory_path() / ("slingcell-bench-app-" + std::to_string(::getpid()));
    return options;
}

// What main() does up to the first frame.
Game Start(const slingcell::app::AppOptions& options, const std::string& scene) {
    Game g;
    slingcell::app::RegisterAllComponents();
    engine::RuntimeOptions runtimeOptions;
    runtimeOptions.ContentDir = options.ContentDir;
    g.runtime = std::make_unique<engine::Runtime>(runtimeOptions);
    slingcell::app::InstallWindowedSystems(*g.runtime, options);
    slingcell::app::InstallSystems(*g.runtime, options, engine::Paths(slingcell::app::APP_NAME, options.DataDir), /*persistent=*/true);
    g.runtime->LoadSceneNow(scene);
    g.platform = engine::desktop::DesktopPlatform::Of(*g.runtime);
    g.runtime->RunFrame(g.platform->PollInput());
    return g;
}

void Quiet() {
    engine::SetLogSink([](engine::LogLevel level, std::string_view message) {
        if (level == engine::LogLevel::Error) fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    });
}

// Each iteration is one start-up; scene 0 is the program's first scene, 1 the demo.
void StartupToFirstFrame(benchmark::State& state) {
    Quiet();
    auto options = Options();
    std::string scene = state.range(0) == 0 ? slingcell::app::FirstScene() : "Demo";
    for (auto _ : state) {
        Game g = Start(options, scene);
        if (g.platform->FramesDrawn() != 1) state.SkipWithError("no frame was drawn");
        state.PauseTiming();
        g.runtime.reset();
        state.ResumeTiming();
    }
    state.SetLabel(scene);
    std::error_code ec;
    std::filesystem::remove_all(options.DataDir, ec);
}
// The first start in the process: the drivers, fontconfig's caches and the files are
// met for the first time, as when a player starts the game.
void BM_FirstStartToFirstFrame(benchmark::State& state) { StartupToFirstFrame(state); }
BENCHMARK(BM_FirstStartToFirstFrame)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// Later starts in the same process (warm libraries).
void BM_StartToFirstFrame(benchmark::State& state) { StartupToFirstFrame(state); }
BENCHMARK(BM_StartToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DemoFrame(benchmark::State& state) {
    Quiet();
    auto options = Options();
    Game g = Start(options, "Demo");
    g.platform->SetPacedFrameRate(0.0);   // the cost of a frame, not the 60 Hz pacing
    for (auto _ : state) g.runtime->RunFrame(g.platform->PollInput());
    state.counters["frames"] = static_cast<double>(g.platform->FramesDrawn());
    g.runtime.reset();
    std::error_code ec;
    std::filesystem::remove_all(options.DataDir, ec);
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
