/*
 * Connects the game folder to the engine at two points: component types go into the global
 * registry under their names, and a provider writes the run's state whenever the runtime asks for
 * its "game" section. The provider gathers everything afresh from GameManager's static values, the
 * live scene objects and the audio objects, and keeps nothing between dumps. Objects that may be
 * absent are checked before use, so a dump also works in a scene without a manager or a player.
 */
#include "game/GameComponents.h"

#include <filesystem>
#include <string>
#include <vector>

#include "audio/AudioManager.h"
#include "audio/BgmAudio.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Registry.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/core/StateWriter.h"
#include "engine/physics/Body.h"
#include "game/AimView.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "game/PlayerObserver.h"

namespace slingcell {

namespace {

// Keeps the first manager the walk meets; later objects are still visited but change nothing.
// Searching on each dump avoids holding a pointer to a manager that a scene change has destroyed.
GameManager* FindGameManager(const engine::Runtime& rt) {
    GameManager* found = nullptr;
    rt.ForEachObject([&](engine::SceneObject& o) {
        if (!found) found = o.GetComponent<GameManager>();
    });
    return found;
}

// Null means that no window object is there, false that it exists but is switched off. ActiveSelf
// reads the window's own switch.
void WindowEntry(engine::StateWriter& out, const char* name, const engine::ObjectHandle& window) {
    if (const engine::SceneObject* o = window.Get()) out.Bool(name, o->ActiveSelf());
    else out.Null(name);
}

// Velocity is written as null when the player has no body, while the two controller flags are left
// out altogether without a controller.
void PlayerState(engine::StateWriter out, engine::Runtime& rt, const engine::SceneObject& player) {
    out.String("path", player.Path());
    out.Vector("position", player.Position());
    if (const auto* body = player.GetComponent<engine::Body>()) out.Vector("velocity", body->Velocity());
    else out.Null("velocity");
    out.String("layer", rt.Project().LayerName(player.Layer()));
    out.Vector("scale", player.LocalScale());
    if (const auto* controller = player.GetComponent<PlayerController>()) {
        out.Bool("IsTouchDown", controller->IsTouchDown());
        out.Bool("IsGrounded", controller->IsGrounded());
    }
}

// The run values come first because they are static and can be read without a manager. RevivalNum
// and the windows belong to an instance, so they appear only when one is found.
void GameState(engine::StateWriter& out, engine::Runtime& rt) {
    out.Number("Health", GameManager::Health);
    out.Number("time", GameManager::time);
    out.String("TimeText", GameManager::TimeText());
    out.Integer("MapNum", GameManager::MapNum);
    out.Integer("PassedMapNum", GameManager::PassedMapNum);
    out.Integer("EndedMapNum", GameManager::EndedMapNum);
    out.Number("RecentHeal", GameManager::RecentHeal);
    out.Integer("RecentVirus", GameManager::RecentVirus);
    out.Bools("IsOpenChestList", GameManager::IsOpenChestList);
    out.Number("timeScale", rt.GetTime().TimeScale);
    GameManager* gm = FindGameManager(rt);
    if (gm) {
        out.Integer("RevivalNum", gm->RevivalNum);
        engine::StateWriter windows = out.Object("windows");
        WindowEntry(windows, "GameoverWindow", gm->GameoverWindow);
        WindowEntry(windows, "PauseWindow", gm->PauseWindow);
        WindowEntry(windows, "ConfirmWindow", gm->ConfirmWindow);
        WindowEntry(windows, "SaveConfirmWindow", gm->SaveConfirmWindow);
        WindowEntry(windows, "MessageWindow", gm->MessageWindow);
    }
    engine::SceneObject* player = gm ? gm->Player.Get() : nullptr;
    // Falls back to the tag when there is no manager or its Player handle is empty; if that finds
    // nothing too, the "player" section is omitted.
    if (!player) player = rt.FindWithTag("Player");
    if (player) PlayerState(out.Object("player"), rt, *player);
    if (AudioManager* audio = AudioManager::Instance()) {
        if (const BgmAudio* bgm = audio->BgmAudio.Get()) {
            engine::StateWriter music = out.Object("bgm");
            music.Integer("CurrentBgmClipsNum", bgm->CurrentBgmClipsNum());
            music.Integer("CurrentBgmIndex", bgm->CurrentBgmIndex());
        }
    }
    const engine::AudioSystem* sound = engine::AudioSystem::Of(rt);
    // Without an audio system both lists are written empty, so these two keys are present in every
    // dump.
    out.Strings("music", sound ? sound->Music() : std::vector<std::string>{});
    out.Strings("effects", sound ? sound->Effects() : std::vector<std::string>{});
}

}  // namespace

// The flag is set before registering and makes a repeated call return at once. It has no lock, so
// calls must not overlap on several threads.
void RegisterGameComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    engine::Registry& r = engine::Registry::Global();
    r.Register<PlayerObserver>("PlayerObserver");
    r.Register<GameManager>("GameManager");
    r.Register<PlayerController>("PlayerController");
    r.Register<AimView>("AimView");
}

void InstallGameState(engine::Runtime& runtime) {
#ifdef SLINGCELL_GENERATED_AUDIO_DIR
    // Headless runs get no window and no sound card, but their state dumps list the
    // effects and music played, which needs the clips: the build's generated audio
    // folder, unless an audio folder is already known.
    if (runtime.GetResources().FindAsset("clips.json").empty()) {
        // The error code overload reports a missing or unreadable folder as false instead of
        // throwing, and the run then continues without that folder.
        std::error_code ec;
        if (std::filesystem::is_directory(SLINGCELL_GENERATED_AUDIO_DIR, ec))
            runtime.GetResources().AddAssetDir(SLINGCELL_GENERATED_AUDIO_DIR);
    }
#endif
    // The lambda keeps this pointer rather than a copy of any state, so each dump shows the values
    // of that moment. The runtime must outlive the provider, which is registered with that same
    // runtime.
    engine::Runtime* rt = &runtime;
    runtime.AddStateProvider("game", [rt](engine::StateWriter& out) { GameState(out, *rt); });
}

}  // namespace slingcell
