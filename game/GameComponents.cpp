#include "game/GameComponents.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/AudioManager.h"
#include "audio/BgmAudio.h"
#include "engine/core/Registry.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "game/AimView.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "game/PlayerObserver.h"

namespace slingcell {

namespace {

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    std::string s = buffer;
    // JSON has no NaN or infinity.
    if (s.find_first_of("ni") != std::string::npos) return "null";
    return s;
}

std::string Vector(engine::Vec2 v) { return "[" + Number(v.x) + ", " + Number(v.y) + "]"; }

std::string StringList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + Quoted(items[i]);
    return out + "]";
}

GameManager* FindGameManager(const engine::Runtime& rt) {
    GameManager* found = nullptr;
    rt.ForEachObject([&](engine::SceneObject& o) {
        if (!found) found = o.GetComponent<GameManager>();
    });
    return found;
}

std::string WindowEntry(const char* name, const engine::ObjectHandle& window) {
    const engine::SceneObject* o = window.Get();
    return Quoted(name) + ": " + (o ? (o->ActiveSelf() ? "true" : "false") : "null");
}

std::string GameState(engine::Runtime& rt) {
    std::string out = "{";
    out += "\"Health\": " + Number(GameManager::Health);
    out += ", \"time\": " + Number(GameManager::time);
    out += ", \"TimeText\": " + Quoted(GameManager::TimeText());
    out += ", \"MapNum\": " + std::to_string(GameManager::MapNum);
    out += ", \"PassedMapNum\": " + std::to_string(GameManager::PassedMapNum);
    out += ", \"EndedMapNum\": " + std::to_string(GameManager::EndedMapNum);
    out += ", \"RecentHeal\": " + Number(GameManager::RecentHeal);
    out += ", \"RecentVirus\": " + std::to_string(GameManager::RecentVirus);
    out += ", \"IsOpenChestList\": [";
    for (size_t i = 0; i < GameManager::IsOpenChestList.size(); ++i)
        out += std::string(i ? ", " : "") + (GameManager::IsOpenChestList[i] ? "true" : "false");
    out += "]";
    out += ", \"timeScale\": " + Number(rt.GetTime().TimeScale);
    GameManager* gm = FindGameManager(rt);
    if (gm) {
        out += ", \"RevivalNum\": " + std::to_string(gm->RevivalNum);
        out += ", \"windows\": {" + WindowEntry("GameoverWindow", gm->GameoverWindow) + ", " +
               WindowEntry("PauseWindow", gm->PauseWindow) + ", " + WindowEntry("ConfirmWindow", gm->ConfirmWindow) +
               ", " + WindowEntry("SaveConfirmWindow", gm->SaveConfirmWindow) + ", " +
               WindowEntry("MessageWindow", gm->MessageWindow) + "}";
    }
    engine::SceneObject* player = gm ? gm->Player.Get() : nullptr;
    if (!player) player = rt.FindWithTag("Player");
    if (player) {
        out += ", \"player\": {\"path\": " + Quoted(player->Path());
        out += ", \"position\": " + Vector(player->Position());
        const auto* body = player->GetComponent<engine::Body>();
        out += ", \"velocity\": " + (body ? Vector(body->Velocity()) : std::string("null"));
        out += ", \"layer\": " + Quoted(rt.Project().LayerName(player->Layer()));
        out += ", \"scale\": " + Vector(player->LocalScale());
        if (const auto* controller = player->GetComponent<PlayerController>()) {
            out += ", \"IsTouchDown\": " + std::string(controller->IsTouchDown() ? "true" : "false");
            out += ", \"IsGrounded\": " + std::string(controller->IsGrounded() ? "true" : "false");
        }
        out += "}";
    }
    if (AudioManager* audio = AudioManager::Instance.Get()) {
        if (const BgmAudio* bgm = audio->BgmAudio.Get())
            out += ", \"bgm\": {\"CurrentBgmClipsNum\": " + std::to_string(bgm->CurrentBgmClipsNum()) +
                   ", \"CurrentBgmIndex\": " + std::to_string(bgm->CurrentBgmIndex()) + "}";
    }
    out += ", \"music\": " + StringList(rt.GetRecords().Music);
    out += ", \"effects\": " + StringList(rt.GetRecords().Effects);
    return out + "}";
}

}  // namespace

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
        std::error_code ec;
        if (std::filesystem::is_directory(SLINGCELL_GENERATED_AUDIO_DIR, ec))
            runtime.GetResources().AddAssetDir(SLINGCELL_GENERATED_AUDIO_DIR);
    }
#endif
    engine::Runtime* rt = &runtime;
    runtime.AddStateProvider("game", [rt] { return GameState(*rt); });
}

}  // namespace slingcell
