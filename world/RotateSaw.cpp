/*
 * Turns the saw by speed times frame time, so its pace does not depend on the frame rate.
 */
#include "world/RotateSaw.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace slingcell {

void RotateSaw::Describe(engine::TypeBuilder<RotateSaw>& t) { t.Field("RotateSpeed", &RotateSaw::RotateSpeed); }

void RotateSaw::OnFrame() { Object().Rotate(RotateSpeed * GetRuntime().GetTime().DeltaTime); }

}  // namespace slingcell
