// The leaderboard window on a small scene of its own ("Board": the window, its own row
// and the list's content), fed by the account client from the local server or from a
// stand-in that refuses pages, so that the page-end test, the skipped end-of-list
// player and the failures can be arranged exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/core/SceneObject.h"
#include "engine/ui/Text.h"
#include "online/LeaderboardWindow.h"
#include "online/PlayfabManager.h"
#include "server/PlayerStore.h"
#include "tests/online/AccountHarness.h"

namespace {

using namespace std::chrono_literals;
using slingcell::AccountSettingsDef;
using slingcell::LeaderboardData;
using slingcell::LeaderboardWindow;
using slingcell::PlayfabManager;
using slingcell::test::AccountRun;
using slingcell::test::CannedPlayfab;
namespace server = slingcell::server;

const std::string LEADERBOARD_FAILED = "리더보드를 불러오는데 실패했습니다.";

// The account scene's services, then the board scene.
class Board {
public:
    explicit Board(AccountSettingsDef def = {}) : run(std::move(def)) {
        run.Runtime().LoadSceneNow("Board");
        run.PumpFor(5ms);
    }

    LeaderboardWindow& Window() { return *run.Runtime().FindIncludingInactive("Board")->GetComponent<LeaderboardWindow>(); }
    PlayfabManager& Account() { return run.Manager(); }

    // Players with times of 10 s, 11 s, ... on the local server.
    void AddPlayers(int count) {
        for (int i = 0; i < count; ++i) AddPlayer("p" + std::to_string(i), "선수" + std::to_string(i), -(1000 + 100 * i));
    }
    server::PlayerRecord AddPlayer(const std::string& customId, const std::string& name,
                                   std::optional<int32_t> record = std::nullopt) {
        std::vector<server::StatisticUpdate> statistics;
        if (record) statistics.push_back({"record", *record});
        server::PlayerRecord created;
        EXPECT_EQ(run.Store().AddPlayer(customId, std::nullopt, name, statistics, created), server::StoreStatus::Ok);
        return created;
    }

    // Opens the window and waits until the first page came (or the account client is
    // idle again without it).
    void Open() {
        Window().Show();
        run.Pump([&] { return Window().IsShown() || !Account().IsLoading(); });
        run.PumpFor(10ms);
    }
    // One pull past the bottom while the account client is idle, then frames until it
    // is idle again; returns whether the pull sent a request.
    bool Pull() {
        EXPECT_TRUE(run.Pump([&] { return !Account().IsLoading(); }));
        Window().OnScrollChanged({0.0f, -0.2f});
        const bool sent = Account().IsLoading();
        EXPECT_TRUE(run.Pump([&] { return !Account().IsLoading(); }));
        run.PumpFor(10ms);
        return sent;
    }

    size_t ListedObjects() {
        size_t live = 0;
        for (engine::SceneObject* child : run.Runtime().FindIncludingInactive("Board")->FindChild("Content")->Children())
            if (!child->IsDestroying()) ++live;
        return live;
    }
    std::string OwnRow(const char* child) {
        return run.Runtime().FindIncludingInactive("Board")->FindChild("MyScore")->FindChild(child)->GetComponent<engine::Text>()->GetText();
    }

    AccountRun run;
};

// A stand-in that signs a named player in and answers pages of ten rows.
AccountSettingsDef StandIn(CannedPlayfab& backend) {
    backend.AnswerData("LoginWithCustomID",
                       R"({"SessionTicket":"ticket","PlayFabId":"00000000000000C1","NewlyCreated":false})");
    backend.AnswerData("GetPlayerProfile", R"({"PlayerProfile":{"DisplayName":"보는사람"}})");
    backend.AnswerData("GetUserData", R"({"Data":{},"DataVersion":0})");
    backend.AnswerData("GetLeaderboardAroundPlayer", R"({"Leaderboard":[],"Version":0})");
    std::string rows;
    for (int i = 0; i < 10; ++i)
        rows += std::string(i ? "," : "") + R"({"PlayFabId":"A)" + std::to_string(i) + R"(","DisplayName":"선수","StatValue":-1000,"Position":)" +
                std::to_string(i) + "}";
    backend.AnswerData("GetLeaderboard", R"({"Leaderboard":[)" + rows + R"(],"Version":0})");
    AccountSettingsDef def;
    def.ServerUrl = backend.Url();
    return def;
}

TEST(LeaderboardPaging, APageHoldingTheEndOfListPlayerCountsItsFullLengthForTheEndTest) {
    // 19 players and the end-of-list player at the bottom: the second page holds ten
    // rows, nine of them listed, so paging goes on; the next page holds the end-of-list
    // player alone and ends it.
    Board board;
    board.AddPlayers(19);
    board.AddPlayer("viewer", "보는사람");
    board.run.SignIn("viewer");
    board.Open();
    ASSERT_TRUE(board.Window().IsShown());
    EXPECT_EQ(board.Window().Rows().size(), 10u);

    EXPECT_TRUE(board.Pull());
    EXPECT_EQ(board.Window().Rows().size(), 19u);
    EXPECT_EQ(board.ListedObjects(), 19u);
    EXPECT_FALSE(board.Window().IsLeaderboardEnd()) << "ten rows came, one of them skipped";
    for (const LeaderboardData& row : board.Window().Rows()) EXPECT_NE(row.Id, board.run.Settings().AnchorPlayerId());

    EXPECT_TRUE(board.Pull());
    EXPECT_EQ(board.Window().Rows().size(), 19u);
    EXPECT_TRUE(board.Window().IsLeaderboardEnd());
    EXPECT_FALSE(board.Pull()) << "no request once the list has ended";
    EXPECT_TRUE(board.run.Toasts().empty());
}

TEST(LeaderboardOpening, AFirstPageDroppedWhileTheAccountClientIsBusyLeavesTheWindowClosedWithoutAMessage) {
    Board board;
    board.AddPlayers(3);
    board.AddPlayer("viewer", "보는사람");
    board.run.SignIn("viewer");

    board.Account().GetMyRecord();  // outstanding while the window asks
    ASSERT_TRUE(board.Account().IsLoading());
    board.Window().Show();
    ASSERT_TRUE(board.run.Pump([&] { return !board.Account().IsLoading(); }));
    board.run.PumpFor(100ms);
    EXPECT_FALSE(board.Window().IsShown());
    EXPECT_TRUE(board.Window().Rows().empty());
    EXPECT_TRUE(board.run.Toasts().empty());

    // Pressed again once the account client is idle, it opens.
    board.Open();
    EXPECT_TRUE(board.Window().IsShown());
    EXPECT_EQ(board.Window().Rows().size(), 3u);
}

TEST(LeaderboardOpening, AFailedFirstPageToastsAndLeavesTheWindowClosed) {
    CannedPlayfab backend;
    Board board(StandIn(backend));
    board.run.SignIn("viewer");
    backend.AnswerError("GetLeaderboard", 1123, "ServiceUnavailable", "try later");
    board.Open();
    EXPECT_FALSE(board.Window().IsShown());
    EXPECT_TRUE(board.Window().Rows().empty());
    EXPECT_EQ(board.run.Toasts(), std::vector<std::string>{LEADERBOARD_FAILED});
}

TEST(LeaderboardPaging, AFailedLaterPageKeepsTheListAndTheNextPullAsksAgain) {
    CannedPlayfab backend;
    Board board(StandIn(backend));
    board.run.SignIn("viewer");
    board.Open();
    ASSERT_TRUE(board.Window().IsShown());
    ASSERT_EQ(board.Window().Rows().size(), 10u);

    backend.AnswerError("GetLeaderboard", 1123, "ServiceUnavailable", "try later");
    EXPECT_TRUE(board.Pull());
    EXPECT_EQ(board.run.Toasts(), std::vector<std::string>{LEADERBOARD_FAILED});
    EXPECT_EQ(board.Window().Rows().size(), 10u);
    EXPECT_EQ(board.ListedObjects(), 10u);
    EXPECT_FALSE(board.Window().IsLeaderboardEnd()) << "a failure is not the end of the list";

    // The stand-in answers pages again: the next pull asks from the same place.
    std::string rows;
    for (int i = 10; i < 20; ++i)
        rows += std::string(i > 10 ? "," : "") + R"({"PlayFabId":"B)" + std::to_string(i) + R"(","DisplayName":"다음","StatValue":-2000,"Position":)" +
                std::to_string(i) + "}";
    backend.AnswerData("GetLeaderboard", R"({"Leaderboard":[)" + rows + R"(],"Version":0})");
    EXPECT_TRUE(board.Pull());
    EXPECT_EQ(board.Window().Rows().size(), 20u);
    EXPECT_EQ(board.Window().Rows().back().Rank, 20);
    const auto sent = backend.Requests();
    EXPECT_NE(sent.back().Body.find(R"("StartPosition":10)"), std::string::npos) << sent.back().Body;
}

TEST(LeaderboardOwnRow, ARecordOfZeroShowsTheLevelAsWithoutATime) {
    Board board;
    const server::PlayerRecord player = board.AddPlayer("zero", "영초세포", 0);
    int64_t version = 0;
    ASSERT_EQ(board.run.Store().UpdateUserData(player.Row, {{"level", std::string("5")}}, false, version),
              server::StoreStatus::Ok);
    board.run.SignIn("zero");
    ASSERT_TRUE(board.Account().MyBest().has_value()) << "the player has a row, with a value of 0";
    board.Open();
    ASSERT_TRUE(board.Window().IsShown());
    EXPECT_EQ(board.OwnRow("Rank"), "-");
    EXPECT_EQ(board.OwnRow("Name"), "영초세포");
    EXPECT_EQ(board.OwnRow("Score"), "5레벨");
}

TEST(LeaderboardPaging, NoRowIsListedTwiceWhenTheEndOfListPlayerIsNotLast) {
    // A board whose end-of-list player sits among the others (as on a title where its
    // value is not the lowest): its row is skipped, but the next page still starts
    // after it, so the row that follows it in the list comes once.
    Board board;
    board.AddPlayers(25);  // 10 s, 11 s, ... 34 s
    board.AddPlayer("viewer", "보는사람");
    const auto anchor = board.run.Store().FindPlayer(board.run.Settings().AnchorPlayerId());
    ASSERT_TRUE(anchor);
    ASSERT_EQ(board.run.Store().UpdateStatistics(anchor->Row, {{"record", -1550}}), server::StoreStatus::Ok)
        << "the anchor between the sixth and the seventh player";
    board.run.SignIn("viewer");
    board.Open();
    ASSERT_TRUE(board.Window().IsShown());
    EXPECT_EQ(board.Window().Rows().size(), 9u) << "ten rows came, the anchor's skipped";
    while (board.Pull()) {
    }
    std::vector<std::string> ids;
    for (const LeaderboardData& row : board.Window().Rows()) ids.push_back(row.Id);
    ASSERT_EQ(ids.size(), 25u);
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a row listed twice";
    EXPECT_EQ(board.ListedObjects(), 25u);
    for (size_t i = 1; i < board.Window().Rows().size(); ++i)
        EXPECT_LT(board.Window().Rows()[i - 1].Rank, board.Window().Rows()[i].Rank) << "in board order";
    EXPECT_TRUE(board.Window().IsLeaderboardEnd());
}

TEST(LeaderboardPaging, ARowAlreadyListedIsNotListedAgainWhenTheBoardShiftsBetweenPages) {
    // A new time above everyone between two pages moves every row one place down: the
    // second page begins with the first page's last row.
    Board board;
    board.AddPlayers(15);
    board.AddPlayer("viewer", "보는사람");
    const server::PlayerRecord fast = board.AddPlayer("fast", "빠른세포");
    board.run.SignIn("viewer");
    board.Open();
    ASSERT_EQ(board.Window().Rows().size(), 10u);
    ASSERT_EQ(board.run.Store().UpdateStatistics(fast.Row, {{"record", -100}}), server::StoreStatus::Ok);
    EXPECT_TRUE(board.Pull());
    std::vector<std::string> ids;
    for (const LeaderboardData& row : board.Window().Rows()) ids.push_back(row.Id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "a row listed twice";
    EXPECT_EQ(board.Window().Rows().size(), board.ListedObjects());
}

TEST(LeaderboardOwnRow, AnotherAccountWithoutATimeDoesNotShowTheFormerAccountsRow) {
    Board board;
    board.AddPlayer("fast", "빠른세포", -1234);
    board.AddPlayer("fresh", "새세포");
    board.run.SignIn("fast");
    board.Open();
    ASSERT_TRUE(board.Window().IsShown());
    EXPECT_EQ(board.OwnRow("Name"), "빠른세포");
    EXPECT_EQ(board.OwnRow("Score"), "00:12.34");

    // Signed in as the second account while the window is open, then opened again.
    board.run.SignIn("fresh");
    EXPECT_EQ(board.OwnRow("Rank"), "-") << "the open window's own row follows the account";
    EXPECT_EQ(board.OwnRow("Name"), "새세포");
    EXPECT_EQ(board.OwnRow("Score"), "1레벨");
    board.Window().Hide();
    board.Open();
    EXPECT_EQ(board.OwnRow("Rank"), "-");
    EXPECT_EQ(board.OwnRow("Name"), "새세포");
}

}  // namespace
