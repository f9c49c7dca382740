// The player event hub: raising without listeners, order of listeners, routines built
// but not started, and one listener per event after the game scene is loaded again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/PlayerObserver.h"
#include "tests/game/GameTestKit.h"

namespace slingcell::test {
namespace {

// Exercises the static hub in which value events call their listeners at once, while routine
// events hand the caller a coroutine to start. Recorder stands in for a game object and writes
// each call to a shared log, so order and omissions show as plain strings. The listener lists
// outlive a test, so each test that subscribes recorders removes them before they go out of scope.
struct Recorder {
    std::vector<std::string>* log;
    std::string name;
    // The value is cut to a whole number: 20.0 from b is logged as "b:20".
    void Health(float v) { log->push_back(name + ":" + std::to_string(static_cast<int>(v))); }
    // co_return makes this a coroutine, so the log line is written when the routine is first
    // resumed, not when it is called.
    engine::Routine Routine() {
        log->push_back(name + ":built");
        co_return;
    }
};

// Relies on earlier tests having left the lists empty. A caller must check Valid() before starting
// what a routine event returns.
TEST(PlayerObserver, RaisingWithoutListenersDoesNothingAndReturnsNoRoutine) {
    PlayerObserver::HealthChanged(-3.0f);
    PlayerObserver::LossHealthChanged(-3.0f);
    PlayerObserver::Damaged();
    PlayerObserver::ChestOpened("x");
    PlayerObserver::GameEndingShowed();
    EXPECT_FALSE(PlayerObserver::GameOver().Valid());
    EXPECT_FALSE(PlayerObserver::PlayerActivated().Valid());
}

// The value tells the raises apart: 0 reaches a and b, 20 only b, and 50 nobody, which leaves
// three entries.
TEST(PlayerObserver, ListenersRunInOrderAndUnsubscribeRemovesTheirOwnPairOnly) {
    std::vector<std::string> log;
    Recorder a{&log, "a"}, b{&log, "b"}, never{&log, "never"};
    PlayerObserver::OnHealthChanged.Subscribe<&Recorder::Health>(&a);
    PlayerObserver::OnHealthChanged.Subscribe<&Recorder::Health>(&b);
    // Same method but another object, so the pair matches neither a nor b.
    PlayerObserver::OnHealthChanged.Unsubscribe<&Recorder::Health>(&never);  // not in the list: no change
    PlayerObserver::HealthChanged(0.0f);
    PlayerObserver::OnHealthChanged.Unsubscribe<&Recorder::Health>(&a);
    PlayerObserver::HealthChanged(20.0f);
    PlayerObserver::OnHealthChanged.Unsubscribe<&Recorder::Health>(&b);
    PlayerObserver::HealthChanged(50.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"a:0", "b:0", "b:20"}));
}

TEST(PlayerObserver, RoutineEventsBuildTheLastListenersRoutineWithoutStartingIt) {
    std::vector<std::string> log;
    Recorder a{&log, "a"}, b{&log, "b"};
    PlayerObserver::OnGameOver.Subscribe<&Recorder::Routine>(&a);
    PlayerObserver::OnGameOver.Subscribe<&Recorder::Routine>(&b);
    engine::Routine r = PlayerObserver::GameOver();
    EXPECT_TRUE(r.Valid());
    // Valid but not done: the coroutine exists and is suspended before its first statement.
    EXPECT_FALSE(r.Done());
    EXPECT_TRUE(log.empty()) << "building a routine runs none of its body";
    // The recorders are locals and the list is static, so a pair left behind would point at a dead
    // object in later tests.
    PlayerObserver::OnGameOver.Unsubscribe<&Recorder::Routine>(&a);
    PlayerObserver::OnGameOver.Unsubscribe<&Recorder::Routine>(&b);
}

// The second load replaces a scene whose objects had subscribed; a count of 2 would mean the old
// ones stayed and each event would be handled twice.
TEST(PlayerObserver, ReloadingTheGameSceneLeavesOneListenerPerEvent) {
    GameKit kit;
    kit.LoadGame();
    kit.LoadScene("GameScene");
    kit.Frames(2);
    EXPECT_EQ(PlayerObserver::OnHealthChanged.SubscriberCount(), 1u);
    EXPECT_EQ(PlayerObserver::OnLossHealthChanged.SubscriberCount(), 1u);
    EXPECT_EQ(PlayerObserver::OnGameOver.SubscriberCount(), 1u);
    EXPECT_EQ(PlayerObserver::OnDamaged.SubscriberCount(), 1u);
    EXPECT_EQ(PlayerObserver::OnPlayerActivated.SubscriberCount(), 1u);
}

TEST(PlayerObserver, LeavingTheGameLeavesNoListener) {
    {
        // The inner scope destroys the kit, and the game with it, before the counts are read.
        GameKit kit;
        kit.LoadGame();
    }
    EXPECT_EQ(PlayerObserver::OnHealthChanged.SubscriberCount(), 0u);
    EXPECT_EQ(PlayerObserver::OnGameOver.SubscriberCount(), 0u);
    EXPECT_EQ(PlayerObserver::OnDamaged.SubscriberCount(), 0u);
}

}  // namespace
}  // namespace slingcell::test
