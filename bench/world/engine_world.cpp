// The benchmark world run by the engine headless: the scene content/scenes/BenchWorld.json
// with the components of BenchComponents, one frame of 0.02 s (one physics step) per
// iteration. Prints first_step_unix and the result line.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/world/BenchComponents.h"
#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsWorld.h"

int main() {
    long steps = 50000;
    if (const char* env = std::getenv("BENCH_STEPS")) steps = std::atol(env);

    engine::RegisterPhysicsComponents();
    bench::RegisterBenchComponents();
    engine::RuntimeOptions options;
    options.ContentDir = BENCH_WORLD_CONTENT;
    options.FixedFrameTime = 0.02;
    engine::Runtime runtime(options);
    engine::InstallPhysics(runtime);
    runtime.LoadSceneNow("BenchWorld");
    auto* player = runtime.Find("Player")->GetComponent<bench::BenchPlayer>();

    engine::FrameInput frame;
    frame.FrameTime = 0.02;
    double unix = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::printf("first_step_unix=%.6f\n", unix);
    auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < steps; ++n) runtime.RunFrame(frame);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine::Vec2 p = runtime.Find("Player")->Position();
    std::printf("steps=%ld launches=%ld sensor_hits=%ld x=%.4f y=%.4f seconds=%.6f\n", steps, player->Launches,
                bench::BenchPickup::Hits, p.x, p.y, seconds);
    return 0;
}
