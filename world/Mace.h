#pragma once
// A mace. The component has no behaviour of its own: a mace that hurts carries an
// EnemyController as well.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace slingcell {

class Mace : public engine::Component {
public:
    static void Describe(engine::TypeBuilder<Mace>&) {}
};

}  // namespace slingcell
