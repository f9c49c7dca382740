#pragma once
// Where the account client (PlayfabManager) finds its backend, installed in a runtime
// before the first scene loads. In this order:
//   ServerUrl set   that server (a running slingcell-server or any compatible one),
//                   logins carry TitleId when given, else the local server's title;
//   TitleId set     the hosted title https://{TitleId}.playfabapi.com;
//   neither         the local server started in this process on a free loopback port,
//                   its data in <DataDir>/server.db (or in a temporary folder removed
//                   at exit), stopped when the runtime goes.
// The embedded server starts at Install when StartNow is set, otherwise at the first
// ClientDef() call, so runs that never go online start nothing. If it cannot start,
// the reason is logged and every call fails (the account client's failure toasts).
//
// The anchor player (whose leaderboard row the account client keeps in Total, and the
// end-of-list row of the leaderboard) is a setting: DEFAULT_ANCHOR_PLAYER_ID unless the
// definition or the environment variable ANCHOR_PLAYER_ENV names another PlayFab ID.
// A fresh embedded database gets that account at the bottom of the board.
// Main thread only.

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/System.h"
#include "engine/net/HttpClient.h"
#include "online/playfab/PlayfabClient.h"

namespace engine {
class Runtime;
}
namespace slingcell::server {
class EmbeddedServer;
class PlayerStore;
}  // namespace slingcell::server

namespace slingcell {

inline constexpr const char* DEFAULT_ANCHOR_PLAYER_ID = "00000000000000FF";
inline constexpr const char* ANCHOR_PLAYER_ENV = "SLINGCELL_ANCHOR_PLAYER_ID";
// The anchor account's custom ID and nickname in a fresh embedded database.
inline constexpr const char* ANCHOR_CUSTOM_ID = "slingcell-anchor";
inline constexpr const char* ANCHOR_DISPLAY_NAME = "마지막";

struct AccountSettingsDef {
    std::string TitleId;                // hosted title ID (letters and digits); "" = none
    std::string ServerUrl;              // base URL of a compatible server; "" = none
    bool PlayGamesEnabled = true;       // false: the device sign-in always fails
    std::filesystem::path DataDir;      // device identity and the embedded server.db
    bool TemporaryDatabase = false;     // embedded database in a temporary folder instead
    bool StartNow = false;              // start the embedded server at Install
    std::string AnchorPlayerId;         // "" = the environment variable, else the default
    engine::HttpClientDef Http;         // timeouts of the account client's HTTP calls
};

class AccountSettings final : public engine::System {
public:
    explicit AccountSettings(AccountSettingsDef def);
    ~AccountSettings() override;  // stops the embedded server, removes a temporary database
    AccountSettings(const AccountSettings&) = delete;
    AccountSettings& operator=(const AccountSettings&) = delete;

    // Adds the settings to runtime (replacing nothing: a second Install returns the first).
    static AccountSettings& Install(engine::Runtime& runtime, AccountSettingsDef def);
    // The runtime's settings, or nullptr when none are installed.
    [[nodiscard]] static AccountSettings* Of(const engine::Runtime& runtime);

    // The client configuration; starts the embedded server when it is the backend and
    // has not started yet. BaseUrl is "" when no backend could be reached.
    [[nodiscard]] const playfab::PlayfabClientDef& ClientDef();

    [[nodiscard]] const std::string& AnchorPlayerId() const { return anchorPlayerId; }
    [[nodiscard]] bool PlayGamesEnabled() const { return def.PlayGamesEnabled; }
    [[nodiscard]] const std::filesystem::path& DataDir() const { return def.DataDir; }
    // The embedded server when it is the backend and running, else nullptr.
    [[nodiscard]] server::EmbeddedServer* Embedded() const { return embedded.get(); }

    // Adds the anchor account (ANCHOR_CUSTOM_ID, anchorPlayerId, the lowest possible
    // "record") to a local server's store unless it is there; false (logged) when it
    // could not be added.
    static bool ProvisionAnchor(server::PlayerStore& store, const std::string& anchorPlayerId);

private:
    void StartEmbedded();

    AccountSettingsDef def;
    std::string anchorPlayerId;
    playfab::PlayfabClientDef clientDef;
    bool resolved = false;              // clientDef is final
    std::filesystem::path temporaryDir; // removed at destruction
    std::unique_ptr<server::EmbeddedServer> embedded;
};

}  // namespace slingcell
