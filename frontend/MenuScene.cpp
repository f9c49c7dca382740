/*
 * Prepares the menu in two steps, then waits for its buttons. OnCreate resets the run choice,
 * seeds the story number and subscribes to the new user event; OnStart picks music or title and
 * begins a login if nobody is signed in. The new game and continue buttons each record their
 * choice in the static IsNewGameStart and share StartGame, which loads the game scene for a
 * signed-in player and otherwise starts a login.
 */
#include "frontend/MenuScene.h"

#include <string>

#include "audio/AudioManager.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "engine/render/SpriteWarmup.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "frontend/CreateUserWindow.h"
#include "frontend/ToastManager.h"
#include "online/PlayfabManager.h"
#include "story/StoryManager.h"
#include "world/MapManager.h"

namespace slingcell {

namespace {

// The saved stage; 1 (no saved data) when no account client exists.
int AccountLevel() {
    PlayfabManager* account = PlayfabManager::Instance();
    return account ? account->Level() : 1;
}

// A missing account client counts as signed out, like an empty identifier.
bool SignedIn() {
    PlayfabManager* account = PlayfabManager::Instance();
    return account && !account->Id().empty();
}

void StartLogin() {
    if (PlayfabManager* account = PlayfabManager::Instance()) account->Login();
}

}  // namespace

void MenuScene::OnCreate() {
    IsNewGameStart = false;

    engine::Preferences& prefs = engine::PlatformServices::Of(GetRuntime()).Prefs();
    // An absent key and a stored 0 read alike. An account level of 5 is stored, and later menus
    // skip this block while the key stays nonzero; a level of 0 turns the story button off and
    // leaves the key at 0, so the next menu asks the account again.
    if (prefs.GetInt(STORY_NUM_KEY, 0) == 0) {
        const int level = AccountLevel();
        prefs.SetInt(STORY_NUM_KEY, level);
        if (level == 0)
            if (engine::SceneObject* storyButton = Object().FindChild("Buttons/StoryBtn"))
                if (auto* button = storyButton->GetComponent<engine::Button>()) button->SetEnabled(false);
    }

    // Done before OnStart, which may begin the login that leads to this event.
    PlayfabManager::OnNewUser.Subscribe<&MenuScene::OnNewUser>(this);
    subscribed = true;
}

void MenuScene::OnStart() {
    // Once a credit has ended this method starts no menu music, whichever ending it was.
    if (!StoryManager::IsEndedCredit) {
        if (AudioManager* audio = AudioManager::Instance()) audio->StartMenuBgm();
    } else if (StoryManager::IsTrueEnding) {
        // Cleared on use, so a later menu scene keeps its ordinary title unless the flag is set
        // again.
        StoryManager::IsTrueEnding = false;
        if (engine::SceneObject* title = Object().FindChild("Title")) title->SetActive(false);
        if (engine::SceneObject* trueTitle = Object().FindChild("TrueTitle")) trueTitle->SetActive(true);
    }
    if (!SignedIn()) StartLogin();
}

void MenuScene::OnDestroy() {
    // The event is static and outlives this controller; a subscription left behind would call into
    // a destroyed object.
    if (subscribed) PlayfabManager::OnNewUser.Unsubscribe<&MenuScene::OnNewUser>(this);
    subscribed = false;
}

void MenuScene::OnNewUser() {
    if (CreateUserWindow* window = createUserWindow.Get()) window->Show();
}

void MenuScene::ShowSettingMenu() {
    if (engine::SceneObject* panel = SettingMenu.Get()) panel->SetActive(true);
}

void MenuScene::CloseSettingMenu() {
    AudioManager::PlayEffect("button_click_02");
    if (engine::SceneObject* panel = SettingMenu.Get()) panel->SetActive(false);
}

void MenuScene::ShowStartMenu() {
    AudioManager::PlayEffect("button_click_01");
    engine::SceneObject* menu = StartMenu.Get();
    if (!menu) return;
    menu->SetActive(true);
    engine::SceneObject* continueButton = menu->FindChild("Buttons/ContinueGameButton");
    if (!continueButton) return;
    const int level = AccountLevel();
    if (engine::SceneObject* label = continueButton->FindChild("BtnTitle_1"))
        if (auto* text = label->GetComponent<engine::Text>()) {
            std::string shown = CONTINUE_LABEL;
            // A level of 7 gives "스테이지 7". CONTINUE_LABEL must keep its "{0}": without it find
            // returns npos and replace throws.
            shown.replace(shown.find("{0}"), 3, std::to_string(level));
            text->SetText(shown);
        }
    // Level 1 stands for no saved data, so there is nothing to continue and the button is shown
    // but cannot be pressed.
    if (auto* button = continueButton->GetComponent<engine::Button>()) button->Interactable = level != 1;
    // The maps the two choices start on (a saved stage that names no map starts on
    // map 1): their sprites are made while the player chooses, so the run's first
    // frames draw them at full detail.
    MapManager::WarmMaps(GetRuntime(), {1, level >= 1 && level <= MapManager::FINAL_STAGE ? level : 1});
}

void MenuScene::CloseStartMenu() {
    AudioManager::PlayEffect("button_click_02");
    if (engine::SceneObject* menu = StartMenu.Get()) menu->SetActive(false);
    // No run is about to start: what was made for it may go.
    if (engine::SpriteWarmup* warmup = engine::SpriteWarmup::Of(GetRuntime())) warmup->Set({});
}

void MenuScene::ClickNewGameBtn() {
    // Set before StartGame, because the scene it loads reads the choice.
    IsNewGameStart = true;
    StartGame();
}

void MenuScene::ClickContinueGameBtn() {
    IsNewGameStart = false;
    StartGame();
}

void MenuScene::QuitGame() {
    AudioManager::PlayEffect("button_click_02");
    GetRuntime().Quit();
}

void MenuScene::StartGame() {
    // A signed-out press ends here with a toast and a login attempt. The game does not start by
    // itself afterwards; the player presses again, and that press sets the choice anew.
    if (!SignedIn()) {
        if (ToastManager* toasts = ToastManager::Instance()) toasts->Show(LOGIN_FIRST_TOAST);
        StartLogin();
        return;
    }
    AudioManager::PlayEffect("button_click_01");
    GetRuntime().LoadScene("GameScene");
}

void MenuScene::Describe(engine::TypeBuilder<MenuScene>& t) {
    t.Field("StartMenu", &MenuScene::StartMenu);
    t.Field("SettingMenu", &MenuScene::SettingMenu);
    t.Field("createUserWindow", &MenuScene::createUserWindow);
    t.Method("ShowSettingMenu", &MenuScene::ShowSettingMenu);
    t.Method("CloseSettingMenu", &MenuScene::CloseSettingMenu);
    t.Method("ShowStartMenu", &MenuScene::ShowStartMenu);
    t.Method("CloseStartMenu", &MenuScene::CloseStartMenu);
    t.Method("ClickNewGameBtn", &MenuScene::ClickNewGameBtn);
    t.Method("ClickContinueGameBtn", &MenuScene::ClickContinueGameBtn);
    t.Method("QuitGame", &MenuScene::QuitGame);
}

}  // namespace slingcell
