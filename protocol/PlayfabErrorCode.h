#pragma once
// PlayFab's numeric error codes (the `errorCode` of an error reply) for the calls this
// game makes, and their names (the `error` field). Shared by the client and the local
// server; header-only so the server needs no client library.

#include <string_view>

namespace slingcell::playfab {

enum class PlayfabErrorCode : int {
    Success = 0,
    // Made up by the client, never sent by a server: no usable reply arrived.
    ConnectionError = 2,   // connection refused, reset, DNS failure, timeout
    JsonParseError = 3,    // the reply was not JSON or not of the expected shape
    UnkownError = 500,     // (sic, PlayFab's spelling) generic server failure
    InvalidParams = 1000,
    AccountNotFound = 1001,
    AccountBanned = 1002,
    InvalidTitleId = 1004,
    UsernameNotAvailable = 1009,
    InvalidGoogleToken = 1026,
    PlayerNotInGame = 1033,
    NameNotAvailable = 1058,
    BodyTooLarge = 1068,
    InvalidRequest = 1071,
    NotAuthenticated = 1074,
    APINotEnabledForGameClientAccess = 1082,
    NotAuthorized = 1089,
    InvalidSessionTicket = 1100,
    ServiceUnavailable = 1123,
    DownstreamServiceUnavailable = 1127,
    InvalidAPIEndpoint = 1131,
    ConcurrentEditError = 1133,
    InvalidContentType = 1144,
    KeyLengthExceeded = 1145,
    DataLengthExceeded = 1146,
    TotalDataSizeExceeded = 1186,
    StatisticNotFound = 1195,
    StatisticNameConflict = 1196,
    StatisticVersionClosedForWrites = 1197,
    StatisticVersionInvalid = 1198,
    APIClientRequestRateLimitExceeded = 1199,
    StatisticCountLimitExceeded = 1203,
    OverLimit = 1214,
    InvalidStatisticName = 1222,
    ProfaneDisplayName = 1234,
    DuplicateStatisticName = 1253,
    LeaderboardVersionNotAvailable = 1277,
    DataUpdateRateExceeded = 1287,
    ProfileDoesNotExist = 1298,
    RequestViewConstraintParamsNotAllowed = 1303,
    StatisticValueAggregationOverflow = 1308,
    AccountDeleted = 1322,
    EntityTokenMissing = 1334,
    APIConcurrentRequestLimitExceeded = 1342,
    InvalidGooglePlayGamesServerAuthCode = 1545,
    ProductDisabledForTitle = 1609,
    PlayerCreationDisabled = 22000,
};

// The wire name of a code ("NameNotAvailable"); "" for a code not listed above.
constexpr std::string_view ErrorName(PlayfabErrorCode code) {
    switch (code) {
#define SLINGCELL_PLAYFAB_NAME(n) \
    case PlayfabErrorCode::n:     \
        return #n;
        SLINGCELL_PLAYFAB_NAME(Success)
        SLINGCELL_PLAYFAB_NAME(ConnectionError)
        SLINGCELL_PLAYFAB_NAME(JsonParseError)
        SLINGCELL_PLAYFAB_NAME(UnkownError)
        SLINGCELL_PLAYFAB_NAME(InvalidParams)
        SLINGCELL_PLAYFAB_NAME(AccountNotFound)
        SLINGCELL_PLAYFAB_NAME(AccountBanned)
        SLINGCELL_PLAYFAB_NAME(InvalidTitleId)
        SLINGCELL_PLAYFAB_NAME(UsernameNotAvailable)
        SLINGCELL_PLAYFAB_NAME(InvalidGoogleToken)
        SLINGCELL_PLAYFAB_NAME(PlayerNotInGame)
        SLINGCELL_PLAYFAB_NAME(NameNotAvailable)
        SLINGCELL_PLAYFAB_NAME(BodyTooLarge)
        SLINGCELL_PLAYFAB_NAME(InvalidRequest)
        SLINGCELL_PLAYFAB_NAME(NotAuthenticated)
        SLINGCELL_PLAYFAB_NAME(APINotEnabledForGameClientAccess)
        SLINGCELL_PLAYFAB_NAME(NotAuthorized)
        SLINGCELL_PLAYFAB_NAME(InvalidSessionTicket)
        SLINGCELL_PLAYFAB_NAME(ServiceUnavailable)
        SLINGCELL_PLAYFAB_NAME(DownstreamServiceUnavailable)
        SLINGCELL_PLAYFAB_NAME(InvalidAPIEndpoint)
        SLINGCELL_PLAYFAB_NAME(ConcurrentEditError)
        SLINGCELL_PLAYFAB_NAME(InvalidContentType)
        SLINGCELL_PLAYFAB_NAME(KeyLengthExceeded)
        SLINGCELL_PLAYFAB_NAME(DataLengthExceeded)
        SLINGCELL_PLAYFAB_NAME(TotalDataSizeExceeded)
        SLINGCELL_PLAYFAB_NAME(StatisticNotFound)
        SLINGCELL_PLAYFAB_NAME(StatisticNameConflict)
        SLINGCELL_PLAYFAB_NAME(StatisticVersionClosedForWrites)
        SLINGCELL_PLAYFAB_NAME(StatisticVersionInvalid)
        SLINGCELL_PLAYFAB_NAME(APIClientRequestRateLimitExceeded)
        SLINGCELL_PLAYFAB_NAME(StatisticCountLimitExceeded)
        SLINGCELL_PLAYFAB_NAME(OverLimit)
        SLINGCELL_PLAYFAB_NAME(InvalidStatisticName)
        SLINGCELL_PLAYFAB_NAME(ProfaneDisplayName)
        SLINGCELL_PLAYFAB_NAME(DuplicateStatisticName)
        SLINGCELL_PLAYFAB_NAME(LeaderboardVersionNotAvailable)
        SLINGCELL_PLAYFAB_NAME(DataUpdateRateExceeded)
        SLINGCELL_PLAYFAB_NAME(ProfileDoesNotExist)
        SLINGCELL_PLAYFAB_NAME(RequestViewConstraintParamsNotAllowed)
        SLINGCELL_PLAYFAB_NAME(StatisticValueAggregationOverflow)
        SLINGCELL_PLAYFAB_NAME(AccountDeleted)
        SLINGCELL_PLAYFAB_NAME(EntityTokenMissing)
        SLINGCELL_PLAYFAB_NAME(APIConcurrentRequestLimitExceeded)
        SLINGCELL_PLAYFAB_NAME(InvalidGooglePlayGamesServerAuthCode)
        SLINGCELL_PLAYFAB_NAME(ProductDisabledForTitle)
        SLINGCELL_PLAYFAB_NAME(PlayerCreationDisabled)
#undef SLINGCELL_PLAYFAB_NAME
    }
    return "";
}

}  // namespace slingcell::playfab
