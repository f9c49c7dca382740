/*
 * Builds a complete headless game for each kit and steps it frame by frame on behalf of the
 * front-end tests. Clicks are queued on the runtime's next input and take effect when a frame
 * runs, so Click runs one itself, while Type writes straight into the field's component. Server
 * replies come in their own time, so SignIn fills in the login window and then leaves the waiting
 * to Pump. Lookups by scene path throw when nothing is there, and log lines are gathered in the
 * kit's vectors while it lives.
 */
#include "tests/frontend/MenuKit.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/AppOptions.h"
#include "app/LocalBackend.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "online/PlayfabManager.h"
#include "server/EmbeddedServer.h"

namespace slingcell::test {

MenuKit::MenuKit(bool playGames) {
    // Set before the game is made, so lines logged during its start are kept too. The sink
    // captures this, which ties it to the kit's lifetime.
    engine::SetLogSink([this](engine::LogLevel level, std::string_view line) {
        (level == engine::LogLevel::Error ? ErrorLog : InfoLog).emplace_back(line);
    });
    app::AppOptions appOptions;
    appOptions.NoPlayGames = !playGames;
    runtime = MakeHeadlessGame(SLINGCELL_TEST_CONTENT, dataDir.Path(), SLINGCELL_TEST_AUDIO, appOptions);
}

MenuKit::~MenuKit() {
    // The game goes first, while the sink, the log vectors and the data directory still exist; the
    // sink is then removed before the vectors it writes to are destroyed.
    runtime.reset();
    engine::SetLogSink({});
}

void MenuKit::LoadMenu() {
    runtime->LoadSceneNow("MenuScene");
    runtime->RunFrame();
}

bool MenuKit::Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is asked afresh at the limit, so one that has just come true still counts.
        if (std::chrono::steady_clock::now() > deadline) return done();
        runtime->RunFrame();
        // Replies take wall-clock time, not a number of frames; the pause leaves the server in
        // this process room to work.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void MenuKit::Click(const std::string& objectPath) {
    if (!runtime->FindPath(objectPath)) throw std::runtime_error("no object at " + objectPath);
    runtime->NextInput().Clicks.push_back(objectPath);
    runtime->RunFrame();
}

void MenuKit::Type(const std::string& fieldPath, const std::string& text) {
    Object(fieldPath).GetComponent<engine::InputField>()->SetText(text);
}

engine::SceneObject& MenuKit::Object(const std::string& path) {
    engine::SceneObject* o = runtime->FindPath(path);
    if (!o) throw std::runtime_error("no object at " + path);
    return *o;
}

bool MenuKit::Shown(const std::string& path) { return Object(path).ActiveInHierarchy(); }

std::string MenuKit::TextOf(const std::string& path) { return Object(path).GetComponent<engine::Text>()->GetText(); }

std::string MenuKit::FieldText(const std::string& path) {
    return Object(path).GetComponent<engine::InputField>()->GetText();
}

PlayfabManager& MenuKit::Account() {
    PlayfabManager* account = PlayfabManager::Instance();
    if (!account) throw std::runtime_error("no account client");
    return *account;
}

engine::Preferences& MenuKit::Prefs() { return engine::PlatformServices::Of(*runtime).Prefs(); }

server::PlayerStore& MenuKit::Store() {
    server::EmbeddedServer* embedded = app::LocalServer(*runtime);
    if (!embedded || !embedded->Store()) throw std::runtime_error("no local server");
    return *embedded->Store();
}

server::PlayerRecord MenuKit::Provision(const std::string& customId, const std::string& name, std::optional<int> level,
                                        const std::string& chest, std::optional<int> record) {
    std::vector<server::StatisticUpdate> statistics;
    if (record) statistics.push_back({PlayfabManager::RECORD_STATISTIC, *record});
    server::PlayerRecord created;
    EXPECT_EQ(Store().AddPlayer(customId, std::nullopt, name, statistics, created), server::StoreStatus::Ok) << customId;
    std::map<std::string, std::optional<std::string>> changes;
    // Only values that were given are written. A level of 0 is stored as "0", whereas no level and
    // no chest skip the update altogether, leaving an account without saved data.
    if (level) changes[PlayfabManager::LEVEL_KEY] = std::to_string(*level);
    if (!chest.empty()) changes[PlayfabManager::CHEST_KEY] = chest;
    if (!changes.empty()) {
        int64_t version = 0;
        EXPECT_EQ(Store().UpdateUserData(created.Row, changes, false, version), server::StoreStatus::Ok);
    }
    return created;
}

void MenuKit::SignIn(const std::string& customId) {
    const std::string window = "Canvas/LoginWindow";
    Click("Canvas/MenuScene/LoginBtn");
    Type(window + "/Name", customId);
    Click(window + "/Buttons/LoginButton");
    // Being logged in is not enough, since the player's data may still be on its way. A failed
    // assertion leaves only this function, so the calling test runs on.
    ASSERT_TRUE(Pump([&] { return Account().IsLogin() && Account().UserData().has_value() && !Account().IsLoading(); }))
        << "the sign-in of " << customId << " never completed";
}

}  // namespace slingcell::test
