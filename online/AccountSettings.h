#pragma once
// Where the account client (PlayfabManager) finds its backend, installed in a runtime
// before the first scene loads. In this order:
//   ServerUrl set   that server (a running slingcell-server or any compatible one),
//                   logins carry TitleId when given, else the server's default title;
//   TitleId set     the hosted title https://{TitleId}.playfabapi.com;
//   neither         the local backend, when the program gives one (StartLocalBackend;
//                   the desktop program's is app/LocalBackend); without one the game
//                   stays offline.
// The local backend starts at Install when StartNow is set, otherwise at the first
// ClientDef() call, so runs that never go online start nothing. If it cannot start,
// every call fails (the account client's failure toasts).
//
// The anchor player (whose leaderboard row the account client keeps in Total, and the
// end-of-list row of the leaderboard) is a setting: DEFAULT_ANCHOR_PLAYER_ID unless the
// definition or the environment variable ANCHOR_PLAYER_ENV names another PlayFab ID.
// The local backend is handed it, so that a fresh database has that account.
// Main thread only.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/System.h"
#include "engine/net/HttpClient.h"
#include "online/playfab/PlayfabClient.h"

namespace engine {
class Runtime;
}

namespace slingcell {

inline constexpr const char* DEFAULT_ANCHOR_PLAYER_ID = "00000000000000FF";
inline constexpr const char* ANCHOR_PLAYER_ENV = "SLINGCELL_ANCHOR_PLAYER_ID";

// Starts the local backend for the anchor player's ID; its base URL, or "" when it
// could not start (the backend logs why).
using LocalBackendStarter = std::function<std::string(const std::string& anchorPlayerId)>;

struct AccountSettingsDef {
    std::string TitleId;                // hosted title ID (letters and digits); "" = none
    std::string ServerUrl;              // base URL of a compatible server; "" = none
    bool PlayGamesEnabled = true;       // false: the device sign-in always fails
    std::filesystem::path DataDir;      // where the device identity is kept
    LocalBackendStarter StartLocalBackend;  // used when neither ServerUrl nor TitleId is set
    bool StartNow = false;              // start the local backend at Install
    std::string AnchorPlayerId;         // "" = the environment variable, else the default
    engine::HttpClientDef Http;         // timeouts of the account client's HTTP calls
    // Waits in seconds (real time) before each new try of a failed load of the player's
    // profile or data after sign-in; once they are used up the failure is shown.
    std::vector<double> LoadRetryDelays = {1.0, 2.0, 4.0};
};

class AccountSettings final : public engine::System {
public:
    explicit AccountSettings(AccountSettingsDef def);
    AccountSettings(const AccountSettings&) = delete;
    AccountSettings& operator=(const AccountSettings&) = delete;

    // Adds the settings to runtime (replacing nothing: a second Install returns the first).
    static AccountSettings& Install(engine::Runtime& runtime, AccountSettingsDef def);
    // The runtime's settings, or nullptr when none are installed.
    [[nodiscard]] static AccountSettings* Of(const engine::Runtime& runtime);

    // The client configuration; starts the local backend when it is the backend and
    // has not started yet. BaseUrl is "" when no backend could be reached.
    [[nodiscard]] const playfab::PlayfabClientDef& ClientDef();

    [[nodiscard]] const std::string& AnchorPlayerId() const { return anchorPlayerId; }
    [[nodiscard]] bool PlayGamesEnabled() const { return def.PlayGamesEnabled; }
    [[nodiscard]] const std::filesystem::path& DataDir() const { return def.DataDir; }
    [[nodiscard]] const std::vector<double>& LoadRetryDelays() const { return def.LoadRetryDelays; }

private:
    AccountSettingsDef def;
    std::string anchorPlayerId;
    playfab::PlayfabClientDef clientDef;
    bool resolved = false;              // clientDef is final
};

}  // namespace slingcell
