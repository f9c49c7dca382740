/*
 * Settles which backend the account client talks to and which player is the anchor. The
 * constructor decides whatever needs no outside action: the anchor ID, then a server URL or a
 * title ID. Only the local backend stays open, and ClientDef() starts it on its first call, after
 * which the configuration no longer changes.
 */
#include "online/AccountSettings.h"

#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "protocol/ServerTitle.h"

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

// A configured ID that fails the check goes straight to the default; the environment variable is
// read only when nothing was configured.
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

}  // namespace

// ChooseAnchor reads def, not the moved-from d; def is declared first in the class and so is
// initialised first.
AccountSettings::AccountSettings(AccountSettingsDef d) : def(std::move(d)), anchorPlayerId(ChooseAnchor(def.AnchorPlayerId)) {
    clientDef.Http = def.Http;
    if (!def.ServerUrl.empty()) {
        clientDef.BaseUrl = def.ServerUrl;
        clientDef.TitleId = def.TitleId.empty() ? playfab::SERVER_DEFAULT_TITLE_ID : def.TitleId;
        resolved = true;
    } else if (!def.TitleId.empty()) {
        clientDef.BaseUrl = playfab::PlayfabClient::HostedBaseUrl(def.TitleId);
        clientDef.TitleId = def.TitleId;
        if (clientDef.BaseUrl.empty())
            engine::LogError("the title ID \"" + def.TitleId + "\" is not a PlayFab title ID; the game stays offline");
        // Set even when the URL came out empty: a bad title ID must not make ClientDef() start the
        // local backend instead.
        resolved = true;
    } else {
        clientDef.TitleId = playfab::SERVER_DEFAULT_TITLE_ID;
    }
    if (resolved && !clientDef.BaseUrl.empty()) engine::LogInfo("account backend: " + clientDef.BaseUrl);
}

AccountSettings& AccountSettings::Install(engine::Runtime& runtime, AccountSettingsDef d) {
    if (AccountSettings* existing = Of(runtime)) return *existing;
    // Read before d is moved from.
    const bool startNow = d.StartNow;
    AccountSettings& settings = runtime.AddSystem(std::make_unique<AccountSettings>(std::move(d)));
    if (startNow) (void)settings.ClientDef();
    return settings;
}

AccountSettings* AccountSettings::Of(const engine::Runtime& runtime) { return runtime.GetSystem<AccountSettings>(); }

const playfab::PlayfabClientDef& AccountSettings::ClientDef() {
    if (!resolved) {
        // Set before the start is tried, so a starter that returned "" is not run again by the
        // next call.
        resolved = true;
        if (def.StartLocalBackend) clientDef.BaseUrl = def.StartLocalBackend(anchorPlayerId);
        else engine::LogError("no account backend: neither a server URL nor a title ID is set; the game stays offline");
    }
    return clientDef;
}

}  // namespace slingcell
