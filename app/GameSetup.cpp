/*
 * Assembles a game on a runtime: component types are registered once per process, then the
 * engine's systems and the game's services are installed on each runtime. The local backend
 * completes the account settings before those are installed. Problems with the data folder are
 * told last, when the preferences and the backend are there to be asked. State in static members
 * outlives a runtime and has its own reset.
 */
#include "app/GameSetup.h"

#include "app/LocalBackend.h"
#include "app/demo/DemoComponents.h"
#include "engine/audio/AudioComponents.h"
#include "engine/audio/AudioDevice.h"
#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/platform/PlatformServices.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/SpriteWarmup.h"
#include "engine/ui/ToastService.h"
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

namespace {

// Says that the settings file was damaged and the settings were reset.
constexpr const char* SETTINGS_RESET_TOAST = "설정 파일이 손상되어 설정을 초기화했습니다.";
// Says that storage is short, so settings are not saved and the game runs offline.
constexpr const char* DISK_FULL_TOAST = "저장 공간이 부족하여 설정이 저장되지 않고 오프라인으로 실행됩니다.";

// What the start found wrong with the data folder, told to the player once: in the
// log (and so on the terminal) and as a toast over the first scene.
void TellStartProblems(engine::Runtime& runtime, const engine::Paths& paths) {
    engine::ToastService* toasts = engine::ToastService::Of(runtime);
    const engine::Preferences& prefs = engine::PlatformServices::Of(runtime).Prefs();
    if (!prefs.MovedAside().empty() && toasts) toasts->Show(SETTINGS_RESET_TOAST);

    const LocalBackend* backend = LocalBackend::Of(runtime);
    const bool settingsLost = prefs.DiskFull();
    const bool offline = backend && backend->OfflineForFullDisk();
    if (!settingsLost && !offline) return;
    std::string what;
    if (settingsLost) what = "settings are kept for this run only";
    // With both problems the text reads "settings are kept for this run only and the game runs
    // offline, ..."; alone, this half starts without the "and".
    if (offline) what += std::string(what.empty() ? "" : " and ") + "the game runs offline, because the local server cannot keep the account's data there";
    engine::LogError("the disk holding " + paths.DataDir().string() + " is full: " + what + "; free some space and start the game again");
    if (toasts) toasts->Show(DISK_FULL_TOAST);
}

}  // namespace

void RegisterAllComponents() {
    // The flag belongs to the process, not to a runtime, so a program that sets up several games
    // can call this before each one.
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
    engine::SpriteWarmup::Install(runtime);
    engine::InstallAudio(runtime);
    // Game services install here, one line each.
    slingcell::InstallGameState(runtime);
    slingcell::InstallWorld(runtime);
    AccountSettingsDef account{.TitleId = options.TitleId, .ServerUrl = options.ServerUrl,
                               .PlayGamesEnabled = !options.NoPlayGames, .DataDir = paths.DataDir(),
                               .StartNow = persistent};
    // Attach writes the backend's starter into account, so it must run before account is moved
    // into the settings below; afterwards the starter would not reach them. A run that is not
    // persistent keeps its database in a temporary folder.
    LocalBackend::Attach(runtime, account, {.DataDir = paths.DataDir(), .TemporaryDatabase = !persistent});
    slingcell::AccountSettings::Install(runtime, std::move(account));
    // The backend knows of a full disk only after a start was tried, so asking before the account
    // settings are installed would miss it.
    TellStartProblems(runtime, paths);
}

std::string FirstScene() { return "MenuScene"; }

// Destroying a runtime does not touch static members, so without this a second game in the process
// would begin with what the first one left.
void ResetCrossSceneState() {
    MenuScene::IsNewGameStart.reset();
    StoryManager::IsEndingCredit = false;
    StoryManager::IsEndedCredit = false;
    StoryManager::IsTrueEnding = false;
    MapManager::DialogList.clear();
    GameManager::DeveloperKeys = false;
}

}  // namespace slingcell::app
