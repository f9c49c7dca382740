/*
 * Gathers one opened flag per chest each time the window opens, then builds its pages from those
 * flags. The flags are complete before the first page is drawn, and paging reuses them without
 * asking the account again, so a chest opened meanwhile shows at the next opening. Opening and
 * both paging methods go through ShowChestText, which alone sets the current index.
 */
#include "frontend/ChestWindow.h"

#include <optional>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Localization.h"
#include "engine/platform/PlatformServices.h"
#include "engine/ui/Text.h"
#include "frontend/ToastManager.h"
#include "online/PlayfabManager.h"

namespace slingcell {

void ChestWindow::ShowWindow() {
    PlayfabManager* account = PlayfabManager::Instance();
    if (!account || !account->IsLogin()) {
        if (ToastManager* toasts = ToastManager::Instance()) toasts->Show(LOGIN_NEEDED_TOAST);
        return;
    }
    const engine::Preferences& prefs = engine::PlatformServices::Of(GetRuntime()).Prefs();
    // Emptied first because the loop appends: a flag's position in the list is its chest's index.
    chestCheckList.clear();
    for (int i = 0; i < CHEST_COUNT; ++i) {
        if (prefs.GetInt("Chest" + std::to_string(i), 0) == 1) {
            chestCheckList.push_back(true);
            continue;
        }
        const std::vector<bool> saved = account->ChestList();
        // With a saved list of 4 flags, chests 0 to 3 take theirs and 4 to 10 count as closed,
        // unless the preferences settled them above.
        chestCheckList.push_back(static_cast<size_t>(i) < saved.size() && saved[static_cast<size_t>(i)]);
    }
    ShowChestText(0);
    Object().SetActive(true);
}

void ChestWindow::HideWindow() { Object().SetActive(false); }

void ChestWindow::ShowNextChestText() {
    // Index 9 passes the test and moves to 10, the last page; at 10 the press does nothing.
    if (currentChestIndex <= CHEST_COUNT - 2) ShowChestText(currentChestIndex + 1);
}

void ChestWindow::ShowPreviousChestText() {
    if (currentChestIndex > 0) ShowChestText(currentChestIndex - 1);
}

void ChestWindow::ShowChestText(int chestIndex) {
    std::optional<std::string> phrase = engine::PlatformServices::Of(GetRuntime()).Phrases().Find("Chest");
    const std::vector<std::string> lines = engine::SplitLines(phrase.value_or(""));
    currentChestIndex = chestIndex;
    if (engine::Text* title = Title.Get()) title->SetText("박스 " + std::to_string(chestIndex + 1));
    engine::Text* content = Content.Get();
    if (!content) return;
    // Noted once, before a dash page enlarges the text: a size of 30 gives 90 for a dash and 30
    // again for a lore page. Noting it at each call would take the 90 as the page's own size.
    if (pageFontSize < 0) pageFontSize = content->FontSize;
    const size_t index = static_cast<size_t>(chestIndex);
    const bool opened = index < chestCheckList.size() && chestCheckList[index];
    if (opened && index < lines.size()) {
        content->SetText(lines[index]);
        content->FontSize = pageFontSize;
        content->Alignment = engine::TextAlignment::MiddleLeft;
    } else {
        // A closed chest's page is one dash: drawn large, so it reads as "nothing yet"
        // rather than a stray mark.
        content->SetText("-");
        content->FontSize = pageFontSize * 3;
        content->Alignment = engine::TextAlignment::MiddleCenter;
    }
}

void ChestWindow::Describe(engine::TypeBuilder<ChestWindow>& t) {
    t.Field("Title", &ChestWindow::Title);
    t.Field("Content", &ChestWindow::Content);
    t.Method("ShowWindow", &ChestWindow::ShowWindow);
    t.Method("HideWindow", &ChestWindow::HideWindow);
    t.Method("ShowNextChestText", &ChestWindow::ShowNextChestText);
    t.Method("ShowPreviousChestText", &ChestWindow::ShowPreviousChestText);
}

}  // namespace slingcell
