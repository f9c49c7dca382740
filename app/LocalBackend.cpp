/*
 * Runs the game's server inside the process and hands out its address. Attaching puts one backend
 * on the runtime and gives the account settings a callback; the server is started when that
 * callback runs. A start picks a folder for the database, falling back from the data folder to a
 * temporary one, brings the server up and adds the anchor player. When no folder can be had or the
 * server does not start, that is logged and the address is empty.
 */
#include "app/LocalBackend.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "app/AppOptions.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Paths.h"
#include "online/PlayfabManager.h"
#include "server/EmbeddedServer.h"
#include "server/PlayerStore.h"
#include "server/ServerConfig.h"

namespace slingcell::app {

namespace {

// A new folder under the system's temporary folder, or "" when none can be made.
std::filesystem::path MakeTemporaryDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    std::string pattern = (base / "slingcell-server-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer that ends in a null
    // character.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return {};
    return std::filesystem::path(buffer.data());
}

}  // namespace

LocalBackend::LocalBackend(LocalBackendDef d) : def(std::move(d)) {}

LocalBackend::~LocalBackend() {
    // The server is stopped and destroyed before its folder is removed, so that the database is
    // not deleted under a running server.
    if (embedded) embedded->Stop();
    embedded.reset();
    if (!temporaryDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(temporaryDir, ec);
    }
}

LocalBackend& LocalBackend::Attach(engine::Runtime& runtime, AccountSettingsDef& account, LocalBackendDef d) {
    // A runtime that already has a backend keeps it, and d is then ignored; account still gets a
    // starter for the existing one.
    LocalBackend* backend = Of(runtime);
    if (!backend) backend = &runtime.AddSystem(std::make_unique<LocalBackend>(std::move(d)));
    // The backend is a system of the same runtime as the account settings, so it
    // outlives every call of the starter.
    account.StartLocalBackend = [backend](const std::string& anchorPlayerId) { return backend->Start(anchorPlayerId); };
    return *backend;
}

LocalBackend* LocalBackend::Of(const engine::Runtime& runtime) { return runtime.GetSystem<LocalBackend>(); }

std::string LocalBackend::Start(const std::string& anchorPlayerId) {
    // A running server is reused, so repeated calls give the same address and the anchor ID of a
    // later call has no effect.
    if (embedded) return embedded->BaseUrl();
    std::filesystem::path folder;
    if (!def.TemporaryDatabase) {
        std::string problem;
        if (!def.DataDir.empty() && engine::Paths(APP_NAME, def.DataDir).EnsureDataDir(&problem)) folder = def.DataDir;
        else engine::LogError("the local server cannot keep its data in the data folder (" +
                              (problem.empty() ? std::string("no data folder") : problem) +
                              "); its data lasts for this run only");
    }
    // Reached with an empty folder in two cases: a temporary database was asked for, or the data
    // folder could not be used.
    if (folder.empty()) {
        temporaryDir = MakeTemporaryDir();
        folder = temporaryDir;
    }
    if (folder.empty()) {
        engine::LogError("the local server cannot start: no folder for its data; the game stays offline");
        return {};
    }

    server::EmbeddedServerDef serverDef;
    serverDef.DatabasePath = folder / "server.db";
    serverDef.Config.ThreadCount = 2;  // one player: a small pool is plenty
    serverDef.Config.DatabaseConnections = 2;
    serverDef.Config.AnchorPlayerId = anchorPlayerId;
    // Held in a local until it has started, so after a failure embedded stays null, Server()
    // returns nullptr and a later call tries again.
    auto candidate = std::make_unique<server::EmbeddedServer>(serverDef);
    std::string error;
    if (!candidate->Start(error)) {
        // The flag is what TellStartProblems reads to tell the player, so this case is logged only
        // as information.
        if (engine::Paths::IsDiskFull(serverDef.DatabasePath)) {
            offlineForFullDisk = true;
            engine::LogInfo("the local server cannot start: " + error + "; the game stays offline");
        } else {
            engine::LogError("the local server cannot start: " + error + "; the game stays offline");
        }
        return {};
    }
    embedded = std::move(candidate);
    // The result is not looked at: a server without its anchor player still serves the game.
    if (server::PlayerStore* store = embedded->Store()) ProvisionAnchor(*store, anchorPlayerId);
    engine::LogInfo("local server listening on " + embedded->BaseUrl() + " (data in " +
                    serverDef.DatabasePath.string() + ")");
    return embedded->BaseUrl();
}

// The lowest int32_t, -2147483648, is used as the record so that no other 32-bit value can rank
// below the anchor.
bool LocalBackend::ProvisionAnchor(server::PlayerStore& store, const std::string& anchorPlayerId) {
    const std::vector<server::StatisticUpdate> lowest{
        {PlayfabManager::RECORD_STATISTIC, std::numeric_limits<int32_t>::min()}};
    try {
        server::PlayerRecord created;
        server::StoreStatus status = store.AddPlayer(ANCHOR_CUSTOM_ID, anchorPlayerId, ANCHOR_DISPLAY_NAME, lowest, created);
        // The display name may belong to another player already; the account is then added without
        // one, since its ID matters more than its name.
        if (status == server::StoreStatus::NameNotAvailable)
            status = store.AddPlayer(ANCHOR_CUSTOM_ID, anchorPlayerId, std::nullopt, lowest, created);
        // A taken ID counts as success: on a database kept from an earlier run the anchor is
        // already there.
        if (status == server::StoreStatus::Ok || status == server::StoreStatus::CustomIdTaken ||
            status == server::StoreStatus::PlayFabIdTaken)
            return true;
        engine::LogError("the local server could not add the anchor player " + anchorPlayerId);
    } catch (const std::exception& e) {
        engine::LogError("the local server could not add the anchor player " + anchorPlayerId + ": " + e.what());
    }
    return false;
}

// Gives nullptr both when the runtime has no backend and when its server has not been started.
server::EmbeddedServer* LocalServer(const engine::Runtime& runtime) {
    LocalBackend* backend = LocalBackend::Of(runtime);
    return backend ? backend->Server() : nullptr;
}

}  // namespace slingcell::app
