#pragma once
// Google Play Games sign-in as the game uses it: authenticate the local player, then
// ask for a server auth code that the backend's LoginWithGoogleAccount accepts.
//
// This is the desktop form. The "player" is the device: authentication succeeds and
// the server auth code is a device-bound secret, 32 random bytes made once and kept
// in a file of the platform's data folder (mode 0600, never logged, not in the
// preferences store). The local server accepts it as the account's identity and
// stores only its hash. A damaged identity file makes authentication fail; it is
// never overwritten, since the account hangs on it. With Enabled false (the game's
// --no-play-games) authentication always fails, to exercise that path.
//
// Main thread only. Results are delivered through the MainThreadQueue, so a callback
// never runs inside the call that asked for it; none runs after destruction.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class MainThreadQueue;
}

namespace slingcell::playgames {

// The sign-in configuration the game builds at start-up.
struct PlayGamesClientConfiguration {
    bool RequestServerAuthCode = false;  // the game asks for one
    bool ForceRefresh = false;           // a new code on every request (the device code never changes)
    std::vector<std::string> Scopes;     // OAuth scopes, e.g. "profile"
    bool DebugLog = false;
};

struct PlayGamesPlatformDef {
    std::filesystem::path DataDir;  // the platform's data folder; created when missing
    bool Enabled = true;            // false: Authenticate always reports failure
};

class PlayGamesPlatform {
public:
    PlayGamesPlatform(engine::MainThreadQueue& queue, PlayGamesPlatformDef def);
    ~PlayGamesPlatform();
    PlayGamesPlatform(const PlayGamesPlatform&) = delete;
    PlayGamesPlatform& operator=(const PlayGamesPlatform&) = delete;

    // Configures and activates sign-in. Calling it again replaces the configuration.
    void Initialize(PlayGamesClientConfiguration configuration);

    // Signs the local player in; callback(true) on success. Failure when disabled or
    // when the device identity cannot be read or made (LastError says why).
    void Authenticate(std::function<void(bool success)> callback);

    // callback(code) with the server auth code after a successful Authenticate;
    // callback("") before one.
    void RequestServerSideAccess(bool forceRefreshToken, std::function<void(std::string authCode)> callback);

    [[nodiscard]] bool IsAuthenticated() const { return authenticated; }
    [[nodiscard]] const PlayGamesClientConfiguration& Configuration() const { return configuration; }
    // Why the last Authenticate failed; "" after a success. Never holds the code.
    [[nodiscard]] const std::string& LastError() const { return lastError; }

    // The identity file's name inside DataDir.
    static constexpr const char* IDENTITY_FILE = "play-games-device-code";

private:
    void Deliver(std::function<void()> work);

    engine::MainThreadQueue& queue;
    const PlayGamesPlatformDef def;
    PlayGamesClientConfiguration configuration;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool authenticated = false;
    std::string serverAuthCode;  // never logged
    std::string lastError;
};

}  // namespace slingcell::playgames
