// Display names as players set them: trimmed, normalised to NFC, refused when they
// hold characters that make a name look like another one or like nothing, and unique
// in their normalised form.

#include "server/DisplayName.h"
#include "tests/server/ServerHarness.h"

#include <gtest/gtest.h>

namespace {

using slingcell::test::json;
using slingcell::test::Reply;
using slingcell::test::ServerHarness;

struct NameCase {
    const char* what;
    std::string wanted;
    std::string stored;  // "" = refused with InvalidParams
};

// Decomposed Hangul: 셀 as the jamo ᄉ ᅦ ᆯ, three code points.
const std::string JAMO_SEL = "\u1109\u1166\u11AF";

const NameCase NAME_CASES[] = {
    {"plain Korean", "세포왕", "세포왕"},
    {"spaces around are trimmed", "  세포왕  ", "세포왕"},
    {"ideographic and no-break spaces are white space too", "\u3000세포왕\u00A0", "세포왕"},
    {"inner spaces stay", "작은 세포", "작은 세포"},
    {"only spaces", "   ", ""},
    {"spaces around two letters leave too few", "  ab  ", ""},
    {"NUL", std::string("ab\0cd", 5), ""},
    {"tab (a control character)", "ab\tcd", ""},
    {"new line", "abc\ndef", ""},
    {"right-to-left override", "ab\u202Ecd", ""},
    {"left-to-right mark", "\u200Eabcd", ""},
    {"zero-width space", "ab\u200Bcd", ""},
    {"zero-width joiner", "ab\u200Dcd", ""},
    {"byte order mark", "\uFEFFabcd", ""},
    {"soft hyphen", "ab\u00ADcd", ""},
    {"private use", "ab\uE000cd", ""},
    {"line separator inside", "ab\u2028cd", ""},
    {"Hangul fillers (blank to the eye)", "\u3164\u3164\u3164", ""},
    {"halfwidth Hangul filler", "ab\uFFA0cd", ""},
    {"combining accent composes", "e\u0301clair", "\u00E9clair"},
    {"jamo compose into syllables", JAMO_SEL + "포왕", "셀포왕"},
    {"emoji with a variation selector", "\u2764\uFE0F세포", "\u2764\uFE0F세포"},
    {"25 characters", std::string(25, 'a'), std::string(25, 'a')},
    {"26 characters", std::string(26, 'a'), ""},
    {"counted after composing: 10 syllables as 30 jamo", [] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += JAMO_SEL;
         return s;
     }(), [] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += "셀";
         return s;
     }()},
};

TEST(ServerDisplayNames, AreTrimmedNormalisedOrRefused) {
    for (const NameCase& c : NAME_CASES) {
        ServerHarness server;  // each name on a board of its own: several cases store the same name
        const auto player = server.Login("player");
        const Reply r = server.Call("UpdateUserTitleDisplayName", {{"DisplayName", c.wanted}}, player.Ticket);
        const Reply profile = server.Call("GetPlayerProfile", json::object(), player.Ticket);
        ASSERT_TRUE(profile.Ok()) << profile.Raw;
        const std::string shown = profile.Data().at("PlayerProfile").value("DisplayName", "");
        if (c.stored.empty()) {
            EXPECT_EQ(r.ErrorCode(), 1000) << c.what << ": " << r.Raw;
            EXPECT_EQ(r.Http, 400) << c.what;
            EXPECT_FALSE(r.Body.value("errorMessage", "").empty()) << c.what;
            EXPECT_TRUE(r.Body.contains("errorDetails") && r.Body["errorDetails"].contains("DisplayName")) << c.what;
            EXPECT_EQ(shown, "") << c.what << ": a refused name is not stored";
        } else {
            ASSERT_TRUE(r.Ok()) << c.what << ": " << r.Raw;
            EXPECT_EQ(r.Data().at("DisplayName"), c.stored) << c.what;
            EXPECT_EQ(shown, c.stored) << c.what;
        }
    }
}

TEST(ServerDisplayNames, ANearCopyOfATakenNameIsTaken) {
    ServerHarness server;
    server.NamedPlayer("first", "셀포왕");
    const auto second = server.Login("second");
    for (const std::string& copy : {std::string(" 셀포왕 "), JAMO_SEL + "포왕", std::string("셀포왕\u3000")}) {
        const Reply r = server.Call("UpdateUserTitleDisplayName", {{"DisplayName", copy}}, second.Ticket);
        EXPECT_EQ(r.ErrorCode(), 1058) << r.Raw;  // NameNotAvailable
        // The lookup the game makes before setting a name finds the owner.
        const Reply lookup = server.Call("GetAccountInfo", {{"TitleDisplayName", copy}}, second.Ticket);
        ASSERT_TRUE(lookup.Ok()) << lookup.Raw;
        EXPECT_EQ(lookup.Data().at("AccountInfo").at("TitleInfo").at("DisplayName"), "셀포왕");
    }
    // A name that no account can have is nobody's.
    const Reply invisible = server.Call("GetAccountInfo", {{"TitleDisplayName", "\u200B셀포왕"}}, second.Ticket);
    EXPECT_EQ(invisible.ErrorCode(), 1001) << invisible.Raw;
}

TEST(ServerDisplayNames, TheFunctionGivesTheFormTheServerStores) {
    EXPECT_EQ(slingcell::server::DisplayNameKey(" " + JAMO_SEL + "포왕 "), "셀포왕");
    EXPECT_FALSE(slingcell::server::DisplayNameKey("\xC3" "(abc"));  // not UTF-8
    EXPECT_FALSE(slingcell::server::NormaliseDisplayName("ab\u202Ecd").Problem.empty());
}

}  // namespace
