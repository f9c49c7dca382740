// The game's set-up chooses the account client's backend: a separately started
// slingcell-server named by --server-url, or, with nothing configured, the local
// server in the process (its data in the data folder, or temporary in test runs).

#include <gtest/gtest.h>


#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppOptions.h"
#include "app/GameSetup.h"
#include "app/LocalBackend.h"
#include "engine/core/Runtime.h"
#include "online/AccountSettings.h"
#include "online/PlayfabManager.h"
#include "server/EmbeddedServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using slingcell::AccountSettings;
using slingcell::PlayfabManager;
using slingcell::test::TempDir;

// slingcell-server as a child process on a database; stopped at the end.
class ServerProcess : public slingcell::test::ChildProcess {
public:
    explicit ServerProcess(const std::filesystem::path& db)
        : ChildProcess({SLINGCELL_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db", db.string()}) {}
    // The base URL from the first line ("listening on http://..."), "" when none came.
    std::string Url() {
        const std::string line = ReadLine();
        const std::string prefix = "listening on ";
        return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
    }
};

// A headless run set up as the game sets itself up, on the account scene.
struct GameRun {
    GameRun(const slingcell::app::AppOptions& options, const std::filesystem::path& dataDir, bool persistent) {
        slingcell::app::RegisterAllComponents();
        engine::RuntimeOptions runtimeOptions;
        runtimeOptions.ContentDir = ONLINE_FIXTURES_DIR "/content";
        runtime = std::make_unique<engine::Runtime>(runtimeOptions);
        slingcell::app::InstallSystems(*runtime, options, engine::Paths(slingcell::app::APP_NAME, dataDir), persistent);
    }
    // Loads the account scene and signs in with the device; true once signed in.
    bool SignIn() {
        runtime->LoadSceneNow("Account");
        PlayfabManager::Instance()->Login();
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!PlayfabManager::Instance()->IsLogin() && std::chrono::steady_clock::now() < end) {
            runtime->RunFrame();
            std::this_thread::sleep_for(1ms);
        }
        return PlayfabManager::Instance()->IsLogin();
    }
    std::unique_ptr<engine::Runtime> runtime;
};

TEST(GameSetupOnline, ServerUrlPointsTheGameAtASeparatelyStartedServer) {
    TempDir dir;
    ServerProcess server(dir / "shared.db");
    const std::string url = server.Url();
    ASSERT_FALSE(url.empty()) << "slingcell-server did not start";

    slingcell::app::AppOptions options;
    options.ServerUrl = url;
    GameRun run(options, dir / "data", /*persistent=*/true);
    AccountSettings* settings = AccountSettings::Of(*run.runtime);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->ClientDef().BaseUrl, url);
    EXPECT_EQ(slingcell::app::LocalServer(*run.runtime), nullptr) << "no local server when one is named";
    ASSERT_TRUE(run.SignIn());
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "server.db"));
}

TEST(GameSetupOnline, WithNothingConfiguredTheGameStartsItsOwnServer) {
    struct Case {
        const char* name;
        bool persistent;
        bool startedAtInstall;
        bool dataInDataFolder;
    };
    for (const Case c : {Case{"the program", true, true, true}, Case{"a test run", false, false, false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        GameRun run(slingcell::app::AppOptions{}, dir / "data", c.persistent);
        AccountSettings* settings = AccountSettings::Of(*run.runtime);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(slingcell::app::LocalServer(*run.runtime) != nullptr, c.startedAtInstall);
        ASSERT_TRUE(run.SignIn());
        ASSERT_NE(slingcell::app::LocalServer(*run.runtime), nullptr);
        EXPECT_TRUE(slingcell::app::LocalServer(*run.runtime)->IsRunning());
        EXPECT_EQ(settings->ClientDef().BaseUrl.rfind("http://127.0.0.1:", 0), 0u);
        EXPECT_EQ(std::filesystem::exists(dir / "data" / "server.db"), c.dataInDataFolder);
    }
}

TEST(GameSetupOnline, AHostedTitleIdBecomesItsPlayfabAddress) {
    TempDir dir;
    slingcell::app::AppOptions options;
    options.TitleId = "A1B2C";
    GameRun run(options, dir / "data", /*persistent=*/true);
    AccountSettings* settings = AccountSettings::Of(*run.runtime);
    EXPECT_EQ(settings->ClientDef().BaseUrl, "https://A1B2C.playfabapi.com");
    EXPECT_EQ(settings->ClientDef().TitleId, "A1B2C");
    EXPECT_EQ(slingcell::app::LocalServer(*run.runtime), nullptr);
}

}  // namespace
