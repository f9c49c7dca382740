// The request bodies are a compatibility contract with PlayFab and the local server:
// these golden bytes change only when the wire format does.

#include "online/playfab/PlayfabWire.h"

#include <gtest/gtest.h>

namespace {

using namespace slingcell::playfab;

// Compares the JSON text that wire::Encode builds for each game request with a fixed string, and
// checks how wire::ParseTimestamp reads date text. Each test walks its own table of cases and the
// two share no state, so covering another request or date form takes one more row.
constexpr const char* BROKE = "the request body changed: compatibility with PlayFab broke";

// Keys come out in alphabetical order whatever order they are given in: the stage save passes
// level before chest and expects chest first. Unset optional fields are left out of the body,
// while a data entry holding nullopt is written as null, which marks the key for deletion.
TEST(PlayfabWireGolden, GameRequestsEncodeToTheirGoldenBodies) {
    const struct {
        const char* what;
        std::string body;
        const char* golden;
    } cases[] = {
        {"custom-ID login, CreateAccount unset", wire::Encode(LoginWithCustomIDRequest{"tester-7"}, "ABCD1"),
         R"({"CustomId":"tester-7","TitleId":"ABCD1"})"},
        {"Google login", wire::Encode(LoginWithGoogleAccountRequest{"4/0Ab-code", true, std::nullopt}, "ABCD1"),
         R"({"CreateAccount":true,"ServerAuthCode":"4/0Ab-code","TitleId":"ABCD1"})"},
        {"stage save",
         wire::Encode(UpdateUserDataRequest{
             {{"level", "7"}, {"chest", "False, True, False, False, False, False, False, False, False, False, False"}}}),
         R"({"Data":{"chest":"False, True, False, False, False, False, False, False, False, False, False","level":"7"}})"},
        {"data with a deletion and a permission",
         wire::Encode(UpdateUserDataRequest{{{"old", std::nullopt}}, {"older"}, UserDataPermission::Public}),
         R"({"Data":{"old":null},"KeysToRemove":["older"],"Permission":"Public"})"},
        {"best time", wire::Encode(UpdatePlayerStatisticsRequest{{{"record", -987, std::nullopt}}}),
         R"({"Statistics":[{"StatisticName":"record","Value":-987}]})"},
        {"leaderboard page", wire::Encode(GetLeaderboardRequest{"record", 10, 10}),
         R"({"MaxResultsCount":10,"StartPosition":10,"StatisticName":"record"})"},
        {"own record", wire::Encode(GetLeaderboardAroundPlayerRequest{"record", "50DF92E291CCD4C3", 1}),
         R"({"MaxResultsCount":1,"PlayFabId":"50DF92E291CCD4C3","StatisticName":"record"})"},
        {"nickname check", wire::Encode(GetAccountInfoRequest{.TitleDisplayName = "셀본셀"}),
         R"({"TitleDisplayName":"셀본셀"})"},
        {"profile of the caller", wire::Encode(GetPlayerProfileRequest{}), "{}"},
        {"all user data", wire::Encode(GetUserDataRequest{"50DF92E291CCD4C3"}), R"({"PlayFabId":"50DF92E291CCD4C3"})"},
    };
    // EXPECT keeps the loop going after a mismatch, so one run lists every body that differs.
    for (const auto& c : cases) EXPECT_EQ(c.body, c.golden) << c.what << ": " << BROKE;
}

// The fraction and the closing Z are both optional, and a time without Z is still read as UTC. The
// fraction is a decimal part, so .5 means 500 ms, not 5. An impossible date (30 February), a space
// in place of T, a dot without digits, trailing text and empty text all give nullopt.
TEST(PlayfabWire, ReadsPlayFabTimestamps) {
    using namespace std::chrono;
    // sys_days counts in UTC, so the expected instants do not depend on the time zone of the
    // machine running the test.
    const auto base = sys_days(year(2016) / 2 / 3) + hours(8) + minutes(2) + seconds(29);
    const struct {
        const char* text;
        std::optional<system_clock::time_point> expected;
    } cases[] = {
        {"2016-02-03T08:02:29Z", base},
        {"2016-02-03T08:02:29.864Z", base + milliseconds(864)},
        {"2016-02-03T08:02:29", base},
        {"2016-02-03T08:02:29.5", base + milliseconds(500)},
        {"2016-02-30T08:02:29Z", std::nullopt},
        {"2016-02-03 08:02:29Z", std::nullopt},
        {"2016-02-03T08:02:29.Z", std::nullopt},
        {"2016-02-03T08:02:29Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wire::ParseTimestamp(c.text), c.expected) << c.text;
}

}  // namespace
