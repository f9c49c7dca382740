#pragma once
// The game scene's presenter of texts, on the interface object whose direct children
// are "StageText", "HealthHolder" and "PauseButton" (the scene's "Canvas"). It
//   - plays a map's story dialog between Cell (셀) and Bone (본), handed over by the map
//     manager's OnStoryShowed: one speech bubble per speaker, each line typed in at ten
//     characters a second of real time with one "typing" sound per character, the game
//     frozen (time scale 0) until the last line is clicked away;
//   - shows a chest's text in the message window ("booksori"), freezing the game, except
//     on the final map, where the game keeps running, the player turns white and cannot
//     launch, and the window's close button also starts the true ending;
//   - runs the normal ending (the final map's story closed with a lore chest unopened),
//     the true ending, the rolling credit and the return to "MenuScene".
//
// Dialog lines start with "셀:" or "본:"; the rest of the line is typed unchanged. A
// line without one of them is passed over, and a dialog with no such line closes at
// once. Clicks on the story window, a bubble, its label or its emoticon advance the
// dialog (the first completes a line still typing, the next shows the next line, the
// one on the completed last line closes the window); clicks anywhere else do nothing.
//
// The static ending flags pass from scene to scene:
//   IsEndingCredit  an ending credit is rolling (the player controller then takes no input)
//   IsEndedCredit   an ending credit has finished since the program started (the menu
//                   then leaves the ending music playing)
//   IsTrueEnding    the run is in its true ending (the menu clears it)
//
// The bubble fields are looked up under StoryWindow when the manager is created; the
// scene must hold them. Main thread only.

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

namespace engine {
class Text;
}

namespace slingcell {

class StoryManager : public engine::Component {
public:
    static bool IsEndingCredit;
    static bool IsEndedCredit;
    static bool IsTrueEnding;

    static constexpr double TYPING_SECONDS = 0.1;           // real seconds per typed character
    static constexpr int FINAL_MAP = 51;
    static constexpr int LAST_MAP_BEFORE_ENDING = 50;       // the normal ending needs a map beyond it
    static constexpr float TRUE_ENDING_CAMERA_SIZE = 3.5f;  // half the visible height, world units
    static constexpr double CREDIT_START_SECONDS = 1.5;     // game time from an ending to the roll
    static constexpr double MENU_RETURN_SECONDS = 3.0;      // game time from the roll's end to the menu
    static constexpr float CREDIT_SCROLL_SPEED = 50.0f;     // canvas pixels per second
    static constexpr float CREDIT_FADE_IN_SPEED = 0.2f;     // alpha per second
    static constexpr float CREDIT_FADE_IN_ALPHA = 0.53f;    // the fade-in stops once reached
    static constexpr float CREDIT_FADE_OUT_SPEED = 0.1f;    // alpha per second past the mark
    static constexpr float CREDIT_END_MARGIN = 1100.0f;     // pixels past the block's height
    static constexpr float CREDIT_HOLD_FACTOR = 12.0f;      // a held screen runs the credit this fast
    static constexpr const char* TRUE_ENDING_TITLE = "True Ending";
    static constexpr const char* TRUE_ENDING_CONTENT = "<잔혹하게 다가온 새하얀 진실>";
    static constexpr const char* MENU_SCENE = "MenuScene";

    // ---- scene fields, in declaration order ----
    engine::ObjectHandle GameEndingWindow;  // credit window: an image whose alpha is the fade
    engine::ObjectHandle MessageWindow;     // chest message window: "Content", "QuitButton"
    engine::ObjectHandle StoryWindow;       // story dialog window
    engine::ObjectHandle Player;            // with its controller and animator
    // ---- looked up under StoryWindow at creation ----
    engine::ObjectHandle BoneSpeech;
    engine::Handle<engine::Text> BoneEmoticon;
    engine::Handle<engine::Text> BoneText;
    engine::ObjectHandle CellSpeech;
    engine::Handle<engine::Text> CellEmoticon;
    engine::Handle<engine::Text> CellText;
    // The lines of the dialog being played, and the emoticons handed over with them.
    std::vector<std::string> DialogList;
    std::vector<std::string> EmoticonList;

    // Plays a dialog in the open story window: freezes the game and shows the first line.
    void ShowStory(const std::vector<std::string>& dialogList, const std::vector<std::string>& emoticonList);
    // Closes the story window at once: both bubbles hidden and emptied, time scale 1,
    // then the normal-ending check.
    void SkipStory();
    // The message window's "QuitButton": "button_click_02", window closed, time scale 1.
    void CloseMessageWindow();

    // Index in DialogList of the line on screen.
    [[nodiscard]] int CurrentDialogIndex() const { return currentDialogIndex; }

    void OnCreate() override;
    void OnFrame() override;
    void OnClick(engine::PointerEvent& event) override;
    void OnDestroy() override;
    static void Describe(engine::TypeBuilder<StoryManager>& t);

private:
    void StoryWindowOpened(const std::vector<std::string>& dialogList, const std::vector<std::string>& emoticonList);
    // Shows line currentDialogIndex, or the next line with a speaker prefix after it;
    // closes the dialog when none is left.
    void ShowDialog();
    engine::Routine ShowText(engine::Handle<engine::Text> label, std::string text, unsigned line);
    void ChestOpened(const std::string& message);
    void GameNormalEnding();
    void GameTrueEnding();
    engine::Routine ShowEndingCredit();
    engine::Routine WaitAndLoadMenuScene();
    void RollCredit(float dt);
    void Unsubscribe();

    int currentDialogIndex = 0;
    std::string currentDialog;
    engine::Handle<engine::Text> currentPlayingLabel;
    unsigned shownLine = 0;  // grows with every line shown; an older typing routine stops
    bool subscribed = false;
    bool trueEndingStarted = false;  // this scene's manager began the true ending
    bool creditFinished = false;     // and a credit of this scene rolled to its end
};

}  // namespace slingcell
