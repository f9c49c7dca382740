// The engine's assertions: in the debug and sanitizer builds a broken rule of the
// runtime or the physics world stops the program and names itself; release builds
// check nothing.
#include <gtest/gtest.h>

#include <thread>

#include "TestRuntime.h"
#include "engine/core/Assert.h"

using namespace engine;

namespace {

#ifdef NDEBUG
#define SKIP_WITHOUT_ASSERTIONS() GTEST_SKIP() << "assertions are off in this build"
#else
#define SKIP_WITHOUT_ASSERTIONS() (void)0
#endif

// Runs a whole frame from inside its own frame hook.
class Reentrant final : public Component {
public:
    void OnFrame() override { GetRuntime().RunFrame(); }
};

TEST(EngineAssertDeathTest, AFrameRunFromInsideAFrameStopsTheProgram) {
    SKIP_WITHOUT_ASSERTIONS();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto runtime = enginetest::MakeRuntime();
            runtime->CreateObject("Loop").AddComponent<Reentrant>();
            runtime->RunFrame();
        },
        "a frame cannot be run from inside a frame");
}

TEST(EngineAssertDeathTest, AnObjectMadeOnAnotherThreadStopsTheProgram) {
    SKIP_WITHOUT_ASSERTIONS();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto runtime = enginetest::MakeRuntime();
            std::thread other([&] { runtime->CreateObject("Elsewhere"); });
            other.join();
        },
        "on the runtime's own thread only");
}

}  // namespace
