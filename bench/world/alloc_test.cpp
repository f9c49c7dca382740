// After warm-up a steady frame of the benchmark world makes no heap allocation:
// every allocation made while frames run is counted by replacing operator new
// (tests/kit/AllocationCounter).
#include <gtest/gtest.h>

#include "bench/world/BenchComponents.h"
#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsWorld.h"
#include "tests/kit/AllocationCounter.h"

TEST(SteadyFrame, MakesNoHeapAllocationAfterWarmUp) {
    engine::RegisterPhysicsComponents();
    bench::RegisterBenchComponents();
    engine::RuntimeOptions options;
    options.ContentDir = BENCH_WORLD_CONTENT;
    engine::Runtime runtime(options);
    engine::InstallPhysics(runtime);
    runtime.LoadSceneNow("BenchWorld");
    engine::FrameInput frame;
    frame.FrameTime = 0.02;
    // Warm-up: contacts, the broad phase and every pool reach their working size.
    for (int i = 0; i < 3000; ++i) runtime.RunFrame(frame);

    slingcell::test::CountedAllocations counted;
    for (int i = 0; i < 2000; ++i) runtime.RunFrame(frame);
    EXPECT_EQ(counted.Stop(), 0) << "heap allocations in 2000 steady frames (launches, teleports, pickups and saws included)";
}
