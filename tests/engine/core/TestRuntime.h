#pragma once
// A headless runtime on the engine test fixtures, with physics installed.

#include <memory>

#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsWorld.h"

namespace enginetest {

inline std::unique_ptr<engine::Runtime> MakeRuntime(double frameTime = 1.0 / 60.0) {
    engine::RegisterPhysicsComponents();
    engine::RuntimeOptions options;
    options.ContentDir = ENGINE_FIXTURES_DIR "/content";
    options.FixedFrameTime = frameTime;
    auto runtime = std::make_unique<engine::Runtime>(options);
    engine::InstallPhysics(*runtime);
    return runtime;
}

}  // namespace enginetest
