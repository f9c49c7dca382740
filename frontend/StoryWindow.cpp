/*
 * Fills one window with one story page at a time and keeps the page number in currentStoryNum,
 * which ShowStoryText alone changes. Opening reconciles the stored highest page with the account's
 * stage before a page is shown, and the paging methods then stay within that stored limit.
 * Describe binds the two text fields and publishes the window actions by name.
 */
#include "frontend/StoryWindow.h"

#include <optional>
#include <string>

#include "audio/AudioManager.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "engine/ui/Text.h"
#include "frontend/ToastManager.h"
#include "online/PlayfabManager.h"

namespace slingcell {

namespace {
constexpr const char* STORY_NUM_KEY = "StoryNum";
}  // namespace

void StoryWindow::ShowWindow() {
    PlayfabManager* account = PlayfabManager::Instance();
    if (!account || account->Id().empty()) {
        if (ToastManager* toasts = ToastManager::Instance()) toasts->Show(LOGIN_NEEDED_TOAST);
        return;
    }
    engine::Preferences& prefs = engine::PlatformServices::Of(GetRuntime()).Prefs();
    int n = prefs.GetInt(STORY_NUM_KEY, 0);
    // The stored number is only ever raised here. With 3 stored and stage 5 on the account, 5 is
    // stored and shown; with 7 stored and stage 5, page 7 opens and nothing is written.
    if (n < account->Level()) {
        n = account->Level();
        prefs.SetInt(STORY_NUM_KEY, n);
    }
    ShowStoryText(n);
    // Must follow ShowStoryText, which has just set the content for page 0 and would otherwise
    // overwrite this text.
    if (n == 0)
        if (engine::Text* content = Content.Get()) content->SetText(NOT_STARTED_TEXT);
    Object().SetActive(true);
    AudioManager::PlayEffect("button_click_01");
}

void StoryWindow::HideWindow() {
    Object().SetActive(false);
    AudioManager::PlayEffect("button_click_02");
}

void StoryWindow::ShowNextStoryText() {
    // The limit is read from the preferences on each press, so the last page is the stored number
    // itself: with 5 stored, page 4 turns to 5 and page 5 stays.
    if (currentStoryNum < engine::PlatformServices::Of(GetRuntime()).Prefs().GetInt(STORY_NUM_KEY, 0)) {
        engine::LogInfo("ShowNextStoryText_1");
        ShowStoryText(currentStoryNum + 1);
    }
    AudioManager::PlayEffect("button_click_01");
}

void StoryWindow::ShowPreviousStoryText() {
    // Page 1 is the lowest reachable by paging back; from page 0 nothing changes either.
    if (currentStoryNum > 1) ShowStoryText(currentStoryNum - 1);
    AudioManager::PlayEffect("button_click_01");
}

void StoryWindow::ShowStoryText(int mapNum) {
    currentStoryNum = mapNum;
    const std::string number = std::to_string(mapNum);
    if (engine::Text* title = Title.Get()) title->SetText("Story " + number);
    if (engine::Text* content = Content.Get()) {
        std::optional<std::string> story =
            engine::PlatformServices::Of(GetRuntime()).Phrases().Find("Story" + number);
        // A map without a phrase clears the content, so the previous page's story does not remain
        // under the new title.
        content->SetText(story.value_or(""));
    }
}

void StoryWindow::Describe(engine::TypeBuilder<StoryWindow>& t) {
    t.Field("Title", &StoryWindow::Title);
    t.Field("Content", &StoryWindow::Content);
    t.Method("ShowWindow", &StoryWindow::ShowWindow);
    t.Method("HideWindow", &StoryWindow::HideWindow);
    t.Method("ShowNextStoryText", &StoryWindow::ShowNextStoryText);
    t.Method("ShowPreviousStoryText", &StoryWindow::ShowPreviousStoryText);
}

}  // namespace slingcell
