#pragma once
// The local backend of the desktop program: slingcell-server embedded in this process
// on a free loopback port, its data in <DataDir>/server.db (or in a temporary folder
// removed when the runtime goes), with the anchor player added at the bottom of the
// board so that the leaderboard and its anchor row work on a fresh database. It is a
// system of the runtime, stopped when the runtime goes. The account settings start it
// (AccountSettingsDef::StartLocalBackend) when neither a server URL nor a title ID is
// set; a build without it (the phone's) leaves this unit out and needs a hosted title.
// Main thread only.

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/System.h"
#include "online/AccountSettings.h"

namespace engine {
class Runtime;
}
namespace slingcell::server {
class EmbeddedServer;
class PlayerStore;
}  // namespace slingcell::server

namespace slingcell::app {

// The anchor account's custom ID and nickname in a fresh local database.
inline constexpr const char* ANCHOR_CUSTOM_ID = "slingcell-anchor";
inline constexpr const char* ANCHOR_DISPLAY_NAME = "마지막";

struct LocalBackendDef {
    std::filesystem::path DataDir;      // where server.db is kept
    bool TemporaryDatabase = false;     // a temporary folder instead, removed at the end
};

class LocalBackend final : public engine::System {
public:
    explicit LocalBackend(LocalBackendDef def);
    ~LocalBackend() override;  // stops the server, removes a temporary database
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    // Adds a local backend to runtime and hands account its starter, so that the
    // account settings start it when they need it.
    static LocalBackend& Attach(engine::Runtime& runtime, AccountSettingsDef& account, LocalBackendDef def);
    // The runtime's local backend, or nullptr when none is installed.
    [[nodiscard]] static LocalBackend* Of(const engine::Runtime& runtime);

    // Starts the server with the anchor player unless it runs; its base URL, or ""
    // (logged) when it cannot start.
    std::string Start(const std::string& anchorPlayerId);
    // The server when it runs, else nullptr.
    [[nodiscard]] server::EmbeddedServer* Server() const { return embedded.get(); }
    // The server could not start because the disk of its data is full. That is not
    // logged as an error here: the program says it once, with what else the full disk
    // stops.
    [[nodiscard]] bool OfflineForFullDisk() const { return offlineForFullDisk; }

    // Adds the anchor account (ANCHOR_CUSTOM_ID, anchorPlayerId, the lowest possible
    // "record") to a local server's store unless it is there; false (logged) when it
    // could not be added.
    static bool ProvisionAnchor(server::PlayerStore& store, const std::string& anchorPlayerId);

private:
    LocalBackendDef def;
    std::filesystem::path temporaryDir; // removed at destruction
    std::unique_ptr<server::EmbeddedServer> embedded;
    bool offlineForFullDisk = false;
};

// The runtime's running local server, or nullptr.
[[nodiscard]] server::EmbeddedServer* LocalServer(const engine::Runtime& runtime);

}  // namespace slingcell::app
