// After warm-up a steady frame of the benchmark world makes no heap allocation:
// every allocation made while frames run is counted by replacing operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/world/BenchComponents.h"
#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsWorld.h"

// The replacement operators pair malloc with free themselves; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> allocations{0};
std::atomic<bool> counting{false};
}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

    allocations = 0;
    counting = true;
    for (int i = 0; i < 2000; ++i) runtime.RunFrame(frame);
    counting = false;
    EXPECT_EQ(allocations.load(), 0) << "heap allocations in 2000 steady frames (launches, teleports, pickups and saws included)";
}
