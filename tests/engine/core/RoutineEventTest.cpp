// Timed routines (waits in game time, real time, frames; cancelled with their owner)
// and the static multicast event lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestRuntime.h"
#include "engine/core/Event.h"
#include "engine/core/Routine.h"

using namespace engine;

namespace {

// Drives a headless runtime frame by frame to see when coroutine routines resume, end or are
// cancelled, then checks the event lists with no runtime at all. The routines write step numbers
// around their waits into a Progress owned by the test, so the test can read how far one got
// without touching its frame. An object starts a routine, which runs to its first wait at once;
// after that it moves on only inside RunFrame or RunFrames. Routines hold a Progress by reference
// and the fixture's runtime outlives the test body's locals, so each routine must have ended
// before its test returns.
struct Progress {
    int step = 0;
    bool destroyed = false;
};

// Sets destroyed when the routine's frame is torn down (its locals are destroyed).
struct Sentinel {
    Progress* p;
    // C++ destroys a coroutine's locals both when its body ends and when its suspended frame is
    // destroyed, so this flag covers finishing and cancelling alike. The step tells them apart:
    // GameWait leaves 2 when finished and 1 when cancelled in its wait.
    ~Sentinel() { p->destroyed = true; }
};

Routine GameWait(Progress& p, double seconds) {
    Sentinel s{&p};
    p.step = 1;
    co_await WaitSeconds(seconds);
    p.step = 2;
}

Routine RealWait(Progress& p, double seconds) {
    p.step = 1;
    co_await WaitRealSeconds(seconds);
    p.step = 2;
}

Routine Frames(Progress& p) {
    p.step = 1;
    co_await NextFrame();
    p.step = 2;
    co_await NextFrame();
    p.step = 3;
}

Routine Outer(Progress& p, Progress& inner) {
    p.step = 1;
    co_await GameWait(inner, 0.1);
    p.step = 2;
}

class RoutineTest : public ::testing::Test {
protected:
    // With a fixed frame of 0.05 s, a wait of 0.1 s is over after 2 frames and one of 0.2 s after
    // 4.
    std::unique_ptr<Runtime> runtime = enginetest::MakeRuntime(0.05);
};

TEST_F(RoutineTest, StartsAtOnceAndResumesWhenTheGameTimeWaitIsOver) {
    Progress p;
    SceneObject& o = runtime->CreateObject("Owner");
    o.StartRoutine(GameWait(p, 0.2));
    EXPECT_EQ(p.step, 1) << "a started routine runs up to its first wait";
    runtime->RunFrames(3);  // 0.15 s
    EXPECT_EQ(p.step, 1);
    runtime->RunFrame();    // 0.20 s
    EXPECT_EQ(p.step, 2);
    EXPECT_TRUE(p.destroyed);
    EXPECT_EQ(runtime->RoutineCount(), 0u);
}

TEST_F(RoutineTest, GameTimeWaitsFreezeAtTimeScaleZeroWhileRealTimeWaitsGoOn) {
    Progress game, real;
    SceneObject& o = runtime->CreateObject("Owner");
    o.StartRoutine(GameWait(game, 0.1));
    o.StartRoutine(RealWait(real, 0.1));
    // Ten frames are 0.5 s of real time, five times what RealWait needs, but add nothing to game
    // time.
    runtime->GetTime().TimeScale = 0.0f;
    runtime->RunFrames(10);
    EXPECT_EQ(game.step, 1);
    EXPECT_EQ(real.step, 2);
    runtime->GetTime().TimeScale = 1.0f;
    // Two frames at full scale are the whole 0.1 s GameWait asked for.
    runtime->RunFrames(2);
    EXPECT_EQ(game.step, 2);
}

TEST_F(RoutineTest, NextFrameWaitsExactlyOneFrameEachTime) {
    Progress p;
    runtime->CreateObject("Owner").StartRoutine(Frames(p));
    EXPECT_EQ(p.step, 1);
    runtime->RunFrame();
    EXPECT_EQ(p.step, 2);
    runtime->RunFrame();
    EXPECT_EQ(p.step, 3);
}

TEST_F(RoutineTest, DestroyingOrDeactivatingTheOwnerCancelsItsRoutines) {
    Progress a, b;
    SceneObject& first = runtime->CreateObject("First");
    SceneObject& second = runtime->CreateObject("Second");
    first.StartRoutine(GameWait(a, 0.1));
    second.StartRoutine(GameWait(b, 0.1));
    first.Destroy();
    second.SetActive(false);
    // The waits would be over after 2 frames, so a step still at 1 after 5 means cancelled, not
    // merely waiting.
    runtime->RunFrames(5);
    EXPECT_EQ(a.step, 1);
    EXPECT_EQ(b.step, 1);
    EXPECT_TRUE(a.destroyed) << "the routine's locals are destroyed with it";
    EXPECT_TRUE(b.destroyed);
    EXPECT_EQ(runtime->RoutineCount(), 0u);
}

TEST_F(RoutineTest, ARoutineCannotStartOnAnInactiveObject) {
    Progress p;
    SceneObject& o = runtime->CreateObject("Off");
    o.SetActive(false);
    EXPECT_TRUE(o.StartRoutine(GameWait(p, 0.1)).IsNull());
    // The argument builds the routine before StartRoutine can refuse it; a step of 0 shows that
    // building runs none of the body.
    EXPECT_EQ(p.step, 0);
}

TEST_F(RoutineTest, AwaitingARoutineRunsItToItsEndFirst) {
    Progress outer, inner;
    runtime->CreateObject("Owner").StartRoutine(Outer(outer, inner));
    EXPECT_EQ(outer.step, 1);
    // Starting Outer runs straight on into GameWait up to its wait, all within the one
    // StartRoutine call.
    EXPECT_EQ(inner.step, 1);
    runtime->RunFrames(2);  // 0.1 s
    EXPECT_EQ(inner.step, 2);
    EXPECT_EQ(outer.step, 2);
}

Routine DeactivateSelf(SceneObject& o, Progress& p) {
    Sentinel s{&p};
    co_await NextFrame();
    // The body is still running here, so it carries on and sets step to 5; the cancelling takes
    // effect at the next co_await.
    o.SetActive(false);  // stops this very routine
    p.step = 5;
    co_await NextFrame();
    p.step = 6;
}

TEST_F(RoutineTest, ARoutineThatStopsItselfEndsAtItsNextWait) {
    Progress p;
    SceneObject& o = runtime->CreateObject("Owner");
    o.StartRoutine(DeactivateSelf(o, p));
    // The first frame reaches step 5 and the second would reach 6 if the routine were still alive.
    runtime->RunFrames(3);
    EXPECT_EQ(p.step, 5);
    EXPECT_TRUE(p.destroyed);
}

// ---- events ----

struct Listener {
    std::vector<std::string>* log;
    std::string name;
    void OnValue(float v) { log->push_back(name + ":" + std::to_string(static_cast<int>(v))); }
    // Has the same signature as OnValue, so that only the method tells the two subscriptions
    // apart.
    void Other(float) { log->push_back(name + ":other"); }
    int Answer() { return static_cast<int>(name.size()); }
};

TEST(EventTest, SubscribeAppendsAndRaiseCallsAllInOrder) {
    Event<void(float)> event;
    std::vector<std::string> log;
    Listener a{&log, "a"}, b{&log, "b"};
    event.Raise(1.0f);  // nobody listens: nothing happens
    event.Subscribe<&Listener::OnValue>(&a);
    event.Subscribe<&Listener::OnValue>(&b);
    event.Subscribe<&Listener::OnValue>(&a);
    event.Raise(3.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"a:3", "b:3", "a:3"}));
}

TEST(EventTest, UnsubscribeRemovesOnlyTheLastEqualPair) {
    Event<void(float)> event;
    std::vector<std::string> log;
    Listener a{&log, "a"}, b{&log, "b"}, stranger{&log, "x"};
    event.Subscribe<&Listener::OnValue>(&a);
    event.Subscribe<&Listener::OnValue>(&b);
    event.Subscribe<&Listener::OnValue>(&a);
    event.Unsubscribe<&Listener::OnValue>(&a);
    event.Unsubscribe<&Listener::Other>(&b);               // same target, other method: not subscribed
    event.Unsubscribe<&Listener::OnValue>(&stranger);      // never subscribed
    event.Raise(0.0f);
    // Removing the first "a" instead of the last would leave b before a.
    EXPECT_EQ(log, (std::vector<std::string>{"a:0", "b:0"}));
}

TEST(EventTest, ValueRaiseReturnsTheLastSubscribersResultOrNothing) {
    Event<int()> event;
    EXPECT_FALSE(event.Raise().has_value());
    std::vector<std::string> log;
    Listener shorter{&log, "ab"}, longer{&log, "abcd"};
    event.Subscribe<&Listener::Answer>(&longer);
    event.Subscribe<&Listener::Answer>(&shorter);
    // The shorter name subscribed last, so 2 is its length; the first subscriber would have given
    // 4.
    EXPECT_EQ(event.Raise(), 2);
}

TEST(EventTest, ASubscriberMayUnsubscribeItselfWhileBeingCalled) {
    // Static because the member functions of a local class cannot use the automatic variables of
    // the function around it.
    static Event<void()> event;
    struct SelfRemover {
        int calls = 0;
        void Call() {
            ++calls;
            event.Unsubscribe<&SelfRemover::Call>(this);
        }
    } first, second;
    event.Subscribe<&SelfRemover::Call>(&first);
    event.Subscribe<&SelfRemover::Call>(&second);
    event.Raise();  // the raise works on the list it started with
    event.Raise();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(event.SubscriberCount(), 0u);
}

Routine Ready(Progress& p) {
    p.step = 7;
    co_return;
}

TEST(EventTest, RoutineRaiseBuildsButDoesNotRunTheRoutine) {
    Event<Routine()> event;
    EXPECT_FALSE(event.Raise().has_value());
    static Progress p;
    // A static keeps its value when the test is repeated in one process, so it is reset here.
    p = {};
    struct Maker {
        Routine Make() { return Ready(p); }
    } maker;
    event.Subscribe<&Maker::Make>(&maker);
    std::optional<Routine> r = event.Raise();
    ASSERT_TRUE(r && r->Valid());
    EXPECT_EQ(p.step, 0) << "only the raiser starts it";
}

}  // namespace
