#include "game/GameManager.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "audio/AudioManager.h"
#include "engine/core/Input.h"
#include "engine/core/LoadError.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "frontend/MenuScene.h"
#include "game/PlayerController.h"
#include "game/PlayerObserver.h"
#include "online/PlayfabManager.h"

namespace slingcell {

namespace {

constexpr const char* RESTART_CONFIRM_TEXT =
    "처음으로 돌아가면 지금 위치에서는 시작하지 못 합니다.\n\n첫 스테이지로 돌아갈까요?";
constexpr const char* MENU_CONFIRM_TEXT =
    "홈화면으로 돌아가면 지금 위치에서는 시작하지 못 합니다.\n\n홈 화면으로 돌아갈까요?";
constexpr const char* REVIVAL_LABEL = "부활";
constexpr int REVIVAL_LABEL_FONT_SIZE = 50;
constexpr float GAMEOVER_WINDOW_HEIGHT = 600.0f;
constexpr double GAMEOVER_DELAY_SECONDS = 1.75;
constexpr float FULL_HEAL = 200.0f;
constexpr engine::Vec2 DEVELOPER_TELEPORT{30.0f, 0.0f};

bool IsShown(const engine::ObjectHandle& window) {
    const engine::SceneObject* o = window.Get();
    return o && o->ActiveSelf();
}

void SetShown(const engine::ObjectHandle& window, bool shown) {
    if (engine::SceneObject* o = window.Get()) o->SetActive(shown);
}

engine::Text* TextAt(const engine::ObjectHandle& window, std::string_view path) {
    engine::SceneObject* o = window.Get();
    if (!o) return nullptr;
    engine::SceneObject* child = o->FindChild(path);
    return child ? child->GetComponent<engine::Text>() : nullptr;
}

void SetTextAt(const engine::ObjectHandle& window, std::string_view path, std::string text) {
    if (engine::Text* t = TextAt(window, path)) t->SetText(std::move(text));
}

std::string StageLabel(int stage) { return "<Stage" + std::to_string(stage) + ">"; }

}  // namespace

// ---- time ----

void GameManager::ChangeTimeScale(int timeScale) {
    ++PlayInterruptions;
    if (engine::Runtime* rt = engine::Runtime::Current()) rt->GetTime().TimeScale = static_cast<float>(timeScale);
}

std::string GameManager::TimeText() { return FormatTime(time); }

std::string GameManager::FormatTime(float seconds) {
    const double t = seconds;
    const double minutes = std::floor(t / 60.0);
    const double rest = std::fmod(t, 60.0);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02.0f:%05.2f", minutes, rest);
    return buffer;
}

std::string GameManager::StatusLabel() const { return TimeText() + " | " + std::to_string(RevivalNum) + "회 부활"; }

// ---- health ----

void GameManager::HealthBarChanged(float amount) {
    Health += amount;
    if (Health < 0.0f) Health = 0.0f;
    if (Health > 100.0f) Health = 100.0f;
    if (engine::SceneObject* bar = HealthBar.Get())
        bar->EnsureRect().SizeDelta = {Health * HEALTH_BAR_UNITS_PER_HEALTH, HEALTH_BAR_HEIGHT};
    SetPlayerScaleByHealth();
}

void GameManager::LossHealthBarChanged(float amount) {
    const float width = std::fabs(amount) >= Health ? Health * HEALTH_BAR_UNITS_PER_HEALTH
                                                    : -amount * HEALTH_BAR_UNITS_PER_HEALTH;
    if (engine::SceneObject* bar = LossHealthBar.Get()) bar->EnsureRect().SizeDelta = {width, HEALTH_BAR_HEIGHT};
}

void GameManager::SetPlayerScaleByHealth() {
    engine::SceneObject* player = Player.Get();
    if (!player) return;
    const float s = (Health * SCALE_PER_HEALTH + SCALE_AT_NO_HEALTH) * FULL_HEALTH_SCALE;
    const float d = player->Position().x >= 0.0f ? 1.0f : -1.0f;
    player->SetLocalScale({s * d, s});
}

// ---- run creation and the frame ----

void GameManager::OnCreate() {
    // A new run: clock, health and the run counters.
    time = 0.0f;
    Health = 100.0f;
    RecentHeal = 0.0f;
    RecentVirus = 0;
    RevivalNum = 0;
    EndedMapNum = EndMapNum;

    // The game-over window's buttons.
    SetUpGameoverWindow();

    // Start map and chests from the menu's choice.
    if (MenuScene::IsNewGameStart.has_value() && !*MenuScene::IsNewGameStart) {
        // Continue: the account's saved stage and chests (map 1 and closed chests when
        // no account client exists).
        if (PlayfabManager* account = PlayfabManager::Instance()) {
            MapNum = account->Level();
            IsOpenChestList = account->ChestList();
            // A saved stage that names no map (a damaged or foreign record) would end
            // the program when its map is loaded: start on map 1 instead. The record
            // on the account is left as it is.
            if (MapNum < 1 || MapNum > EndMapNum) {
                engine::LogError("continue: the saved stage " + std::to_string(MapNum) + " is not a map from 1 to " +
                                 std::to_string(EndMapNum) + "; starting on map 1");
                MapNum = 1;
            }
        } else {
            MapNum = 1;
            IsOpenChestList.assign(CHEST_COUNT, false);
        }
    } else {
        MapNum = MenuScene::IsNewGameStart.has_value() ? 1 : StartMapNum;
        IsOpenChestList.assign(CHEST_COUNT, false);
    }

    // The stage label.
    engine::Runtime& rt = GetRuntime();
    if (engine::SceneObject* label = rt.FindIncludingInactive("StageText"))
        if (auto* text = label->GetComponent<engine::Text>()) text->SetText(StageLabel(MapNum));

    // The maps before the start map count as passed (no story for them).
    PassedMapNum = MapNum - 1;

    // Health bar, aiming cost bar and game over follow the player's events.
    PlayerObserver::OnHealthChanged.Subscribe<&GameManager::HealthBarChanged>(this);
    PlayerObserver::OnLossHealthChanged.Subscribe<&GameManager::LossHealthBarChanged>(this);
    PlayerObserver::OnGameOver.Subscribe<&GameManager::GameOver>(this);
    subscribed = true;

    // The first map, named "Map_{0}_(Clone)".
    rt.Instantiate("Map/Map_" + std::to_string(MapNum) + "_");
}

void GameManager::OnDestroy() { Unsubscribe(); }

void GameManager::Unsubscribe() {
    if (!subscribed) return;
    subscribed = false;
    PlayerObserver::OnHealthChanged.Unsubscribe<&GameManager::HealthBarChanged>(this);
    PlayerObserver::OnLossHealthChanged.Unsubscribe<&GameManager::LossHealthBarChanged>(this);
    PlayerObserver::OnGameOver.Unsubscribe<&GameManager::GameOver>(this);
}

void GameManager::OnFrame() {
    time += GetRuntime().GetTime().DeltaTime;
    // The back action opens the pause window; a window's Cancel button (the pause
    // window's resume button among them) has already taken it when one is shown.
    if (GetRuntime().GetInput().BackPressed()) GamePause();
    if (GetRuntime().GetInput().WentToBackground()) PauseForBackground();
    if (DeveloperKeys) PollDeveloperKeys();
}

void GameManager::PollDeveloperKeys() {
    const engine::Input& input = GetRuntime().GetInput();
    if (input.GetKey(engine::Key::P)) GamePause();
    if (input.GetKey(engine::Key::R)) GameRestart();
    if (input.GetKey(engine::Key::C))
        if (engine::SceneObject* player = Player.Get()) player->SetPosition(DEVELOPER_TELEPORT);
    if (input.GetKey(engine::Key::O))
        for (size_t i = 0; i < IsOpenChestList.size(); ++i) IsOpenChestList[i] = true;
}

// ---- windows ----

void GameManager::SetUpGameoverWindow() {
    engine::SceneObject* window = GameoverWindow.Get();
    if (!window) return;
    engine::RectTransform& rect = window->EnsureRect();
    rect.SizeDelta = {rect.SizeDelta.x, GAMEOVER_WINDOW_HEIGHT};
    if (engine::Text* label = TextAt(GameoverWindow, "RevivalButton/Text")) {
        label->SetText(REVIVAL_LABEL);
        label->FontSize = REVIVAL_LABEL_FONT_SIZE;
    }
}

void GameManager::SetSaveStageDescription(int stage) {
    SetTextAt(GameoverWindow, "SaveStagePanel/SaveStageDescription", "저장된 스테이지 : Stage" + std::to_string(stage));
}

engine::Routine GameManager::GameOver() {
    // Runs on the player's object; the handle guards against this manager going first.
    engine::Handle<GameManager> self(this);
    co_await engine::WaitSeconds(GAMEOVER_DELAY_SECONDS);
    if (!self) co_return;
    ChangeTimeScale(0);
    SetTextAt(GameoverWindow, "GameoverTimerText", StatusLabel());
    // The stage saved on the account (1 when nothing is saved or no account client exists).
    PlayfabManager* account = PlayfabManager::Instance();
    SetSaveStageDescription(account ? account->Level() : 1);
    SetShown(GameoverWindow, true);
    PlayerController::IsAnimatingDead = false;
}

void GameManager::ClickRevivalBtn() {
    AudioManager::PlayEffect("button_click_01");
    Revival();
    SetShown(GameoverWindow, false);
}

void GameManager::Revival() {
    HealthBarChanged(FULL_HEAL);
    RevivalNum += 1;
    ChangeTimeScale(1);
    if (engine::SceneObject* player = Player.Get())
        if (auto* animator = player->GetComponent<engine::Animator>()) animator->SetBool("IsDead", false);
    SetShown(GameoverWindow, false);
}

void GameManager::GamePause() {
    if (IsShown(MessageWindow) || IsShown(GameoverWindow)) return;
    if (IsShown(PauseWindow)) {
        AudioManager::PlayEffect("button_click_02");
        SetShown(PauseWindow, false);
        ChangeTimeScale(1);
    } else {
        AudioManager::PlayEffect("button_click_01");
        SetShown(PauseWindow, true);
        ChangeTimeScale(0);
    }
    SetTextAt(PauseWindow, "PauseTimerText", StatusLabel());
}

void GameManager::PauseForBackground() {
    // Only running play stops: a story dialog, a chest message, the game-over window or
    // a pause already shown stay as they are (all of them hold the time scale at 0),
    // and so does the credit, which offers no pause (its pause button is hidden).
    if (GetRuntime().GetTime().TimeScale == 0.0f) return;
    if (IsShown(PauseWindow) || IsShown(MessageWindow) || IsShown(GameoverWindow)) return;
    const engine::SceneObject* pauseButton = GetRuntime().FindIncludingInactive("PauseButton");
    if (pauseButton && !pauseButton->ActiveInHierarchy()) return;
    // No click sound: the player did not press anything, and the sound card holds.
    SetShown(PauseWindow, true);
    ChangeTimeScale(0);
    SetTextAt(PauseWindow, "PauseTimerText", StatusLabel());
}

void GameManager::SetConfirmWindow(std::string text, std::function<void()> action) {
    SetShown(ConfirmWindow, true);
    if (engine::SceneObject* window = ConfirmWindow.Get()) {
        if (engine::SceneObject* confirm = window->FindChild("Buttons/ConfirmButton")) {
            if (auto* button = confirm->GetComponent<engine::Button>()) {
                button->RemoveAllListeners();
                button->AddListener(std::move(action));
            }
        }
    }
    SetTextAt(ConfirmWindow, "Content", std::move(text));
}

void GameManager::ClickRestartBtn() {
    AudioManager::PlayEffect("button_click_01");
    engine::Handle<GameManager> self(this);
    SetConfirmWindow(RESTART_CONFIRM_TEXT, [self] {
        if (GameManager* gm = self.Get()) gm->GameRestart();
    });
}

void GameManager::ClickMenuBtn() {
    AudioManager::PlayEffect("button_click_01");
    engine::Handle<GameManager> self(this);
    SetConfirmWindow(MENU_CONFIRM_TEXT, [self] {
        if (GameManager* gm = self.Get()) gm->LoadMenuScene();
    });
}

void GameManager::CloseConfirmWindow() {
    SetShown(ConfirmWindow, false);
    AudioManager::PlayEffect("button_click_02");
}

void GameManager::ShowSaveConfirmWindow() { SetShown(SaveConfirmWindow, true); }

void GameManager::CloseSaveConfirmWindow() { SetShown(SaveConfirmWindow, false); }

void GameManager::SaveStage() {
    // Without an account client nothing can be saved, so the label keeps the stage
    // that really is saved instead of claiming this one.
    if (PlayfabManager* account = PlayfabManager::Instance()) {
        account->SaveStage(MapNum);
        SetSaveStageDescription(MapNum);
    } else {
        engine::LogError("SaveStage: no account client, the stage was not saved");
    }
    SetShown(SaveConfirmWindow, false);
    AudioManager::PlayEffect("button_click_01");
}

// ---- scene changes ----

void GameManager::GameRestart() {
    HealthBarChanged(FULL_HEAL);
    GetRuntime().LoadScene("GameScene");
    ChangeTimeScale(1);
}

void GameManager::LoadMenuScene() {
    engine::Runtime& rt = GetRuntime();
    // A scene that cannot be loaded would end the program between frames: check it
    // first, and stay in the game with a clear error instead.
    try {
        (void)rt.GetResources().Scene("MenuScene");
    } catch (const engine::LoadError& e) {
        engine::LogError(std::string("cannot return to the menu: ") + e.what());
        return;
    }
    rt.LoadScene("MenuScene");
    ChangeTimeScale(1);
}


// ---- registry ----

void GameManager::Describe(engine::TypeBuilder<GameManager>& t) {
    t.Field("MessageWindow", &GameManager::MessageWindow);
    t.Field("GameoverWindow", &GameManager::GameoverWindow);
    t.Field("PauseWindow", &GameManager::PauseWindow);
    t.Field("ConfirmWindow", &GameManager::ConfirmWindow);
    t.Field("SaveConfirmWindow", &GameManager::SaveConfirmWindow);
    t.Field("HealthBar", &GameManager::HealthBar);
    t.Field("LossHealthBar", &GameManager::LossHealthBar);
    t.Field("Player", &GameManager::Player);
    t.Field("StartMapNum", &GameManager::StartMapNum);
    t.Field("EndMapNum", &GameManager::EndMapNum);
    t.Method("GamePause", &GameManager::GamePause);
    t.Method("ClickRestartBtn", &GameManager::ClickRestartBtn);
    t.Method("ClickMenuBtn", &GameManager::ClickMenuBtn);
    t.Method("CloseConfirmWindow", &GameManager::CloseConfirmWindow);
    t.Method("ShowSaveConfirmWindow", &GameManager::ShowSaveConfirmWindow);
    t.Method("CloseSaveConfirmWindow", &GameManager::CloseSaveConfirmWindow);
    t.Method("SaveStage", &GameManager::SaveStage);
    t.Method("ClickRevivalBtn", &GameManager::ClickRevivalBtn);
}

}  // namespace slingcell
