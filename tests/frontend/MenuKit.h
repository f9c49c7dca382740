#pragma once
// The menu scene headless, for the front-end tests: the program's own registration and
// systems (preferences in memory, null audio), the real content with the generated
// audio, and the real local account server in the process over loopback HTTP (a fresh
// temporary database and device identity per kit). The device sign-in fails unless
// the kit is made with playGames set, so players sign in through the login window.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "tests/kit/HeadlessGame.h"
#include "server/PlayerStore.h"
#include "tests/support/TestSupport.h"
#include "engine/audio/AudioSystem.h"
#include "engine/ui/ToastService.h"

namespace engine {
class Preferences;
class SceneObject;
}  // namespace engine

namespace slingcell {
class PlayfabManager;
}

namespace slingcell::test {

class MenuKit {
public:
    explicit MenuKit(bool playGames = false);
    ~MenuKit();
    MenuKit(const MenuKit&) = delete;
    MenuKit& operator=(const MenuKit&) = delete;

    engine::Runtime& Rt() { return *runtime; }
    // Loads "MenuScene" and runs one frame (the menu starts).
    void LoadMenu();
    // Runs frames until done() holds or a wall-clock limit passes; returns done().
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

    void Click(const std::string& objectPath);
    // Types text into the input field at path (as committed input).
    void Type(const std::string& fieldPath, const std::string& text);

    engine::SceneObject& Object(const std::string& path);
    [[nodiscard]] bool Shown(const std::string& path);
    [[nodiscard]] std::string TextOf(const std::string& path);
    [[nodiscard]] std::string FieldText(const std::string& path);
    [[nodiscard]] PlayfabManager& Account();
    engine::Preferences& Prefs();
    server::PlayerStore& Store();

    [[nodiscard]] const std::vector<std::string>& Toasts() { return engine::ToastService::Of(*runtime)->Shown(); }
    [[nodiscard]] const std::vector<std::string>& Effects() { return engine::AudioSystem::Of(*runtime)->Effects(); }
    [[nodiscard]] const std::vector<std::string>& Music() { return engine::AudioSystem::Of(*runtime)->Music(); }
    std::vector<std::string> InfoLog;
    std::vector<std::string> ErrorLog;

    // An account with a custom ID and nickname on the local server, with saved data
    // ("level", "chest") and a "record" value when given.
    server::PlayerRecord Provision(const std::string& customId, const std::string& name,
                                   std::optional<int> level = std::nullopt, const std::string& chest = "",
                                   std::optional<int> record = std::nullopt);
    // Signs in with customId through the login window and waits until the sign-in and
    // the player's data have arrived.
    void SignIn(const std::string& customId);

private:
    TempDir dataDir;
    std::unique_ptr<engine::Runtime> runtime;
};

}  // namespace slingcell::test
