#include "online/AccountSettings.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Paths.h"
#include "online/PlayfabManager.h"
#include "server/EmbeddedServer.h"
#include "server/PlayerStore.h"
#include "server/ServerConfig.h"

namespace slingcell {

namespace {

// A PlayFab ID goes into request bodies and is compared with leaderboard rows:
// letters and digits, of a sensible length.
bool IsPlayerId(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

std::string ChooseAnchor(const std::string& configured) {
    if (!configured.empty()) {
        if (IsPlayerId(configured)) return configured;
        engine::LogError("the anchor player ID \"" + configured + "\" is not a PlayFab ID; using " +
                         DEFAULT_ANCHOR_PLAYER_ID);
        return DEFAULT_ANCHOR_PLAYER_ID;
    }
    if (const char* env = std::getenv(ANCHOR_PLAYER_ENV); env != nullptr && *env != '\0') {
        if (IsPlayerId(env)) return env;
        engine::LogError(std::string(ANCHOR_PLAYER_ENV) + " is not a PlayFab ID; using " + DEFAULT_ANCHOR_PLAYER_ID);
    }
    return DEFAULT_ANCHOR_PLAYER_ID;
}

// A new folder under the system's temporary folder, or "" when none can be made.
std::filesystem::path MakeTemporaryDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    std::string pattern = (base / "slingcell-server-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return {};
    return std::filesystem::path(buffer.data());
}

}  // namespace

AccountSettings::AccountSettings(AccountSettingsDef d) : def(std::move(d)), anchorPlayerId(ChooseAnchor(def.AnchorPlayerId)) {
    clientDef.Http = def.Http;
    if (!def.ServerUrl.empty()) {
        clientDef.BaseUrl = def.ServerUrl;
        clientDef.TitleId = def.TitleId.empty() ? server::DEFAULT_TITLE_ID : def.TitleId;
        resolved = true;
    } else if (!def.TitleId.empty()) {
        clientDef.BaseUrl = playfab::PlayfabClient::HostedBaseUrl(def.TitleId);
        clientDef.TitleId = def.TitleId;
        if (clientDef.BaseUrl.empty())
            engine::LogError("the title ID \"" + def.TitleId + "\" is not a PlayFab title ID; the game stays offline");
        resolved = true;
    } else {
        clientDef.TitleId = server::DEFAULT_TITLE_ID;
    }
    if (resolved && !clientDef.BaseUrl.empty()) engine::LogInfo("account backend: " + clientDef.BaseUrl);
}

AccountSettings::~AccountSettings() {
    if (embedded) embedded->Stop();
    embedded.reset();
    if (!temporaryDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(temporaryDir, ec);
    }
}

AccountSettings& AccountSettings::Install(engine::Runtime& runtime, AccountSettingsDef d) {
    if (AccountSettings* existing = Of(runtime)) return *existing;
    const bool startNow = d.StartNow;
    AccountSettings& settings = runtime.AddSystem(std::make_unique<AccountSettings>(std::move(d)));
    if (startNow) (void)settings.ClientDef();
    return settings;
}

AccountSettings* AccountSettings::Of(const engine::Runtime& runtime) { return runtime.GetSystem<AccountSettings>(); }

const playfab::PlayfabClientDef& AccountSettings::ClientDef() {
    if (!resolved) {
        resolved = true;
        StartEmbedded();
    }
    return clientDef;
}

void AccountSettings::StartEmbedded() {
    std::filesystem::path folder;
    if (!def.TemporaryDatabase) {
        std::string problem;
        if (!def.DataDir.empty() && engine::Paths(def.DataDir).EnsureDataDir(&problem)) folder = def.DataDir;
        else engine::LogError("the local server cannot keep its data in the data folder (" +
                              (problem.empty() ? std::string("no data folder") : problem) +
                              "); its data lasts for this run only");
    }
    if (folder.empty()) {
        temporaryDir = MakeTemporaryDir();
        folder = temporaryDir;
    }
    if (folder.empty()) {
        engine::LogError("the local server cannot start: no folder for its data; the game stays offline");
        return;
    }

    server::EmbeddedServerDef serverDef;
    serverDef.DatabasePath = folder / "server.db";
    serverDef.Config.ThreadCount = 2;  // one player: a small pool is plenty
    serverDef.Config.AnchorPlayerId = anchorPlayerId;
    auto candidate = std::make_unique<server::EmbeddedServer>(serverDef);
    std::string error;
    if (!candidate->Start(error)) {
        engine::LogError("the local server cannot start: " + error + "; the game stays offline");
        return;
    }
    embedded = std::move(candidate);
    clientDef.BaseUrl = embedded->BaseUrl();

    // The anchor account sits at the bottom of the board so that the leaderboard and
    // the anchor row work on a fresh database.
    if (server::PlayerStore* store = embedded->Store()) ProvisionAnchor(*store, anchorPlayerId);
    engine::LogInfo("local server listening on " + clientDef.BaseUrl + " (data in " + serverDef.DatabasePath.string() +
                    ")");
}

bool AccountSettings::ProvisionAnchor(server::PlayerStore& store, const std::string& anchorPlayerId) {
    const std::vector<server::StatisticUpdate> lowest{
        {PlayfabManager::RECORD_STATISTIC, std::numeric_limits<int32_t>::min()}};
    try {
        server::PlayerRecord created;
        server::StoreStatus status = store.AddPlayer(ANCHOR_CUSTOM_ID, anchorPlayerId, ANCHOR_DISPLAY_NAME, lowest, created);
        if (status == server::StoreStatus::NameNotAvailable)
            status = store.AddPlayer(ANCHOR_CUSTOM_ID, anchorPlayerId, std::nullopt, lowest, created);
        if (status == server::StoreStatus::Ok || status == server::StoreStatus::CustomIdTaken ||
            status == server::StoreStatus::PlayFabIdTaken)
            return true;
        engine::LogError("the local server could not add the anchor player " + anchorPlayerId);
    } catch (const std::exception& e) {
        engine::LogError("the local server could not add the anchor player " + anchorPlayerId + ": " + e.what());
    }
    return false;
}

}  // namespace slingcell
