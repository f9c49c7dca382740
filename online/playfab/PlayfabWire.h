#pragma once
// PlayFab's JSON wire format for the game's Client calls: request bodies out, reply
// envelopes in. The bodies are a compatibility contract with PlayFab and with the
// local server; json.hpp stays in PlayfabWire.cpp.
//
// Decoding decides success from the body, not the HTTP status alone: a reply is a
// success when its code is 200, it has a data object and no error. Anything else is
// an error: the server's own error envelope when there is one, else JsonParseError
// (reply not JSON, wrong types, missing fields) or ConnectionError (no reply).

#include "engine/net/HttpResponse.h"
#include "protocol/PlayfabError.h"
#include "protocol/PlayfabModels.h"

#include <chrono>
#include <optional>
#include <string>

namespace slingcell::playfab::wire {

// Request bodies. The logins carry titleId; unset optional fields are left out.
std::string Encode(const LoginWithCustomIDRequest& request, const std::string& titleId);
std::string Encode(const LoginWithGoogleAccountRequest& request, const std::string& titleId);
std::string Encode(const GetPlayerProfileRequest& request);
std::string Encode(const GetAccountInfoRequest& request);
std::string Encode(const UpdateUserTitleDisplayNameRequest& request);
std::string Encode(const GetUserDataRequest& request);
std::string Encode(const UpdateUserDataRequest& request);
std::string Encode(const UpdatePlayerStatisticsRequest& request);
std::string Encode(const GetLeaderboardRequest& request);
std::string Encode(const GetLeaderboardAroundPlayerRequest& request);

// Reads a reply into out; returns the error instead when the call failed. operation
// names the call in messages about malformed replies.
std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, LoginResult& out);
std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, GetPlayerProfileResult& out);
std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, GetAccountInfoResult& out);
std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation,
                                   UpdateUserTitleDisplayNameResult& out);
std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, GetUserDataResult& out);
std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, UpdateUserDataResult& out);
std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation,
                                   UpdatePlayerStatisticsResult& out);
std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, GetLeaderboardResult& out);
std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation,
                                   GetLeaderboardAroundPlayerResult& out);

// An ISO-8601 UTC time as PlayFab writes them: "2014-08-20T12:30:45Z",
// "2016-02-03T08:02:29.864Z" or "2015-05-15T03:01:09" (no zone = UTC). None for
// anything else.
std::optional<std::chrono::system_clock::time_point> ParseTimestamp(const std::string& text);

// What a recorded reply keeps: the body with the value of every "SessionTicket" and
// "EntityToken" (at any depth) replaced by SECRET_NOT_KEPT, so a recording never holds
// a credential; a body that holds neither (or is not JSON) is left as it is.
inline constexpr const char* SECRET_NOT_KEPT = "(not kept in recordings)";
void RemoveSecrets(std::string& body);

}  // namespace slingcell::playfab::wire
