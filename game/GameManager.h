#pragma once
// The game scene's run manager. One instance, in "GameScene".
//
// Its static fields are the state of the current run (health, elapsed time, map
// numbers, opened chests, heals and virus clears already handled); the rest of the
// game reads and writes them directly, and they keep their values across scene loads
// until the next run creation resets them. Its instance fields refer to the scene's
// windows, the two health bars and the player.
//
// Run creation happens when the manager is created (each load of "GameScene"): the
// run is reset, the game-over window set up, the start map and chest list chosen from
// MenuScene::IsNewGameStart, the "StageText" label set to "<Stage{0}>", the health
// events subscribed and the map template "Map/Map_{0}_" instantiated as
// "Map_{0}_(Clone)". Every frame (also at time scale 0) it adds the scaled frame time
// to `time`, opens the pause window on the back action (Escape, Android's back key;
// once per press, and only when no window's Cancel button took it: the pause window's
// resume button closes it again), and, in developer mode only (DeveloperKeys, the
// program's --dev-keys), polls the developer keys P (pause, every frame it is held),
// R (restart at once), C (move the player to (30, 0)) and O (open every chest). When
// the program goes to the background (the window loses the focus or is minimised)
// running play opens the pause window, without a sound, and stays paused when the
// program comes back. It also runs the game-over, revival, pause, confirmation and
// save-stage windows.
// Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

namespace slingcell {

class GameManager : public engine::Component {
public:
    // ---- run state (static; reset at run creation) ----
    static inline float Health = 100.0f;       // 0..100
    static inline float time = 0.0f;           // seconds of scaled game time in this run
    static inline int MapNum = 0;              // current map
    static inline int PassedMapNum = 0;        // highest map whose arrival was handled
    static inline int EndedMapNum = 0;         // highest map a map line may lead to
    static inline float RecentHeal = 0.0f;     // marker of the latest healing cell taken
    static inline int RecentVirus = 0;         // latest map whose viruses were all killed
    static inline std::vector<bool> IsOpenChestList;  // opened state per lore chest
    // Counts every stop and resume of play (ChangeTimeScale: a window opening or
    // closing, a dialog, a scene change). A press that saw it change cannot launch.
    static inline int PlayInterruptions = 0;
    // Developer mode (--dev-keys): the keys P, R, C and O act. Off for players.
    static inline bool DeveloperKeys = false;

    static constexpr int CHEST_COUNT = 11;
    static constexpr float HEALTH_BAR_UNITS_PER_HEALTH = 7.25f;  // 725 wide at full health
    static constexpr float HEALTH_BAR_HEIGHT = 60.0f;
    // The cell's size follows its health: (Health * SCALE_PER_HEALTH + SCALE_AT_NO_HEALTH)
    // times FULL_HEALTH_SCALE: the full size at 100 health, 85% of it at none.
    static constexpr float SCALE_PER_HEALTH = 0.0015f;
    static constexpr float SCALE_AT_NO_HEALTH = 0.85f;
    static constexpr float FULL_HEALTH_SCALE = 0.55f;

    // ---- scene fields, in declaration order ----
    engine::ObjectHandle MessageWindow;     // the story manager's message window
    engine::ObjectHandle GameoverWindow;
    engine::ObjectHandle PauseWindow;
    engine::ObjectHandle ConfirmWindow;
    engine::ObjectHandle SaveConfirmWindow;
    engine::ObjectHandle HealthBar;         // rectangle sized (Health x 7.25, 60)
    engine::ObjectHandle LossHealthBar;     // previews the cost of the jump being aimed
    engine::ObjectHandle Player;
    int StartMapNum = 1;                    // map of a run started without the menu
    int EndMapNum = 51;                     // the last map, copied into EndedMapNum
    int RevivalNum = 0;                     // revivals in this run

    // Sets the engine's time scale (0 freezes, 1 resumes). Does nothing without a runtime.
    static void ChangeTimeScale(int timeScale);
    // `time` as "mm:ss.ss": whole minutes zero-padded to two digits, then the seconds
    // (floating-point remainder) with two integer digits and two decimals.
    static std::string TimeText();
    // The same format for any number of seconds (the leaderboard writes times so).
    static std::string FormatTime(float seconds);
    // "{TimeText} | {RevivalNum}회 부활", shown by the pause and game-over windows.
    [[nodiscard]] std::string StatusLabel() const;

    // OnHealthChanged: applies the change, clamps to 0..100, sizes the health bar and
    // rescales the player. Revival and restart pass +200.
    void HealthBarChanged(float amount);
    // OnLossHealthChanged: sizes the loss-health bar for a previewed cost (negative;
    // 0 clears it); it never shows more than the health left.
    void LossHealthBarChanged(float amount);
    // Player scale (s x d, s) with s = (Health x 0.0015 + 0.85) x 0.55 and d the sign
    // of the player's world x (+1 when x >= 0).
    void SetPlayerScaleByHealth();

    // ---- handlers bound to buttons ----
    void GamePause();
    void ClickRestartBtn();
    void ClickMenuBtn();
    void CloseConfirmWindow();
    void ShowSaveConfirmWindow();
    void CloseSaveConfirmWindow();
    void SaveStage();
    void ClickRevivalBtn();

    void OnCreate() override;
    void OnFrame() override;
    void OnDestroy() override;
    static void Describe(engine::TypeBuilder<GameManager>& t);

private:
    // OnGameOver: the routine that waits 1.75 s of game time, freezes the game and
    // opens the game-over window.
    engine::Routine GameOver();
    void Revival();
    void SetConfirmWindow(std::string text, std::function<void()> action);
    void GameRestart();
    void LoadMenuScene();
    void SetUpGameoverWindow();
    void SetSaveStageDescription(int stage);
    void PollDeveloperKeys();
    // The program went to the background (focus lost, window minimised; on a phone the
    // app left): running play opens the pause window and stays paused on return.
    void PauseForBackground();
    void Unsubscribe();

    bool subscribed = false;
};

}  // namespace slingcell
