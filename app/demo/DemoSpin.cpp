/*
 * Rotates its object a little each frame, scaled by the frame's DeltaTime so the speed doesn't
 * depend on frame rate.
 */
#include "app/demo/DemoSpin.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace slingcell::demo {

void DemoSpin::OnFrame() { Object().Rotate(DegreesPerSecond * GetRuntime().GetTime().DeltaTime); }

void DemoSpin::Describe(engine::TypeBuilder<DemoSpin>& t) { t.Field("DegreesPerSecond", &DemoSpin::DegreesPerSecond); }

}  // namespace slingcell::demo
