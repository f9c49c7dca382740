// The leaderboard window of the menu scene, with pages from the local account server
// (whose fresh database holds the configured end-of-list player at the bottom).
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "online/LeaderboardWindow.h"
#include "online/PlayfabManager.h"
#include "tests/frontend/MenuKit.h"

namespace slingcell::test {
namespace {

const std::string MENU = "Canvas/MenuScene";
const std::string BOARD = "Canvas/LeaderboardWindow";
const std::string CONTENT = BOARD + "/ListView/Content";

class Leaderboard : public ::testing::Test {
protected:
    // players accounts with times of 10 s, 11 s, ...; the player signs in without a time
    // (or with the given record value).
    void Open(int players, std::optional<int> ownRecord = std::nullopt, std::optional<int> ownLevel = 3) {
        kit.LoadMenu();
        for (int i = 0; i < players; ++i)
            kit.Provision("p" + std::to_string(i), "선수" + std::to_string(i), std::nullopt, "", -(1000 + 100 * i));
        kit.Provision("me", "나의세포", ownLevel, "", ownRecord);
        kit.SignIn("me");
        if (ownRecord) {
            ASSERT_TRUE(kit.Pump([&] { return kit.Account().MyBest().has_value(); }));
        }
        kit.Click(MENU + "/Buttons/RankBtn");
        ASSERT_TRUE(kit.Pump([&] { return Window().IsShown(); })) << "the first page never came";
    }
    LeaderboardWindow& Window() { return *kit.Object(BOARD).GetComponent<LeaderboardWindow>(); }
    // A pull past the bottom once the account client is idle (a pull while it is busy,
    // with the own row say, is ignored), then frames until it is idle again.
    void Pull(float y = -0.2f) {
        ASSERT_TRUE(kit.Pump([&] { return !kit.Account().IsLoading(); }));
        Window().OnScrollChanged({0.0f, y});
        ASSERT_TRUE(kit.Pump([&] { return !kit.Account().IsLoading(); }));
        kit.Rt().RunFrame();
    }
    size_t ListedObjects() {
        size_t live = 0;
        for (engine::SceneObject* child : kit.Object(CONTENT).Children())
            if (!child->IsDestroying()) ++live;
        return live;
    }
    std::string RowText(size_t row, const char* child) {
        engine::SceneObject* item = kit.Object(CONTENT).Children().at(row);
        return item->FindChild(child)->GetComponent<engine::Text>()->GetText();
    }

    MenuKit kit;
};

TEST_F(Leaderboard, PagesOfTenUntilAShortPageWhichTheEndOfListPlayerDoesNotJoin) {
    Open(25);
    EXPECT_EQ(Window().Rows().size(), 10u);
    EXPECT_EQ(ListedObjects(), 10u);
    EXPECT_EQ(RowText(0, "Rank"), "1");
    EXPECT_EQ(RowText(0, "Name"), "선수0");
    EXPECT_EQ(RowText(0, "Score"), "00:10.00");
    // Rows stack downwards.
    EXPECT_GT(kit.Object(CONTENT).Children()[0]->Rect()->AnchoredPosition.y,
              kit.Object(CONTENT).Children()[1]->Rect()->AnchoredPosition.y);

    Pull();
    EXPECT_EQ(Window().Rows().size(), 20u);
    EXPECT_FALSE(Window().IsLeaderboardEnd());
    EXPECT_EQ(RowText(19, "Rank"), "20");
    // The third page holds players 21-25 and the end-of-list player, who is not listed.
    Pull();
    EXPECT_EQ(Window().Rows().size(), 25u);
    EXPECT_EQ(ListedObjects(), 25u);
    EXPECT_TRUE(Window().IsLeaderboardEnd());
    for (const LeaderboardData& row : Window().Rows()) EXPECT_NE(row.Id, Window().END_PLAYER_ID);
    Pull();
    EXPECT_EQ(Window().Rows().size(), 25u);

    // Closed and reopened: from the top again, and paging again.
    kit.Click(BOARD + "/CloseButton");
    EXPECT_FALSE(Window().IsShown());
    EXPECT_TRUE(Window().Rows().empty());
    EXPECT_EQ(ListedObjects(), 25u) << "the rows stay until the next opening";
    kit.Click(MENU + "/Buttons/RankBtn");
    ASSERT_TRUE(kit.Pump([&] { return Window().IsShown(); }));
    kit.Rt().RunFrame();
    EXPECT_EQ(ListedObjects(), 10u);
    EXPECT_FALSE(Window().IsLeaderboardEnd());
    Pull();
    EXPECT_EQ(Window().Rows().size(), 20u);
}

TEST_F(Leaderboard, AnEmptyBoardSaysNoRecordExistsYet) {
    Open(0);
    EXPECT_TRUE(Window().Rows().empty());
    EXPECT_TRUE(kit.Shown(BOARD + "/EmptyLine"));
    EXPECT_EQ(kit.TextOf(BOARD + "/EmptyLine"), "아직 기록이 없습니다.");
}

TEST_F(Leaderboard, ABoardWithRowsShowsNoEmptyLine) {
    Open(3);
    EXPECT_EQ(Window().Rows().size(), 3u);
    EXPECT_FALSE(kit.Shown(BOARD + "/EmptyLine"));
}

TEST_F(Leaderboard, ExactlyTenPlayersEndAtTheFirstPull) {
    Open(10);
    EXPECT_EQ(Window().Rows().size(), 10u);
    Pull();
    EXPECT_EQ(Window().Rows().size(), 10u);
    EXPECT_TRUE(Window().IsLeaderboardEnd());
}

TEST_F(Leaderboard, APullMustReachOnePercentPastTheBottomAndTheClientMustBeIdle) {
    Open(25);
    struct Case {
        float y;
        size_t rows;
    };
    for (const Case& c : {Case{-0.009f, 10}, Case{0.0f, 10}, Case{0.5f, 10}, Case{-0.01f, 20}}) {
        Pull(c.y);
        EXPECT_EQ(Window().Rows().size(), c.rows) << c.y;
    }
    kit.Account().GetUserData();
    ASSERT_TRUE(kit.Account().IsLoading());
    Window().OnScrollChanged({0.0f, -0.5f});
    ASSERT_TRUE(kit.Pump([&] { return !kit.Account().IsLoading(); }));
    kit.Rt().RunFrames(3);
    EXPECT_EQ(Window().Rows().size(), 20u);

    // Pulled through the scroll view itself, once the client is idle (the user data's
    // arrival may still be followed by the own row's request).
    ASSERT_TRUE(kit.Pump([&] { return !kit.Account().IsLoading(); }));
    auto* scroll = kit.Object(BOARD + "/ListView").GetComponent<engine::ScrollRect>();
    scroll->SetVerticalNormalizedPosition(-0.3f);
    kit.Rt().RunFrame();
    ASSERT_TRUE(kit.Pump([&] { return Window().Rows().size() >= 25u && !kit.Account().IsLoading(); }));
    kit.Rt().RunFrames(30);
    EXPECT_EQ(Window().Rows().size(), 25u) << "the last page once";
}

TEST_F(Leaderboard, TheOwnRowShowsTheLevelWithoutATime) {
    Open(3, std::nullopt, 3);
    EXPECT_EQ(kit.TextOf(BOARD + "/MyScore/Rank"), "-");
    EXPECT_EQ(kit.TextOf(BOARD + "/MyScore/Name"), "나의세포");
    EXPECT_EQ(kit.TextOf(BOARD + "/MyScore/Score"), "3레벨");
}

TEST_F(Leaderboard, TheOwnRowShowsTheBestTimeAndRank) {
    // Three players are faster (10, 11, 12 s): the player's 83.45 s is fourth.
    Open(3, -8345);
    EXPECT_EQ(kit.TextOf(BOARD + "/MyScore/Rank"), "4");
    EXPECT_EQ(kit.TextOf(BOARD + "/MyScore/Name"), "나의세포");
    EXPECT_EQ(kit.TextOf(BOARD + "/MyScore/Score"), "01:23.45");
}

TEST(LeaderboardTime, MinutesAndSecondsToTheHundredth) {
    struct Case {
        float seconds;
        const char* shown;
    };
    for (const Case& c : {Case{83.45f, "01:23.45"}, Case{9.87f, "00:09.87"}, Case{605.5f, "10:05.50"},
                          Case{0.0f, "00:00.00"}, Case{119.996f, "02:00.00"}, Case{6000.0f, "100:00.00"}})
        EXPECT_EQ(LeaderboardWindow::TimeText(c.seconds), c.shown) << c.seconds;
}

TEST(LeaderboardSignedOut, OnlyToastsAndStaysClosed) {
    MenuKit kit;
    kit.LoadMenu();
    ASSERT_TRUE(kit.Pump([&] { return !kit.Account().IsLoading(); }));
    kit.Click(MENU + "/Buttons/RankBtn");
    EXPECT_EQ(kit.Toasts().back(), "로그인이 필요합니다");
    kit.Rt().RunFrames(5);
    EXPECT_FALSE(kit.Shown(BOARD));
}

}  // namespace
}  // namespace slingcell::test
