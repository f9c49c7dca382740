#pragma once
// The game's client of the PlayFab Client API (or of a compatible server such as
// slingcell-server): one method per call, each taking a request, a reply handler and
// a failure handler. Calls return at once; exactly one of the two handlers runs
// later on the main thread (inside the MainThreadQueue's Drain), never on a worker.
//
// Every call is POST {BaseUrl}/Client/{Operation}. The logins carry the TitleId and
// remember the reply's session ticket and PlayFab ID; every other call sends that
// ticket as X-Authorization (a call before any login is sent without one, and the
// server refuses it with NotAuthenticated). A network failure, a timeout or a
// malformed reply arrives as a PlayfabError (ConnectionError / JsonParseError).
//
// Construct and destroy on the main thread; the queue must outlive the client.
// Destroying the client cancels outstanding calls: their handlers never run.

#include "engine/net/HttpClient.h"
#include "protocol/PlayfabError.h"
#include "protocol/PlayfabModels.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {
class MainThreadQueue;
}

namespace slingcell::playfab {

struct PlayfabClientDef {
    // "https://{TitleId}.playfabapi.com" for a hosted title, "http://127.0.0.1:PORT"
    // for a local server. No trailing slash needed. Empty: every call fails with
    // ConnectionError saying no server is configured.
    std::string BaseUrl;
    // Sent in the logins' TitleId field.
    std::string TitleId;
    // Timeouts of the HTTP layer (connect 5 s, whole request 15 s by default).
    engine::HttpClientDef Http;
};

class PlayfabClient {
public:
    template <class Result>
    using OnSuccess = std::function<void(const Result&)>;
    using OnError = std::function<void(const PlayfabError&)>;

    PlayfabClient(engine::MainThreadQueue& queue, PlayfabClientDef def);
    ~PlayfabClient();
    PlayfabClient(const PlayfabClient&) = delete;
    PlayfabClient& operator=(const PlayfabClient&) = delete;

    // The hosted title's base URL, or "" when titleId is not a PlayFab title ID
    // (letters and digits only): the ID becomes part of a host name, so anything else
    // could send the session ticket to another host.
    static std::string HostedBaseUrl(const std::string& titleId);

    void LoginWithCustomID(const LoginWithCustomIDRequest& request, OnSuccess<LoginResult> onSuccess, OnError onError);
    void LoginWithGoogleAccount(const LoginWithGoogleAccountRequest& request, OnSuccess<LoginResult> onSuccess,
                                OnError onError);
    void GetPlayerProfile(const GetPlayerProfileRequest& request, OnSuccess<GetPlayerProfileResult> onSuccess,
                          OnError onError);
    void GetAccountInfo(const GetAccountInfoRequest& request, OnSuccess<GetAccountInfoResult> onSuccess,
                        OnError onError);
    void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                    OnSuccess<UpdateUserTitleDisplayNameResult> onSuccess, OnError onError);
    void GetUserData(const GetUserDataRequest& request, OnSuccess<GetUserDataResult> onSuccess, OnError onError);
    void UpdateUserData(const UpdateUserDataRequest& request, OnSuccess<UpdateUserDataResult> onSuccess,
                        OnError onError);
    void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& request,
                                OnSuccess<UpdatePlayerStatisticsResult> onSuccess, OnError onError);
    void GetLeaderboard(const GetLeaderboardRequest& request, OnSuccess<GetLeaderboardResult> onSuccess,
                        OnError onError);
    void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                    OnSuccess<GetLeaderboardAroundPlayerResult> onSuccess, OnError onError);

    // Main thread. The session the calls after this one carry: the account client puts
    // back the session it keeps after a login reply it does not take (an older
    // sign-in's), since every successful login reply sets the client's session.
    void SetSession(std::string ticket, std::string id) {
        sessionTicket = std::move(ticket);
        playFabId = std::move(id);
    }

    // Main thread. Set by the last successful login (or SetSession).
    [[nodiscard]] bool IsLoggedIn() const { return !sessionTicket.empty(); }
    [[nodiscard]] const std::string& PlayFabId() const { return playFabId; }
    [[nodiscard]] const std::string& BaseUrl() const { return def.BaseUrl; }

private:
    template <class Result>
    void Call(const char* operation, std::string body, bool login, OnSuccess<Result> onSuccess, OnError onError);

    engine::MainThreadQueue& queue;
    const PlayfabClientDef def;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // for closures posted directly
    std::string sessionTicket;  // never logged
    std::string playFabId;
    engine::HttpClient http;    // last member: destroyed first, so no handler outlives the rest
};

}  // namespace slingcell::playfab
