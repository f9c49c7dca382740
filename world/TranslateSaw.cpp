#include "world/TranslateSaw.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace slingcell {

void TranslateSaw::Describe(engine::TypeBuilder<TranslateSaw>& t) {
    t.Field("StartPos", &TranslateSaw::StartPos);
    t.Field("EndPos", &TranslateSaw::EndPos);
    t.Field("Speed", &TranslateSaw::Speed);
    t.Field("IsFlip", &TranslateSaw::IsFlip);
}

void TranslateSaw::OnFrame() {
    const engine::Vec2 direction = (EndPos - StartPos).Normalized();
    // Only x is tested: it turns once it has passed an end.
    const float x = Object().Position().x;
    float v;
    if (x < StartPos.x) {
        v = Speed;
        IsFlip = true;
    } else if (x > EndPos.x) {
        v = -Speed;
        IsFlip = false;
    } else {
        v = IsFlip ? Speed : -Speed;
    }
    // Along the line between the ends, in its own space.
    Object().Translate(direction * (v * GetRuntime().GetTime().DeltaTime), /*selfSpace=*/true);
}

}  // namespace slingcell
