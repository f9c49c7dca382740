#pragma once
// The menu scene's controller: starts the menu music, signs the player in while
// nobody is signed in, opens the nickname window for a player without a nickname,
// shows the start menu with the saved stage (and lists the sprites of map 1 and of the
// saved stage's map, so they are made while the player chooses), starts the game scene as a new game
// (map 1) or as a continuation (the saved stage), opens and closes the settings
// panel and quits. After a true ending and its credit it shows "TrueTitle" instead
// of "Title".
//
// The run start choice IsNewGameStart is set by the menu before it loads "GameScene"
// and read by the game manager's run creation (and the arrival on the final map):
//   no value  the game scene was started without passing through the menu
//   true      new game: map 1, no chest opened
//   false     continue the account's saved stage and chests
// It has no value at program start and keeps its value across scene loads; every
// menu controller sets it to false when created.
//
// Scene objects found by name under the controller's object: "Buttons"/"StoryBtn",
// "Title" and "TrueTitle"; under StartMenu: "Buttons"/"ContinueGameButton"/"BtnTitle_1".
// Main thread only.

#include <optional>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace slingcell {

class CreateUserWindow;

class MenuScene : public engine::Component {
public:
    static constexpr const char* CONTINUE_LABEL = "스테이지 {0}";
    static constexpr const char* LOGIN_FIRST_TOAST = "로그인 후에 플레이하실 수 있습니다.";
    static constexpr const char* STORY_NUM_KEY = "StoryNum";

    static inline std::optional<bool> IsNewGameStart;

    engine::ObjectHandle StartMenu;
    engine::ObjectHandle SettingMenu;
    engine::Handle<CreateUserWindow> createUserWindow;

    void ShowSettingMenu();
    void CloseSettingMenu();
    void ShowStartMenu();
    void CloseStartMenu();
    void ClickNewGameBtn();
    void ClickContinueGameBtn();
    void QuitGame();

    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;
    static void Describe(engine::TypeBuilder<MenuScene>& t);

private:
    void StartGame();
    void OnNewUser();

    bool subscribed = false;
};

}  // namespace slingcell
