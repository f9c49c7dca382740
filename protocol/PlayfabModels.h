#pragma once
// Requests and replies of the PlayFab Client calls the game makes, as plain structs
// with PlayFab's field names. Optional request fields left unset are not sent; a
// reply field the server left out keeps its default. Timestamps stay as the ISO-8601
// text the server sent (PlayfabWire::ParseTimestamp reads them).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace slingcell::playfab {

// ---- Logins (no session ticket; the client adds its TitleId) ----

struct LoginWithCustomIDRequest {
    std::string CustomId;
    std::optional<bool> CreateAccount;  // unset: PlayFab's default, no account is created
};

struct LoginWithGoogleAccountRequest {
    std::string ServerAuthCode;         // from Google Play Games sign-in
    std::optional<bool> CreateAccount;
    std::optional<bool> SetEmail;
};

struct EntityKey {
    std::string Id;
    std::string Type;  // "title_player_account"
};

struct EntityTokenResponse {
    std::string EntityToken;
    std::string TokenExpiration;
    EntityKey Entity;
};

struct LoginResult {
    std::string SessionTicket;
    std::string PlayFabId;
    bool NewlyCreated = false;
    std::string LastLoginTime;
    std::optional<EntityTokenResponse> EntityToken;
};

// ---- Profile and account ----

struct GetPlayerProfileRequest {
    std::string PlayFabId;  // "" = the signed-in player
};

struct PlayerProfileModel {
    std::string PlayerId;
    std::string TitleId;
    std::string DisplayName;  // "" when the player has none
};

struct GetPlayerProfileResult {
    std::optional<PlayerProfileModel> PlayerProfile;  // absent for a brand-new player
};

// Looks up one account: by PlayFabId if set, else by TitleDisplayName, else the caller.
struct GetAccountInfoRequest {
    std::string PlayFabId;
    std::string TitleDisplayName;
};

struct UserTitleInfo {
    std::string DisplayName;
    std::string Origination;
    std::string Created;
};

struct UserAccountInfo {
    std::string PlayFabId;
    std::string Created;
    UserTitleInfo TitleInfo;
    std::string CustomId;  // CustomIdInfo.CustomId, own account only
};

struct GetAccountInfoResult {
    UserAccountInfo AccountInfo;
};

struct UpdateUserTitleDisplayNameRequest {
    std::string DisplayName;  // 3 to 25 characters, unique in the title
};

struct UpdateUserTitleDisplayNameResult {
    std::string DisplayName;
};

// ---- Per-player data ----

enum class UserDataPermission { Private, Public };

struct GetUserDataRequest {
    std::string PlayFabId;                          // "" = the signed-in player
    std::vector<std::string> Keys;                  // empty = every key
    std::optional<uint32_t> IfChangedFromDataVersion;
};

struct UserDataRecord {
    std::string Value;
    std::string LastUpdated;
    UserDataPermission Permission = UserDataPermission::Private;
};

struct GetUserDataResult {
    std::map<std::string, UserDataRecord> Data;
    uint32_t DataVersion = 0;
};

struct UpdateUserDataRequest {
    std::map<std::string, std::optional<std::string>> Data;  // none deletes the key
    std::vector<std::string> KeysToRemove;
    std::optional<UserDataPermission> Permission;             // unset = Private
};

struct UpdateUserDataResult {
    uint32_t DataVersion = 0;
};

// ---- Statistics and leaderboards ----

struct StatisticUpdate {
    std::string StatisticName;
    int32_t Value = 0;
    std::optional<uint32_t> Version;
};

struct UpdatePlayerStatisticsRequest {
    std::vector<StatisticUpdate> Statistics;
};

struct UpdatePlayerStatisticsResult {};

struct PlayerLeaderboardEntry {
    std::string PlayFabId;
    std::string DisplayName;
    int32_t StatValue = 0;
    int32_t Position = 0;  // 0-based over the whole leaderboard
};

struct GetLeaderboardRequest {
    std::string StatisticName;
    int32_t StartPosition = 0;
    std::optional<int32_t> MaxResultsCount;  // unset = 10; at most 100
};

struct GetLeaderboardResult {
    std::vector<PlayerLeaderboardEntry> Leaderboard;
    int32_t Version = 0;
};

struct GetLeaderboardAroundPlayerRequest {
    std::string StatisticName;
    std::string PlayFabId;                   // "" = the signed-in player
    std::optional<int32_t> MaxResultsCount;  // unset = 10; at most 100
};

struct GetLeaderboardAroundPlayerResult {
    std::vector<PlayerLeaderboardEntry> Leaderboard;
    int32_t Version = 0;
};

}  // namespace slingcell::playfab
