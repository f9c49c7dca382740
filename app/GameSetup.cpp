#include "app/GameSetup.h"

#include "app/LocalBackend.h"
#include "app/demo/DemoComponents.h"
#include "engine/audio/AudioComponents.h"
#include "engine/audio/AudioDevice.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/platform/PlatformServices.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiComponents.h"
#include "audio/AudioComponents.h"
#include "frontend/FrontendComponents.h"
#include "frontend/MenuScene.h"
#include "game/GameComponents.h"
#include "game/GameManager.h"
#include "online/AccountSettings.h"
#include "online/OnlineComponents.h"
#include "story/StoryComponents.h"
#include "story/StoryManager.h"
#include "world/MapManager.h"
#include "world/WorldComponents.h"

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
    slingcell::RegisterAudioComponents();
    slingcell::RegisterOnlineComponents();
    slingcell::RegisterWorldComponents();
    slingcell::RegisterStoryComponents();
    slingcell::RegisterFrontendComponents();
}

void InstallSystems(engine::Runtime& runtime, const AppOptions& options, const engine::Paths& paths, bool persistent) {
    (void)options;
    engine::InstallPhysics(runtime);
    engine::PlatformServices::Install(runtime, paths, persistent);
    engine::InstallUi(runtime);
    engine::InstallAudio(runtime);
    // Game services install here, one line each.
    slingcell::InstallGameState(runtime);
    slingcell::InstallWorld(runtime);
    AccountSettingsDef account{.TitleId = options.TitleId, .ServerUrl = options.ServerUrl,
                               .PlayGamesEnabled = !options.NoPlayGames, .DataDir = paths.DataDir(),
                               .StartNow = persistent};
    LocalBackend::Attach(runtime, account, {.DataDir = paths.DataDir(), .TemporaryDatabase = !persistent});
    slingcell::AccountSettings::Install(runtime, std::move(account));
}

std::string FirstScene() { return "MenuScene"; }

void ResetCrossSceneState() {
    MenuScene::IsNewGameStart.reset();
    StoryManager::IsEndingCredit = false;
    StoryManager::IsEndedCredit = false;
    StoryManager::IsTrueEnding = false;
    MapManager::DialogList.clear();
    GameManager::DeveloperKeys = false;
}

}  // namespace slingcell::app
