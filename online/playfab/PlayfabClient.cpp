/*
 * Turns typed PlayFab Client API requests into HTTP posts and their replies into typed results or
 * errors. The public operations differ only in name, types and whether they are logins; they
 * encode the request and hand it to Call, which sends it and decodes the reply. A successful login
 * reply stores the session ticket, and later non-login calls send that ticket in a header, so a
 * login has to succeed before they can act for an account. Without a base URL nothing is sent and
 * the failure arrives through the main-thread queue.
 */
#include "online/playfab/PlayfabClient.h"

#include "engine/core/MainThreadQueue.h"
#include "online/playfab/PlayfabWire.h"

#include <algorithm>
#include <cctype>

namespace slingcell::playfab {

namespace {
constexpr const char* SDK_HEADER = "slingcell-0.1.0";

// Call appends "/Client/" itself, so "host/" has to become "host" or the path would hold a double
// slash. An empty text stays empty, which Call reads as no server.
std::string TrimSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

PlayfabClientDef Normalise(PlayfabClientDef def) {
    def.BaseUrl = TrimSlash(std::move(def.BaseUrl));
    // A recording of the game's input keeps the replies, never their credentials.
    def.Http.RecordFilter = wire::RemoveSecrets;
    return def;
}
}  // namespace

// http is built from the normalised def, not from d, so def must be declared before http in the
// class.
PlayfabClient::PlayfabClient(engine::MainThreadQueue& q, PlayfabClientDef d)
    : queue(q), def(Normalise(std::move(d))), http(q, def.Http) {}

PlayfabClient::~PlayfabClient() = default;

// Accepts 1 to 32 letters and digits, as the ID becomes part of the host name. Anything else, such
// as "AB-1", gives an empty string, which used as BaseUrl makes every call fail without a request.
std::string PlayfabClient::HostedBaseUrl(const std::string& titleId) {
    const bool valid = !titleId.empty() && titleId.size() <= 32 &&
                       std::all_of(titleId.begin(), titleId.end(),
                                   [](unsigned char c) { return std::isalnum(c) != 0; });
    return valid ? "https://" + titleId + ".playfabapi.com" : std::string();
}

// operation is both the last part of the URL and the name given to Decode. The reply keeps only
// the pointer, so it must outlive the request; the callers pass string literals.
template <class Result>
void PlayfabClient::Call(const char* operation, std::string body, bool login, OnSuccess<Result> onSuccess,
                         OnError onError) {
    auto reply = [this, operation, login, onSuccess = std::move(onSuccess),
                  onError = std::move(onError)](const engine::HttpResponse& response) {
        Result result;
        if (auto error = wire::Decode(response, operation, result)) {
            if (onError) onError(*error);
            return;
        }
        // Only LoginResult is sure to have these fields, so the branch must be dropped at compile
        // time for other results.
        if constexpr (std::is_same_v<Result, LoginResult>) {
            if (login) {
                // Stored before onSuccess runs, so calls made inside that callback already carry
                // the new ticket. A failed login returned earlier and leaves the former session in
                // place.
                sessionTicket = result.SessionTicket;
                playFabId = result.PlayFabId;
            }
        }
        if (onSuccess) onSuccess(result);
    };
    if (def.BaseUrl.empty()) {
        // Delivered like any other failure: later, from the queue, never from inside the call.
        queue.Post([alive = std::weak_ptr<bool>(alive), reply = std::move(reply)] {
            // reply uses this, so it must not run once the client is gone.
            if (alive.expired()) return;
            engine::HttpResponse none;
            none.TransportError = "no PlayFab title or server is configured";
            reply(none);
        });
        return;
    }
    engine::HttpHeaders headers = {{"Accept", "application/json"}, {"X-PlayFabSDK", SDK_HEADER}};
    // The ticket is read when the call is made; a login finishing later doesn't change a request
    // already sent. While signed out the call still goes out, just without this header.
    if (!login && !sessionTicket.empty()) headers.emplace_back("X-Authorization", sessionTicket);
    http.Post(def.BaseUrl + "/Client/" + operation, headers, std::move(body), "application/json; charset=utf-8",
              std::move(reply));
}

// Logins encode the title ID into the body and pass true, which leaves out the ticket and stores
// the new one.
void PlayfabClient::LoginWithCustomID(const LoginWithCustomIDRequest& request, OnSuccess<LoginResult> onSuccess,
                                      OnError onError) {
    Call<LoginResult>("LoginWithCustomID", wire::Encode(request, def.TitleId), true, std::move(onSuccess),
                      std::move(onError));
}

void PlayfabClient::LoginWithGoogleAccount(const LoginWithGoogleAccountRequest& request,
                                           OnSuccess<LoginResult> onSuccess, OnError onError) {
    Call<LoginResult>("LoginWithGoogleAccount", wire::Encode(request, def.TitleId), true, std::move(onSuccess),
                      std::move(onError));
}

// From here on the calls pass false: they go out under the current ticket and leave the session
// unchanged.
void PlayfabClient::GetPlayerProfile(const GetPlayerProfileRequest& request,
                                     OnSuccess<GetPlayerProfileResult> onSuccess, OnError onError) {
    Call<GetPlayerProfileResult>("GetPlayerProfile", wire::Encode(request), false, std::move(onSuccess),
                                 std::move(onError));
}

void PlayfabClient::GetAccountInfo(const GetAccountInfoRequest& request, OnSuccess<GetAccountInfoResult> onSuccess,
                                   OnError onError) {
    Call<GetAccountInfoResult>("GetAccountInfo", wire::Encode(request), false, std::move(onSuccess),
                               std::move(onError));
}

void PlayfabClient::UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                               OnSuccess<UpdateUserTitleDisplayNameResult> onSuccess,
                                               OnError onError) {
    Call<UpdateUserTitleDisplayNameResult>("UpdateUserTitleDisplayName", wire::Encode(request), false,
                                           std::move(onSuccess), std::move(onError));
}

void PlayfabClient::GetUserData(const GetUserDataRequest& request, OnSuccess<GetUserDataResult> onSuccess,
                                OnError onError) {
    Call<GetUserDataResult>("GetUserData", wire::Encode(request), false, std::move(onSuccess), std::move(onError));
}

void PlayfabClient::UpdateUserData(const UpdateUserDataRequest& request, OnSuccess<UpdateUserDataResult> onSuccess,
                                   OnError onError) {
    Call<UpdateUserDataResult>("UpdateUserData", wire::Encode(request), false, std::move(onSuccess),
                               std::move(onError));
}

// Nothing is repeated here: a failure goes to onError once, and signing in again for an expired
// ticket is left to the caller.
void PlayfabClient::UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& request,
                                           OnSuccess<UpdatePlayerStatisticsResult> onSuccess, OnError onError) {
    Call<UpdatePlayerStatisticsResult>("UpdatePlayerStatistics", wire::Encode(request), false, std::move(onSuccess),
                                       std::move(onError));
}

void PlayfabClient::GetLeaderboard(const GetLeaderboardRequest& request, OnSuccess<GetLeaderboardResult> onSuccess,
                                   OnError onError) {
    Call<GetLeaderboardResult>("GetLeaderboard", wire::Encode(request), false, std::move(onSuccess),
                               std::move(onError));
}

void PlayfabClient::GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                               OnSuccess<GetLeaderboardAroundPlayerResult> onSuccess,
                                               OnError onError) {
    Call<GetLeaderboardAroundPlayerResult>("GetLeaderboardAroundPlayer", wire::Encode(request), false,
                                           std::move(onSuccess), std::move(onError));
}

}  // namespace slingcell::playfab
