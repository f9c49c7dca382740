#include "app/GameSetup.h"

#include "app/demo/DemoComponents.h"
#include "engine/audio/AudioComponents.h"
#include "engine/audio/AudioDevice.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/platform/PlatformServices.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiComponents.h"
#include "game/GameComponents.h"

namespace slingcell::app {

void RegisterAllComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    engine::RegisterPhysicsComponents();
    engine::RegisterRenderComponents();
    engine::RegisterUiComponents();
    engine::RegisterAudioComponents();
    demo::RegisterDemoComponents();
    // Game modules register here, one line each.
    slingcell::RegisterGameComponents();
}

void InstallSystems(engine::Runtime& runtime, const AppOptions& options, const engine::Paths& paths, bool persistent) {
    (void)options;
    engine::InstallPhysics(runtime);
    engine::PlatformServices::Install(runtime, paths, persistent);
    engine::InstallUi(runtime);
    engine::InstallAudio(runtime);
    // Game services install here, one line each.
    slingcell::InstallGameState(runtime);
}

std::string FirstScene() { return "Demo"; }

}  // namespace slingcell::app
