/*
 * Reports changes of a component's enabled switch to the Runtime, reached through its owner, which
 * must be set by then.
 */
#include "engine/core/Component.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace engine {

Runtime& Component::GetRuntime() const { return owner->GetRuntime(); }

void Component::SetEnabled(bool value) {
    if (enabled == value) return;
    enabled = value;
    owner->GetRuntime().OnComponentEnabledChanged(*this);
}

bool Component::IsActiveAndEnabled() const { return enabled && owner->ActiveInHierarchy(); }

}  // namespace engine
