#pragma once
// A river that carries whatever touches it to the left. When a solid contact begins it
// plays "splash" and puts the other object on layer "PlayerInvincible" (the player then
// cannot launch until a bottom ground frees it). At every physics step of the contact
// it keeps the object on that layer and sets its body's velocity to (-18, 0). It does
// not look at tags. A body touching a river and a bottom ground at once (sliding in
// from the bank, or lying on the seam) is the river's: the bottom ground leaves it to
// the current, which carries it onto the bank, where the bottom ground frees it. Main
// thread only.

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {
class Body;
}

namespace slingcell {

class RiverGround : public engine::Component {
public:
    static constexpr engine::Vec2 CURRENT{-18.0f, 0.0f};

    // Whether the body touches a river now (not from inside a physics callback).
    [[nodiscard]] static bool Carries(const engine::Body& body);

    void OnCreate() override;
    void OnCollisionBegin(engine::Collision& collision) override;
    void OnCollisionStay(engine::Collision& collision) override;
    static void Describe(engine::TypeBuilder<RiverGround>&) {}

private:
    int invincibleLayer = -1;
};

}  // namespace slingcell
