#pragma once
// The leaderboard window: the players by best time on the statistic "record", best
// first, ten rows a page through the account client's MoreScores, under a fixed row
// for the player's own best (MyScore). Show() needs a signed-in player (otherwise the
// toast "로그인이 필요합니다"); it refills the own row, clears the list and asks for the
// first page, and the window becomes visible only when that page arrives (a dropped or
// failed request leaves it closed). Pulling the list at least 1 % of its range past
// its bottom (OnScrollChanged with y <= -0.01) asks for the next page, unless the
// account client is busy or a page shorter than ten rows has ended the list. Rows of
// END_PLAYER_ID (the anchor player at the bottom of the board; the account settings'
// AnchorPlayerId when settings are installed) are never listed, but
// count for the end test and for where the next page starts; a row already listed
// (the board moved between two pages) is not listed again. Hide() empties the list; the row objects stay under Content
// until the next Show().
//
// Rows are made from RankItemTemplate (children "Rank", "Name", "Score", each a Text),
// stacked downwards under Content from the template's own placement, and Content
// grows to hold them. A time shows as minutes and seconds to the hundredth,
// "01:23.45", rounded as a whole, so 119.996 s reads 02:00.00. Main thread only.

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "online/LeaderboardData.h"

namespace slingcell {

class LeaderboardWindow : public engine::Component {
public:
    static constexpr const char* LOGIN_NEEDED_TOAST = "로그인이 필요합니다";
    // How far past its bottom the list must be pulled to load a page.
    static constexpr float PULL_THRESHOLD = -0.01f;
    // The gap between stacked rows, in canvas pixels.
    static constexpr float ROW_GAP = 10.0f;

    std::string END_PLAYER_ID;
    engine::TemplateRef RankItemTemplate;
    engine::ObjectHandle MyScore;
    engine::ObjectHandle Content;
    // A line saying no record exists yet, shown while the board has no rows.
    engine::ObjectHandle EmptyLine;

    void Show();
    void Hide();
    void OnScrollChanged(engine::Vec2 scroll);
    [[nodiscard]] bool IsShown() const;

    // The rows listed now, in order.
    [[nodiscard]] const std::vector<LeaderboardData>& Rows() const { return leaderboards; }
    [[nodiscard]] bool IsLeaderboardEnd() const { return isLeaderboardEnd; }

    // "mm:ss.hh" for a time in seconds.
    [[nodiscard]] static std::string TimeText(float seconds);

    static void Describe(engine::TypeBuilder<LeaderboardWindow>& t);

    // While shown, the own row follows the account client: a change of account or of
    // the player's records refills it.
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnAccountDataChanged();
    void UpdateMyScore();
    void UpdateMoreScores(const std::vector<LeaderboardData>& rows);
    static void UpdateItem(engine::SceneObject& item, const LeaderboardData& data);

    std::vector<LeaderboardData> leaderboards;
    // Board position of the next page: every row received counts, the skipped
    // end-of-list row too, so a page never starts on a row already listed.
    size_t nextStart = 0;
    bool isLeaderboardEnd = false;
    bool listening = false;
    float contentBaseHeight = -1.0f;  // Content's laid-out height, noted at the first Show
};

}  // namespace slingcell
