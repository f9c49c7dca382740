// Aiming makes no heap allocation: a drag held on the real game scene, with the
// preview moving every frame, counted by replacing operator new in this program
// (tests/kit/AllocationCounter).
// The count covers everything a frame does: the controller, the bars, the dots, the
// interface event system's hit tests, physics and the frame loop.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "game/PlayerController.h"
#include "tests/game/GameTestKit.h"
#include "tests/kit/AllocationCounter.h"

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

    CountedAllocations counted;
    for (int i = 0; i < 300; ++i)
        kit.MoveTo({start.x - 100.0f - static_cast<float>(i % 200), start.y - 100.0f - static_cast<float>(i % 150)});
    EXPECT_EQ(counted.Stop(), 0) << "heap allocations in 300 frames of aiming";
    EXPECT_TRUE(kit.Controller().IsAiming());
}

}  // namespace
}  // namespace slingcell::test
