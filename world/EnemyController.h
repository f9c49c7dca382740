#pragma once
// Contact damage. When a solid contact begins with an object tagged "Player": the
// player's own particle burst is cleared and played, PlayerObserver::Damaged() knocks
// it back and makes it invincible, and PlayerObserver::HealthChanged(-5) hurts it. It
// does not look at the player's layer: whether an invincible player still touches it
// is the project's collision matrix ("PlayerInvincible" ignores "Enemy"). Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace slingcell {

class EnemyController : public engine::Component {
public:
    static constexpr float DAMAGE = -5.0f;

    void OnCollisionBegin(engine::Collision& collision) override;
    static void Describe(engine::TypeBuilder<EnemyController>&) {}
};

}  // namespace slingcell
