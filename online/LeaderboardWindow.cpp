/*
 * Shows the leaderboard page by page and keeps the player's own row up to date. Show() empties the
 * list and asks for the first page, OnScrollChanged() asks for later ones, and both hand their
 * rows to UpdateMoreScores(), which filters them, creates the row objects and moves nextStart on.
 * Replies come back later, so they reach the window through a handle and, for later pages, are
 * compared with nextStart before they count. The own row takes a separate path: account events
 * refill it while the window is enabled.
 */
#include "online/LeaderboardWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Text.h"
#include "frontend/ToastManager.h"
#include "online/AccountSettings.h"
#include "online/PlayfabManager.h"

namespace slingcell {

namespace {
// Does nothing when the child or its Text is missing, so a row template may leave out a column.
void SetChildText(engine::SceneObject& item, const char* child, const std::string& text) {
    if (engine::SceneObject* o = item.FindChild(child))
        if (auto* label = o->GetComponent<engine::Text>()) label->SetText(text);
}
}  // namespace

std::string LeaderboardWindow::TimeText(float seconds) {
    // Rounded once to whole hundredths and only then split, so the parts cannot disagree: 83.456 s
    // gives 8346, then 8346 / 6000 = 1, 2346 / 100 = 23 and 8346 % 100 = 46, shown as "01:23.46".
    long long hundredths = std::llround(static_cast<double>(seconds) * 100.0);
    if (hundredths < 0) hundredths = 0;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld.%02lld", hundredths / 6000, hundredths % 6000 / 100,
                  hundredths % 100);
    return buffer;
}

bool LeaderboardWindow::IsShown() const { return Object().ActiveSelf(); }

void LeaderboardWindow::Show() {
    PlayfabManager* account = PlayfabManager::Instance();
    if (!account || !account->IsLogin()) {
        if (ToastManager* toasts = ToastManager::Instance()) toasts->Show(LOGIN_NEEDED_TOAST);
        return;
    }
    // The backend's configured anchor player ends the list; the scene's value serves
    // only where no account settings exist.
    if (AccountSettings* settings = AccountSettings::Of(GetRuntime())) END_PLAYER_ID = settings->AnchorPlayerId();
    // A disabled window is not subscribed to the account events, so its own row may be out of date
    // by now.
    UpdateMyScore();
    if (engine::SceneObject* content = Content.Get()) {
        for (engine::SceneObject* child : content->Children()) GetRuntime().Destroy(*child);
        engine::RectTransform& area = content->EnsureRect();
        // The negative start value means "not measured yet". The height is noted before rows have
        // stretched Content, and later calls go back to it, or the area would keep the length of
        // the previous list.
        if (contentBaseHeight < 0.0f) contentBaseHeight = area.SizeDelta.y;
        area.SizeDelta.y = contentBaseHeight;
    }
    leaderboards.clear();
    nextStart = 0;
    isLeaderboardEnd = false;
    if (engine::SceneObject* empty = EmptyLine.Get()) empty->SetActive(false);

    // The window may be destroyed before the reply comes, so the callback holds a handle and tests
    // it instead of using this.
    engine::Handle<LeaderboardWindow> self(this);
    account->MoreScores(0, [self](const std::vector<LeaderboardData>& rows) {
        LeaderboardWindow* window = self.Get();
        if (!window) return;
        window->UpdateMoreScores(rows);
        window->Object().SetActive(true);
    });
}

void LeaderboardWindow::Hide() {
    leaderboards.clear();
    // With nextStart back at 0, a page still on its way for position 10, say, no longer matches
    // and is dropped by its callback.
    nextStart = 0;
    Object().SetActive(false);
}

void LeaderboardWindow::OnScrollChanged(engine::Vec2 scroll) {
    PlayfabManager* account = PlayfabManager::Instance();
    if (!IsShown() || scroll.y > PULL_THRESHOLD || isLeaderboardEnd || !account || account->IsLoading()) return;
    engine::Handle<LeaderboardWindow> self(this);
    const size_t start = nextStart;
    account->MoreScores(static_cast<int>(start), [self, start](const std::vector<LeaderboardData>& rows) {
        LeaderboardWindow* window = self.Get();
        if (!window) return;
        // Only the page that continues the list is added: the account client's busy
        // flag is shared by all its requests, so another reply can free it while a page
        // is on its way and a second pull ask for the same page; a page from before the
        // window was closed and opened again no longer fits either.
        if (window->nextStart != start) return;
        // Judged by the rows received, not by those listed: a page of ten that contains the anchor
        // adds nine rows at most, yet does not end the list.
        if (rows.size() < static_cast<size_t>(PlayfabManager::PAGE_SIZE)) window->isLeaderboardEnd = true;
        window->UpdateMoreScores(rows);
    });
}

void LeaderboardWindow::OnEnable() {
    // Subscribing appends without looking for an equal pair, so a second call without this flag
    // would make each event refill the row twice.
    if (listening) return;
    listening = true;
    PlayfabManager::AccountChanged.Subscribe<&LeaderboardWindow::OnAccountDataChanged>(this);
    PlayfabManager::UserDataUpdated.Subscribe<&LeaderboardWindow::OnAccountDataChanged>(this);
}

void LeaderboardWindow::OnDisable() {
    if (!listening) return;
    listening = false;
    PlayfabManager::AccountChanged.Unsubscribe<&LeaderboardWindow::OnAccountDataChanged>(this);
    PlayfabManager::UserDataUpdated.Unsubscribe<&LeaderboardWindow::OnAccountDataChanged>(this);
}

void LeaderboardWindow::OnAccountDataChanged() { UpdateMyScore(); }

void LeaderboardWindow::UpdateMyScore() {
    engine::SceneObject* own = MyScore.Get();
    PlayfabManager* account = PlayfabManager::Instance();
    if (!own || !account) return;
    const std::optional<LeaderboardData>& best = account->MyBest();
    // A score of 0 means no time has been recorded; the row then shows the nickname and the saved
    // level in place of rank and time.
    if (best && best->Score != 0.0f) {
        UpdateItem(*own, *best);
        return;
    }
    SetChildText(*own, "Rank", "-");
    SetChildText(*own, "Name", account->UserName());
    SetChildText(*own, "Score", std::to_string(account->Level()) + "레벨");
}

void LeaderboardWindow::UpdateMoreScores(const std::vector<LeaderboardData>& rows) {
    engine::SceneObject* content = Content.Get();
    // Counted before rows are skipped. If two rows of a first page of ten are skipped, eight are
    // listed, but the next page still starts at 10.
    nextStart += rows.size();
    for (const LeaderboardData& row : rows) {
        if (row.Id == END_PLAYER_ID) continue;
        if (std::any_of(leaderboards.begin(), leaderboards.end(),
                        [&](const LeaderboardData& listed) { return listed.Id == row.Id; }))
            continue;
        // Listed before its object is made: Rows() stays complete without Content, and a row whose
        // template fails keeps its place, leaving a gap on screen.
        leaderboards.push_back(row);
        if (!content) continue;
        engine::SceneObject* item = nullptr;
        try {
            item = &GetRuntime().Instantiate(RankItemTemplate.Path, content);
        } catch (const std::exception& error) {
            engine::LogError(std::string("leaderboard row template: ") + error.what());
            continue;
        }
        // Stacked below the rows before it, from the template's own placement.
        engine::RectTransform& rect = item->EnsureRect();
        const float step = rect.SizeDelta.y + ROW_GAP;
        // With rows 90 high the step is 100. If the template sits at y = -50, the third row (index
        // 2) goes to -250 and Content becomes at least 350 high.
        const float index = static_cast<float>(leaderboards.size() - 1);
        rect.AnchoredPosition.y -= index * step;
        engine::RectTransform& area = content->EnsureRect();
        area.SizeDelta.y = std::max(area.SizeDelta.y, -rect.AnchoredPosition.y + step);
        UpdateItem(*item, row);
    }
    // Also shown when the rows received were all skipped, as on a board that holds only the
    // anchor.
    if (engine::SceneObject* empty = EmptyLine.Get()) empty->SetActive(leaderboards.empty());
}

void LeaderboardWindow::UpdateItem(engine::SceneObject& item, const LeaderboardData& data) {
    SetChildText(item, "Rank", std::to_string(data.Rank));
    SetChildText(item, "Name", data.DisplayName);
    SetChildText(item, "Score", TimeText(data.Score));
}

void LeaderboardWindow::Describe(engine::TypeBuilder<LeaderboardWindow>& t) {
    t.Field("END_PLAYER_ID", &LeaderboardWindow::END_PLAYER_ID);
    t.Field("RankItemTemplate", &LeaderboardWindow::RankItemTemplate);
    t.Field("MyScore", &LeaderboardWindow::MyScore);
    t.Field("Content", &LeaderboardWindow::Content);
    t.Field("EmptyLine", &LeaderboardWindow::EmptyLine);
    t.Method("Show", &LeaderboardWindow::Show);
    t.Method("Hide", &LeaderboardWindow::Hide);
    t.Method("OnScrollChanged", &LeaderboardWindow::OnScrollChanged);
}

}  // namespace slingcell
