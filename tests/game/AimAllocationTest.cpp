// Aiming makes no heap allocation: a drag held on the real game scene, with the
// preview moving every frame, counted by replacing operator new in this program.
// The count covers everything a frame does: the controller, the bars, the dots, the
// interface event system's hit tests, physics and the frame loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/Log.h"
#include "game/PlayerController.h"
#include "tests/game/GameTestKit.h"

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

namespace slingcell::test {
namespace {

TEST(Aiming, MakesNoHeapAllocationPerFrame) {
    GameKit kit;
    kit.LoadGame();
    // The interface test's trace line goes to a sink that keeps nothing.
    engine::SetLogSink([](engine::LogLevel, std::string_view) {});
    auto& in = kit.Rt().NextInput();
    in.Touches.reserve(4);
    in.KeysHeld.reserve(4);
    const engine::Vec2 start{960.0f, 540.0f};
    kit.Press(start);
    // Warm-up: every parameter, dot and pool reaches its working size.
    for (int i = 0; i < 60; ++i) kit.MoveTo({start.x - 100.0f - static_cast<float>(i), start.y - 200.0f});
    ASSERT_TRUE(kit.Controller().IsAiming());

    allocations = 0;
    counting = true;
    for (int i = 0; i < 300; ++i)
        kit.MoveTo({start.x - 100.0f - static_cast<float>(i % 200), start.y - 100.0f - static_cast<float>(i % 150)});
    counting = false;
    EXPECT_EQ(allocations.load(), 0) << "heap allocations in 300 frames of aiming";
    EXPECT_TRUE(kit.Controller().IsAiming());
}

}  // namespace
}  // namespace slingcell::test
