// The menu scene, its login and nickname windows, through the real scene file, clicks
// by object path and the local account server.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/platform/Preferences.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "frontend/CreateUserWindow.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Canvas.h"
#include "frontend/MenuScene.h"
#include "game/GameManager.h"
#include "online/PlayfabManager.h"
#include "story/StoryManager.h"
#include "tests/frontend/MenuKit.h"

namespace slingcell::test {
namespace {

const std::string MENU = "Canvas/MenuScene";
const std::string START = "Canvas/StartMenu";
const std::string CONTINUE = START + "/Buttons/ContinueGameButton";
const std::string LOGIN = "Canvas/LoginWindow";
const std::string NICKNAME = "Canvas/CreateUserWindow";

int Count(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<int>(std::count(list.begin(), list.end(), item));
}

// Two presses of the button at path in one frame, so the second comes while the
// request of the first is still under way.
void PressTwiceInOneFrame(MenuKit& kit, const std::string& path) {
    kit.Object(path);  // it must exist
    // The list is assigned whole because two calls of Click would run a frame between the presses.
    kit.Rt().NextInput().Clicks = {path, path};
    kit.Rt().RunFrame();
}

engine::Button& ButtonAt(MenuKit& kit, const std::string& path) { return *kit.Object(path).GetComponent<engine::Button>(); }

// Three names go through the same window: one refused locally, one refused by the server and one
// accepted, and only the last closes it. The kit needs playGames, because here it is the device
// sign-in that brings the window up.
TEST(MenuScene, ANewDevicePlayerIsAskedForANicknameUntilARegistrationSucceeds) {
    MenuKit kit(/*playGames=*/true);
    kit.LoadMenu();
    EXPECT_EQ(MenuScene::IsNewGameStart, std::optional<bool>(false));
    EXPECT_EQ(kit.Prefs().GetInt("StoryNum", -1), 1);
    EXPECT_EQ(kit.Music(), std::vector<std::string>{"menu"});
    ASSERT_TRUE(kit.Pump([&] { return kit.Shown(NICKNAME); })) << "the nickname window never opened";

    // Too short: refused before the backend; the window stays with the text as typed.
    kit.Type(NICKNAME + "/Name", "셀셀");
    kit.Click(NICKNAME + "/Buttons/CreateButton");
    // The toast is there after the single frame of the click, with no pumping for a reply. The
    // name is two characters but six bytes in UTF-8, so a limit of three counted in bytes would
    // have let it through.
    EXPECT_EQ(kit.Toasts().back(), "이름은 3글자 이상이어야 합니다.");
    EXPECT_FALSE(kit.Account().IsLoading()) << "no request for a two-character name";
    EXPECT_TRUE(kit.Shown(NICKNAME));
    EXPECT_EQ(kit.FieldText(NICKNAME + "/Name"), "셀셀");

    // Taken by another player: refused by the backend. Pressed twice before any answer,
    // it sends two requests and both are refused.
    kit.Provision("other", "작은세포");
    kit.Type(NICKNAME + "/Name", "작은세포");
    PressTwiceInOneFrame(kit, NICKNAME + "/Buttons/CreateButton");
    // Waiting for two toasts makes sure both requests have been answered before the next name is
    // tried, so no late refusal can mix with the successful registration.
    ASSERT_TRUE(kit.Pump([&] { return Count(kit.Toasts(), "이미 존재하는 별명입니다.") == 2; }));
    EXPECT_TRUE(kit.Shown(NICKNAME));
    EXPECT_EQ(kit.FieldText(NICKNAME + "/Name"), "작은세포");

    kit.Type(NICKNAME + "/Name", "새로운세포");
    kit.Click(NICKNAME + "/Buttons/CreateButton");
    ASSERT_TRUE(kit.Pump([&] { return !kit.Shown(NICKNAME); }));
    EXPECT_EQ(Count(kit.Toasts(), "계정 생성에 성공했습니다."), 1);
    EXPECT_EQ(kit.Account().UserName(), "새로운세포");

    // No saved stage: continue reads stage 1 and is disabled.
    kit.Click(MENU + "/Buttons/StartBtn");
    EXPECT_TRUE(kit.Shown(START));
    EXPECT_EQ(kit.TextOf(CONTINUE + "/BtnTitle_1"), "스테이지 1");
    EXPECT_FALSE(ButtonAt(kit, CONTINUE).Interactable);
    EXPECT_EQ(kit.Effects().back(), "button_click_01");
}

TEST(MenuScene, ARefusedNicknameLeavesTheFieldFocusedForTheCorrection) {
    MenuKit kit(/*playGames=*/true);
    kit.LoadMenu();
    ASSERT_TRUE(kit.Pump([&] { return kit.Shown(NICKNAME); }));
    auto tap = [&](const std::string& path) {
        const engine::Rect r = engine::Canvas::RectOf(kit.Object(path));
        // Focus is under test, so the tap goes through the pointer at the middle of the object
        // instead of a click by path. Press and release get a frame each, so that the interface
        // sees the button go down and come up.
        kit.Rt().NextInput().MousePosition = {r.x + r.width / 2, r.y + r.height / 2};
        kit.Rt().NextInput().MouseDown = true;
        kit.Rt().RunFrame();
        kit.Rt().NextInput().MouseDown = false;
        kit.Rt().RunFrame();
    };
    auto& field = *kit.Object(NICKNAME + "/Name").GetComponent<engine::InputField>();
    tap(NICKNAME + "/Name");
    ASSERT_TRUE(field.IsFocused());
    kit.Rt().NextInput().Text = "셀셀";
    kit.Rt().RunFrame();
    tap(NICKNAME + "/Buttons/CreateButton");
    EXPECT_EQ(kit.Toasts().back(), "이름은 3글자 이상이어야 합니다.");
    EXPECT_TRUE(field.IsFocused()) << "the player goes on typing where they were";
    kit.Rt().NextInput().Text = "세포";
    kit.Rt().RunFrame();
    // Two characters typed before the refusal and two after it give four: the refused text was
    // neither cleared nor replaced by the new input.
    EXPECT_EQ(field.GetText(), "셀셀세포");
}

TEST(MenuScene, TheNicknameWindowQuitsWithoutASound) {
    MenuKit kit;
    kit.LoadMenu();
    // Opened by hand, since this kit has no device sign-in that would lead to the window.
    kit.Object(NICKNAME).GetComponent<CreateUserWindow>()->Show();
    ASSERT_TRUE(kit.Shown(NICKNAME));
    const size_t effects = kit.Effects().size();
    kit.Click(NICKNAME + "/Buttons/QuitButton");
    EXPECT_TRUE(kit.Rt().QuitRequested());
    EXPECT_EQ(kit.Effects().size(), effects);
}

TEST(MenuScene, TheStartMenuShowsTheSavedStageAsItWasWhenItOpened) {
    MenuKit kit;
    kit.LoadMenu();
    kit.Provision("returning", "돌아온세포", 7);
    kit.SignIn("returning");
    EXPECT_FALSE(kit.Shown(LOGIN));
    kit.Click(MENU + "/Buttons/StartBtn");
    EXPECT_EQ(kit.TextOf(CONTINUE + "/BtnTitle_1"), "스테이지 7");
    EXPECT_TRUE(ButtonAt(kit, CONTINUE).Interactable);

    // Saved data arriving while the start menu is open changes neither.
    kit.Account().SaveStage(1);
    // Level 1 is also the value for which continue is disabled, so a stray refresh of the open
    // menu would show in both the label and the button.
    ASSERT_TRUE(kit.Pump([&] { return kit.Account().Level() == 1; }));
    EXPECT_EQ(kit.TextOf(CONTINUE + "/BtnTitle_1"), "스테이지 7");
    EXPECT_TRUE(ButtonAt(kit, CONTINUE).Interactable);

    // Opened again, it reads the stage anew.
    kit.Click(START + "/CloseButton");
    EXPECT_EQ(kit.Effects().back(), "button_click_02");
    EXPECT_FALSE(kit.Shown(START));
    kit.Click(MENU + "/Buttons/StartBtn");
    EXPECT_EQ(kit.TextOf(CONTINUE + "/BtnTitle_1"), "스테이지 1");
    EXPECT_FALSE(ButtonAt(kit, CONTINUE).Interactable);
}

TEST(MenuScene, ContinueStartsTheRunOnTheSavedStageWithTheSavedChests) {
    MenuKit kit;
    kit.LoadMenu();
    // The chest text holds eleven entries, with True at the first and the last. They must come
    // back as indexes 0 and 10 of the list compared below.
    kit.Provision("continuer", "이어하는세포", 3, "True, False, False, False, False, False, False, False, False, False, True");
    kit.SignIn("continuer");
    kit.Click(MENU + "/Buttons/StartBtn");
    kit.Click(CONTINUE);
    EXPECT_EQ(kit.Effects().back(), "button_click_01");
    // The click only sets the start going; the scene change is given two frames before the scene
    // name is read.
    kit.Rt().RunFrames(2);
    ASSERT_EQ(kit.Rt().SceneName(), "GameScene");
    EXPECT_EQ(MenuScene::IsNewGameStart, std::optional<bool>(false));
    EXPECT_EQ(GameManager::MapNum, 3);
    std::vector<bool> saved(11, false);
    saved[0] = saved[10] = true;
    EXPECT_EQ(GameManager::IsOpenChestList, saved);
    // The services came along and were not doubled by the game scene's copies.
    EXPECT_EQ(PlayfabManager::Instance()->UserName(), "이어하는세포");
}

TEST(MenuScene, ContinueWithoutSavedDataStartsMapOneWithElevenClosedChests) {
    MenuKit kit;
    kit.LoadMenu();
    // Neither level nor chests are given, so the account has no user data and the run has to fall
    // back on its defaults.
    kit.Provision("fresh", "처음세포");
    kit.SignIn("fresh");
    kit.Click(MENU + "/Buttons/StartBtn");
    // The button is disabled for stage 1; the operation itself still starts the run.
    kit.Object(MENU).GetComponent<MenuScene>()->ClickContinueGameBtn();
    kit.Rt().RunFrames(2);
    ASSERT_EQ(kit.Rt().SceneName(), "GameScene");
    EXPECT_EQ(GameManager::MapNum, 1);
    EXPECT_EQ(GameManager::IsOpenChestList, std::vector<bool>(11, false));
}

TEST(MenuScene, AGameStartWhileSignedOutIsRefusedWithANewSignIn) {
    MenuKit kit;  // the device sign-in fails
    kit.LoadMenu();
    // The failed device sign-in must be over first; otherwise the loading state checked further
    // down could still belong to it and would prove nothing about a new attempt.
    ASSERT_TRUE(kit.Pump([&] { return !kit.Account().IsLoading(); }));
    const size_t toasts = kit.Toasts().size();
    kit.Click(MENU + "/Buttons/StartBtn");
    kit.Click(START + "/Buttons/NewGameButton");
    EXPECT_EQ(MenuScene::IsNewGameStart, std::optional<bool>(true));
    // Guards the index on the next line. The refusal is read as the first toast after the
    // remembered count, not as the last one, because the new sign-in may add messages of its own.
    ASSERT_GT(kit.Toasts().size(), toasts);
    EXPECT_EQ(kit.Toasts()[toasts], "로그인 후에 플레이하실 수 있습니다.");
    EXPECT_TRUE(kit.Account().IsLoading()) << "no new sign-in was started";
    // One frame more than the signed-in tests allow for the change to the game scene, so a start
    // that was wrongly let through would be visible here.
    kit.Rt().RunFrames(3);
    EXPECT_EQ(kit.Rt().SceneName(), "MenuScene");

    // Called directly because the continue button is disabled without a saved stage. The choice
    // between new game and continue is recorded even though the start itself is refused.
    kit.Object(MENU).GetComponent<MenuScene>()->ClickContinueGameBtn();
    EXPECT_EQ(MenuScene::IsNewGameStart, std::optional<bool>(false));
    EXPECT_EQ(kit.Rt().SceneName(), "MenuScene");
}

TEST(MenuScene, NewGameWhenSignedInStartsMapOne) {
    MenuKit kit;
    kit.LoadMenu();
    // The saved stage is 9, so a run on map 1 shows that a new game ignores it.
    kit.Provision("newgamer", "새게임세포", 9);
    kit.SignIn("newgamer");
    kit.Click(MENU + "/Buttons/StartBtn");
    kit.Click(START + "/Buttons/NewGameButton");
    kit.Rt().RunFrames(2);
    ASSERT_EQ(kit.Rt().SceneName(), "GameScene");
    EXPECT_EQ(MenuScene::IsNewGameStart, std::optional<bool>(true));
    EXPECT_EQ(GameManager::MapNum, 1);
    // Back in the menu, the choice is continue again.
    kit.LoadMenu();
    EXPECT_EQ(MenuScene::IsNewGameStart, std::optional<bool>(false));
}

TEST(MenuScene, TheStoryButtonIsDisabledOnlyForAStoredZeroAndASavedStageOfZero) {
    struct Case {
        int storedStoryNum;   // -1: nothing stored
        // Empty means that the account has no saved level at all, which is a different case from a
        // saved 0.
        std::optional<int> savedLevel;
        bool enabled;
        int storedAfter;
    };
    // In these cases the number stored afterwards is the larger of the stored one and the saved
    // level, or 1 when there is neither: 0 and 5 give 5, 4 and 0 give 4. The button is off just
    // where the result is 0.
    for (const Case& c : {Case{-1, 0, false, 0}, Case{0, 0, false, 0}, Case{-1, std::nullopt, true, 1},
                          Case{0, 5, true, 5}, Case{4, 0, true, 4}}) {
        MenuKit kit;
        kit.LoadMenu();
        kit.Provision("story", "스토리세포", c.savedLevel);
        kit.SignIn("story");
        // Loading the menu writes StoryNum itself, so the starting value is set or deleted only
        // after the first load and the sign-in, right before the load under test.
        if (c.storedStoryNum >= 0) kit.Prefs().SetInt("StoryNum", c.storedStoryNum);
        else kit.Prefs().DeleteKey("StoryNum");
        kit.LoadMenu();  // a fresh controller reads the account that is signed in
        auto* button = kit.Object(MENU + "/Buttons/StoryBtn").GetComponent<engine::Button>();
        // This button is switched off through the component's enabled state, unlike the continue
        // button, which is judged by Interactable. The object stays visible either way.
        EXPECT_EQ(button->Enabled(), c.enabled) << c.storedStoryNum;
        EXPECT_TRUE(kit.Shown(MENU + "/Buttons/StoryBtn"));
        EXPECT_EQ(kit.Prefs().GetInt("StoryNum", -1), c.storedAfter) << c.storedStoryNum;
        // A disabled button no longer reacts: the story window stays closed, silently.
        const size_t effects = kit.Effects().size();
        kit.Click(MENU + "/Buttons/StoryBtn");
        EXPECT_EQ(kit.Shown("Canvas/StoryWindow"), c.enabled) << c.storedStoryNum;
        // An enabled button adds exactly one sound and a disabled one none.
        EXPECT_EQ(kit.Effects().size(), effects + (c.enabled ? 1 : 0)) << c.storedStoryNum;
    }
}

TEST(MenuScene, AfterTheTrueEndingTheMenuShowsTheTrueTitleOnce) {
    MenuKit kit;
    // Both flags are static and outlive any scene, so they are set before the menu loads and reads
    // them. Loading clears IsTrueEnding, which is why the second load below shows the ordinary
    // title again.
    StoryManager::IsEndedCredit = true;
    StoryManager::IsTrueEnding = true;
    kit.LoadMenu();
    EXPECT_FALSE(kit.Shown(MENU + "/Title"));
    EXPECT_TRUE(kit.Shown(MENU + "/TrueTitle"));
    EXPECT_FALSE(StoryManager::IsTrueEnding);
    EXPECT_TRUE(kit.Music().empty()) << "the ending music goes on";

    kit.LoadMenu();
    EXPECT_TRUE(kit.Shown(MENU + "/Title"));
    EXPECT_FALSE(kit.Shown(MENU + "/TrueTitle"));
    // The second load starts no menu track either, although the title is back to normal.
    EXPECT_TRUE(kit.Music().empty());
}

TEST(MenuScene, SettingsOpenSilentlyAndCloseWithAClickAndQuitClicksFirst) {
    MenuKit kit;
    kit.LoadMenu();
    const size_t effects = kit.Effects().size();
    kit.Click(MENU + "/Buttons/SettingBtn");
    EXPECT_TRUE(kit.Shown("Canvas/SettingMenu"));
    EXPECT_EQ(kit.Effects().size(), effects);
    kit.Click("Canvas/SettingMenu/CloseButton");
    EXPECT_FALSE(kit.Shown("Canvas/SettingMenu"));
    EXPECT_EQ(kit.Effects().back(), "button_click_02");

    kit.Click(MENU + "/QuitBtn");
    EXPECT_TRUE(kit.Rt().QuitRequested());
    // Two sounds since the count was taken: one for closing the panel and one for quitting.
    // Opening the panel added none.
    EXPECT_EQ(kit.Effects().size(), effects + 2);
    EXPECT_EQ(kit.Effects().back(), "button_click_02");
}

TEST(MenuScene, TheSettingsPanelOpensOnTheStoredSettings) {
    MenuKit kit;
    // The preferences exist as soon as the kit does, so the values can be stored before the menu
    // loads and are already there when it starts.
    kit.Prefs().SetFloat("BgmVolume", 0.2f);
    kit.Prefs().SetFloat("EffectVolume", 0.7f);
    kit.Prefs().SetInt("IsShownStoryAlways", 0);
    kit.LoadMenu();
    const std::string panel = "Canvas/SettingMenu";
    // Counted after the load, so the slice compared below holds only what opening the panel
    // played.
    const size_t effects = kit.Effects().size();
    kit.Click(MENU + "/Buttons/SettingBtn");
    EXPECT_FLOAT_EQ(kit.Object(panel + "/BgmSlider").GetComponent<engine::Slider>()->Value(), 0.2f);
    EXPECT_FLOAT_EQ(kit.Object(panel + "/EffectSlider").GetComponent<engine::Slider>()->Value(), 0.7f);
    EXPECT_FALSE(kit.Object(panel + "/ShowStoryToggle").GetComponent<engine::Toggle>()->IsOn());
    EXPECT_EQ(kit.TextOf(panel + "/ShowStoryDescription"), "한 번 본 스토리는 다시 표시하지 않습니다.");
    // The controls moved from the scene's layout: the effect sample, then the toggle's click.
    const std::vector<std::string> sounded(kit.Effects().begin() + static_cast<long>(effects), kit.Effects().end());
    EXPECT_EQ(sounded, (std::vector<std::string>{"jump_06", "button_click_02"}));
    // Loading wrote the values back unchanged.
    EXPECT_FLOAT_EQ(kit.Prefs().GetFloat("BgmVolume", -1), 0.2f);
    // The default of -1 lies outside the values stored here, so a key that had been deleted would
    // fail the check instead of passing unnoticed.
    EXPECT_FLOAT_EQ(kit.Prefs().GetFloat("EffectVolume", -1), 0.7f);
    EXPECT_EQ(kit.Prefs().GetInt("IsShownStoryAlways", -1), 0);
}

TEST(MenuScene, AReloadedMenuAnswersAPlayerWithoutANicknameWithItsOwnWindow) {
    MenuKit kit;
    // The event for new users is static and shared by all menus, so each menu that goes away must
    // take its subscription with it. Three loads without that would leave three listeners, and one
    // sign-in would be answered by menus that no longer exist.
    for (int i = 0; i < 3; ++i) kit.LoadMenu();
    EXPECT_EQ(PlayfabManager::OnNewUser.SubscriberCount(), 1u) << "an earlier menu is still listening";

    // An account without a display name signs in through the login window.
    server::PlayerRecord created;
    // Added through the store itself because Provision always gives the account a name.
    ASSERT_EQ(kit.Store().AddPlayer("nameless", std::nullopt, std::nullopt, {}, created), server::StoreStatus::Ok);
    kit.Click(MENU + "/LoginBtn");
    kit.Type(LOGIN + "/Name", "nameless");
    kit.Click(LOGIN + "/Buttons/LoginButton");
    ASSERT_TRUE(kit.Pump([&] { return kit.Shown(NICKNAME); })) << "the nickname window never opened";
    // The login window has to close although the account still lacks a nickname, or the two
    // windows would be open together.
    EXPECT_FALSE(kit.Shown(LOGIN));

    kit.LoadMenu();
    EXPECT_EQ(PlayfabManager::OnNewUser.SubscriberCount(), 1u);
}

TEST(LoginWindow, ASuccessfulSignInIsRememberedAndAFailedOneKeepsTheWindow) {
    MenuKit kit;
    kit.LoadMenu();
    kit.Click(MENU + "/LoginBtn");
    EXPECT_TRUE(kit.Shown(LOGIN));
    EXPECT_EQ(kit.FieldText(LOGIN + "/Name"), "");

    // Unknown identifiers are not created: the backend's message, the window stays.
    // Pressed again while the first request is under way, it sends a second one; the
    // newest sign-in is the one answered, so the message comes once.
    const size_t toasts = kit.Toasts().size();
    kit.Type(LOGIN + "/Name", " nobody ");
    PressTwiceInOneFrame(kit, LOGIN + "/Buttons/LoginButton");
    // Waits for the first new message only; whether a second one follows is settled by the extra
    // time below.
    ASSERT_TRUE(kit.Pump([&] { return kit.Toasts().size() == toasts + 1; }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // The condition is the clock itself, so frames keep running for 200 ms and a late answer to
    // the older request has time to show up. The result is of no interest here.
    kit.Pump([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(kit.Toasts().size(), toasts + 1) << "the older sign-in's failure is dropped";
    EXPECT_TRUE(kit.Shown(LOGIN));
    // The spaces around the name are still there: a failed sign-in leaves the field exactly as it
    // was typed.
    EXPECT_EQ(kit.FieldText(LOGIN + "/Name"), " nobody ");
    EXPECT_FALSE(kit.Account().IsLogin());

    kit.Provision("tester-7", "시험세포");
    kit.Type(LOGIN + "/Name", "tester-7");
    kit.Click(LOGIN + "/Buttons/LoginButton");
    ASSERT_TRUE(kit.Pump([&] { return !kit.Shown(LOGIN); }));
    EXPECT_TRUE(kit.Account().IsLogin());
    EXPECT_EQ(kit.Prefs().GetString("TesterId", ""), "tester-7");

    kit.Click(MENU + "/LoginBtn");
    // The window opens with the identifier remembered from the successful sign-in, where it was
    // empty at the start of the test.
    EXPECT_EQ(kit.FieldText(LOGIN + "/Name"), "tester-7");
    kit.Click(LOGIN + "/CloseButton");
    EXPECT_FALSE(kit.Shown(LOGIN));
    // Taken after the window was closed, so a sound of the close button does not count. Opening
    // the window again and quitting from it must then both be silent.
    const size_t effects = kit.Effects().size();
    kit.Click(MENU + "/LoginBtn");
    kit.Click(LOGIN + "/Buttons/QuitButton");
    EXPECT_TRUE(kit.Rt().QuitRequested());
    EXPECT_EQ(kit.Effects().size(), effects);
}

}  // namespace
}  // namespace slingcell::test
