#pragma once
// The player event hub of the game scene: seven static events through which the
// components that change the player's health or state (player controller, viruses,
// healing cells, chests, enemies, bottom grounds) reach the components that show or
// act on those changes (game manager, player controller, story manager). No raiser
// holds a reference to a listener.
//
// Each event is a static multicast list of (target, method) pairs that lives for the
// whole program, across scene loads:
//   PlayerObserver::OnHealthChanged.Subscribe<&GameManager::HealthBarChanged>(this);
//   PlayerObserver::OnHealthChanged.Unsubscribe<&GameManager::HealthBarChanged>(this);
// Subscribing appends; unsubscribing removes the last equal pair (an absent pair
// changes nothing); raising calls every subscriber in subscription order and does
// nothing when the list is empty. A listener subscribes when its object is created and
// unsubscribes when it is destroyed, so a reloaded scene leaves no stale listener.
//
// The routine-returning raises (PlayerActivated, GameOver) only build the routine: the
// raiser starts it on its own scene object, so it stops with that object. With no
// subscriber they return an empty routine (Routine::Valid() is false) and the caller
// starts nothing. Main thread only.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

namespace slingcell {

class PlayerObserver : public engine::Component {
public:
    // The previewed jump cost while aiming (negative), or 0 when the preview hides.
    static inline engine::Event<void(float)> OnLossHealthChanged;
    // A change of health: a launch's cost (negative), a heal, an enemy's -5.
    static inline engine::Event<void(float)> OnHealthChanged;
    // An enemy touched the player (raised right before HealthChanged(-5)).
    static inline engine::Event<void()> OnDamaged;
    // A chest opened: its text (or the special chest's text).
    static inline engine::Event<void(const std::string&)> OnChestOpened;
    // The normal-ending check; no component of the game raises it.
    static inline engine::Event<void()> OnGameEndingShowed;
    // The invincible player touched a bottom ground: the routine that ends invincibility.
    static inline engine::Event<engine::Routine()> OnPlayerActivated;
    // The player died: the game-over routine.
    static inline engine::Event<engine::Routine()> OnGameOver;

    static void LossHealthChanged(float amountOfChange) { OnLossHealthChanged.Raise(amountOfChange); }
    static void HealthChanged(float amountOfChange) { OnHealthChanged.Raise(amountOfChange); }
    static void Damaged() { OnDamaged.Raise(); }
    static void ChestOpened(const std::string& message) { OnChestOpened.Raise(message); }
    static void GameEndingShowed() { OnGameEndingShowed.Raise(); }
    // The last subscriber's routine, or an empty routine without subscribers.
    static engine::Routine PlayerActivated();
    static engine::Routine GameOver();

    static void Describe(engine::TypeBuilder<PlayerObserver>&) {}
};

}  // namespace slingcell
