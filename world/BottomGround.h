#pragma once
// A soft ground that ends the player's invincible state. At every physics step of a
// solid contact (its first step included) with an object on layer "PlayerInvincible":
// the object's body stops dead, and the routine returned by
// PlayerObserver::PlayerActivated() (the end of invincibility, 0.25 s later) starts on
// this ground, so it stops if the ground goes first. Objects on other layers are not
// affected, nor a body that a river touches on the same step (the river carries it off
// the seam first). Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace slingcell {

class BottomGround : public engine::Component {
public:
    void OnCreate() override;
    void OnCollisionStay(engine::Collision& collision) override;
    static void Describe(engine::TypeBuilder<BottomGround>&) {}

private:
    int invincibleLayer = -1;
};

}  // namespace slingcell
