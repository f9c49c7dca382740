// The story dialog: lines typed into the speakers' bubbles at ten characters a second
// of real time, advanced by clicks on the dialog's parts only, the game frozen until
// the last line is clicked away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/ui/Utf8.h"
#include "game/GameManager.h"
#include "story/StoryManager.h"
#include "tests/story/StoryKit.h"
#include "world/MapManager.h"

namespace slingcell::test {
namespace {

// Plays story dialogs through StoryKit, handing lines over in the static MapManager::DialogList
// and then calling StoryShowed, so the list has to be filled before the call. Clicks drive the
// dialog from there: one on a line still typing completes it, one on a finished line goes on to
// the next, and one on the finished last line closes the window and lets time run again. The
// checks read the labels, the time scale and the number of typing sounds.
const std::string CELL_SPEECH = "Canvas/StoryWindow/CellSpeech";
const std::string BONE_SPEECH = "Canvas/StoryWindow/BoneSpeech";
const std::string CELL_TEXT = CELL_SPEECH + "/CellText";
const std::string BONE_TEXT = BONE_SPEECH + "/BoneText";

// A run on map 12 with its arrival story closed, then a dialog of our own handed over
// as the map manager hands one over.
struct Dialog {
    StoryKit kit{{{12, "Corridor"}}, 12};
    explicit Dialog(const std::vector<std::string>& lines) {
        kit.LoadGame();
        // The arrival story has to be gone before the test's own lines go in. EXPECT is used
        // because gtest's ASSERT returns from the function, which a constructor does not allow.
        EXPECT_TRUE(kit.CloseDialog());
        MapManager::DialogList = lines;
        MapManager::StoryShowed();
    }
    // Counts characters, not bytes: a Hangul syllable takes three bytes in UTF-8, so size() would
    // report 3 for a single typed syllable.
    size_t Typed(const std::string& label) { return engine::utf8::Length(kit.TextOf(label)); }
};

TEST(Dialog, TheArrivalStoryOfTheFirstMapIsTypedWithTheGameFrozenUntilItsLastLineIsClickedAway) {
    StoryKit kit({{1, "Corridor"}}, 1);
    kit.LoadGame();
    ASSERT_TRUE(kit.Shown("Canvas/StoryWindow"));
    EXPECT_EQ(kit.TimeScale(), 0.0f);
    // Cuts the phrase at its first line break; a phrase without one is kept whole, since substr
    // accepts npos as a length.
    const std::string firstLine = kit.Phrase("Story1").substr(0, kit.Phrase("Story1").find('\n'));
    ASSERT_EQ(firstLine.rfind("셀: ", 0), 0u);
    kit.RunRealSeconds(1.0);
    // Only the speaker and colon are cut off, so the space after the colon counts as the first
    // typed character. An empty label would pass as a prefix too, which is why the next check is
    // needed.
    EXPECT_TRUE(firstLine.substr(std::string("셀:").size()).starts_with(kit.TextOf(CELL_TEXT)));
    EXPECT_FALSE(kit.TextOf(CELL_TEXT).empty());
    const engine::Vec2 before = kit.Player().Position();
    // Game time is compared exactly below: at time scale 0 it must not advance at all, while two
    // seconds of real time pass.
    const double gameTime = kit.Rt().GetTime().GameTime;
    kit.RunRealSeconds(2.0);
    EXPECT_EQ(kit.Player().Position(), before) << "nothing moves under the dialog";
    EXPECT_EQ(kit.Rt().GetTime().GameTime, gameTime);

    ASSERT_TRUE(kit.CloseDialog());
    EXPECT_EQ(kit.TimeScale(), 1.0f);
    EXPECT_FALSE(kit.Shown(CELL_SPEECH));
    EXPECT_FALSE(kit.Shown(BONE_SPEECH));
}

TEST(Dialog, LeavingTheWindowLeavesTheDialogAsItWasAndClosingItStillStartsPlay) {
    StoryKit kit({{1, "Corridor"}}, 1);
    kit.LoadGame();
    ASSERT_TRUE(kit.Shown("Canvas/StoryWindow"));
    kit.Rt().NextInput().InBackground = true;
    // Half a second away and two frames back give a pause window the chance to open on leaving or
    // on returning before the checks look for it.
    kit.Frames(30);
    kit.Rt().NextInput().InBackground = false;
    kit.Frames(2);
    EXPECT_TRUE(kit.Shown("Canvas/StoryWindow")) << "the dialog stays";
    EXPECT_FALSE(kit.Shown("Canvas/PauseWindow")) << "no pause window over it";
    EXPECT_EQ(kit.TimeScale(), 0.0f);
    ASSERT_TRUE(kit.CloseDialog());
    EXPECT_EQ(kit.TimeScale(), 1.0f) << "closing the dialog starts play, as always";
    EXPECT_FALSE(kit.Shown("Canvas/PauseWindow"));
}

TEST(Dialog, CellBoneCellFirstClickCompletesTheNextShowsTheOtherBubbleAndTheLastClosesEverything) {
    Dialog d({"셀: 안녕, 본!", "본: 어서 와.", "셀: 가 보자!"});
    ASSERT_TRUE(d.kit.Shown(CELL_SPEECH));
    EXPECT_FALSE(d.kit.Shown(BONE_SPEECH));
    d.kit.Frames(2);
    ASSERT_GT(d.Typed(CELL_TEXT), 0u);
    ASSERT_LT(d.Typed(CELL_TEXT), 8u) << "still typing";

    // The line is unfinished, so this click only fills in the rest; the next one finds it complete
    // and moves on to Bone.
    d.kit.Click(CELL_TEXT);
    EXPECT_EQ(d.kit.TextOf(CELL_TEXT), " 안녕, 본!") << "completed at once, the space after the colon included";
    d.kit.Click("Canvas/StoryWindow");
    EXPECT_TRUE(d.kit.Shown(BONE_SPEECH));
    EXPECT_TRUE(d.kit.Shown(CELL_SPEECH)) << "the other bubble keeps its line";
    EXPECT_EQ(d.kit.TextOf(CELL_TEXT), " 안녕, 본!");
    d.kit.RunRealSeconds(2.0);
    EXPECT_EQ(d.kit.TextOf(BONE_TEXT), " 어서 와.");
    d.kit.Click(BONE_SPEECH);
    d.kit.RunRealSeconds(0.5);
    EXPECT_EQ(d.kit.TextOf(BONE_TEXT), " 어서 와.");
    EXPECT_NE(d.kit.TextOf(CELL_TEXT), " 안녕, 본!") << "line 3 types into the Cell bubble again";
    d.kit.RunRealSeconds(1.0);
    EXPECT_EQ(d.kit.TimeScale(), 0.0f);

    d.kit.Click(CELL_TEXT);
    EXPECT_FALSE(d.kit.Shown("Canvas/StoryWindow"));
    EXPECT_EQ(d.kit.TextOf(CELL_TEXT), "");
    EXPECT_EQ(d.kit.TextOf(BONE_TEXT), "");
    EXPECT_EQ(d.kit.TimeScale(), 1.0f);
}

TEST(Dialog, TwentyFiveCharactersTypeAtTenASecondOfRealTimeWithOneSoundEach) {
    const std::string spoken = "가나다라마바사아자차카타파하가나다라마바사아자차카";  // 25 characters
    ASSERT_EQ(engine::utf8::Length(spoken), 25u);
    Dialog d({"본:" + spoken});
    // One is taken off because the first character's sound was already played inside the
    // constructor. The difference at the end then covers all 25 characters, not 24.
    const int soundsBefore = d.kit.Played("typing") - 1;  // the first one came with the line
    const double start = d.kit.Rt().GetTime().RealTime;  // the line was handed over just now
    std::vector<double> shownAt;  // real time at which each count of characters first showed
    // The last character is due at 2.4 seconds, so the limit of 5 only ends the loop when typing
    // stalls.
    while (d.Typed(BONE_TEXT) < 25 && d.kit.Rt().GetTime().RealTime - start < 5.0) {
        while (shownAt.size() < d.Typed(BONE_TEXT)) shownAt.push_back(d.kit.Rt().GetTime().RealTime - start);
        d.kit.Frames(1);
    }
    while (shownAt.size() < d.Typed(BONE_TEXT)) shownAt.push_back(d.kit.Rt().GetTime().RealTime - start);
    ASSERT_EQ(shownAt.size(), 25u);
    // Character k is due at 0.1 * k seconds, the last at 2.4, within 1.5 frames or 0.025 seconds.
    // Each time is measured from the start, so a small delay that added up from character to
    // character would fail here.
    for (size_t k = 0; k < shownAt.size(); ++k) EXPECT_NEAR(shownAt[k], 0.1 * static_cast<double>(k), 1.5 / 60.0) << k;
    // The extra second would bring out any sound played after the text was complete.
    d.kit.RunRealSeconds(1.0);
    EXPECT_EQ(d.kit.Played("typing") - soundsBefore, 25);
    EXPECT_EQ(d.kit.TextOf(BONE_TEXT), spoken);
}

TEST(Dialog, OnlyClicksOnTheStoryWindowItsBubblesLabelsAndEmoticonsAdvanceIt) {
    struct Case {
        std::string path;
        bool advances;
    };
    const std::vector<Case> cases = {
        {"Canvas/StoryWindow", true},
        {CELL_SPEECH, true},
        {CELL_TEXT, true},
        {CELL_SPEECH + "/CellEmoticon", true},
        {CELL_SPEECH + "/CellPortrait", false},
        {"Canvas/PauseButton", false},
        {"Canvas/StageText", false},
        {"Canvas/HealthHolder", false},
        {"Canvas/StoryWindow/NextHint", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each path gets a fresh dialog, as a click that advances would change the state for the
        // next path. The line has 22 characters and needs about two seconds, so after two frames
        // only a click can have completed it.
        Dialog d({"셀: 아주 긴 줄이야, 천천히 쳐지고 있어.", "본: 응."});
        d.kit.Frames(2);
        d.kit.Click(c.path);
        EXPECT_EQ(d.kit.TextOf(CELL_TEXT) == " 아주 긴 줄이야, 천천히 쳐지고 있어.", c.advances);
    }
    // The Bone side, on the second line.
    for (const std::string& path : {BONE_SPEECH, BONE_TEXT, BONE_SPEECH + "/BoneEmoticon"}) {
        SCOPED_TRACE(path);
        Dialog d({"셀: 응.", "본: 아주 긴 줄이야, 천천히 쳐지고 있어."});
        // The first click completes the short Cell line and the second brings up Bone's. No time
        // is run before the click under test, so a full Bone text can only come from that click.
        d.kit.Click(CELL_TEXT);
        d.kit.Click(CELL_TEXT);
        ASSERT_TRUE(d.kit.Shown(BONE_SPEECH));
        d.kit.Click(path);
        EXPECT_EQ(d.kit.TextOf(BONE_TEXT), " 아주 긴 줄이야, 천천히 쳐지고 있어.");
    }
}

TEST(Dialog, AOneLineDialogIsNotClosedByTheTapThatCompletesItButByTheNext) {
    Dialog d({"본: 조용하네."});
    // A real tap: press and release on the same spot of the screen.
    d.kit.Press({400, 900});
    d.kit.Release();
    EXPECT_EQ(d.kit.TextOf(BONE_TEXT), " 조용하네.");
    EXPECT_TRUE(d.kit.Shown("Canvas/StoryWindow"));
    EXPECT_EQ(d.kit.TimeScale(), 0.0f);
    // A different spot from the first tap, and again a press with its release, so the window
    // closes on a tap well away from the bubble.
    d.kit.Press({1200, 600});
    d.kit.Release();
    EXPECT_FALSE(d.kit.Shown("Canvas/StoryWindow"));
    EXPECT_EQ(d.kit.TimeScale(), 1.0f);
    // Leaves half a second for a launch to show itself; its sound, jump_06, is what the check
    // looks for.
    d.kit.Frames(30);
    EXPECT_EQ(d.kit.Played("jump_06"), 0) << "the tap that closed the dialog launches nothing";
}

TEST(Dialog, ALineStillTypingStopsWhenItIsCutShortAndNeverTypesIntoTheLineAfterIt) {
    // Cell twice in a row: the first line completed and clicked away at once, while
    // its typing still waits for its next character.
    {
        Dialog d({"셀: 가나다라마바사아자차카타파하", "셀: 하하"});
        d.kit.Frames(2);
        d.kit.Click(CELL_TEXT);
        // Taken after the completing click, so sounds of the first line are left out and the first
        // sound of the second line is counted.
        const int typed = d.kit.Played("typing");
        d.kit.Click(CELL_TEXT);
        d.kit.RunRealSeconds(2.0);
        EXPECT_EQ(d.kit.TextOf(CELL_TEXT), " 하하");
        // The three are the space after the colon and two syllables. A leftover of the first line
        // would add sounds or put its own characters in the label.
        EXPECT_EQ(d.kit.Played("typing") - typed, 3) << "one sound per character of the second line only";
    }
    // The dialog closed at once mid-line by another control: nothing more is typed,
    // and a dialog handed over right after types only its own line.
    {
        Dialog d({"본: 가나다라마바사아자차카타파하"});
        StoryManager* manager = d.kit.Object("Canvas").GetComponent<StoryManager>();
        ASSERT_NE(manager, nullptr);
        d.kit.Frames(3);
        // Closes the dialog through the manager and not by a click, which would only have
        // completed the line.
        manager->SkipStory();
        const int typed = d.kit.Played("typing");
        d.kit.RunRealSeconds(1.0);
        EXPECT_FALSE(d.kit.Shown("Canvas/StoryWindow"));
        EXPECT_EQ(d.kit.TextOf(BONE_TEXT), "");
        EXPECT_EQ(d.kit.Played("typing"), typed) << "a closed window types nothing";
        EXPECT_EQ(d.kit.TimeScale(), 1.0f);

        MapManager::DialogList = {"본: 가나다라마바사아자차카타파하"};
        MapManager::StoryShowed();
        d.kit.Frames(3);
        // The new dialog is handed over without a frame in between, so typing that had only been
        // waiting would wake up in a window that is open again. Checking that the window is
        // visible would not be enough to stop it.
        manager->SkipStory();
        MapManager::DialogList = {"본: 응"};
        MapManager::StoryShowed();
        d.kit.RunRealSeconds(2.0);
        EXPECT_EQ(d.kit.TextOf(BONE_TEXT), " 응") << "the cut line's typing stays stopped in the reopened window";
    }
}

TEST(Dialog, LinesWithoutASpeakerArePassedOverAndADialogWithoutAnyClosesAtOnce) {
    {
        // Two lines before Bone's and one after it name no speaker. The last begins with Cell's
        // name but has no colon, and it must not count as Cell's line.
        Dialog d({"", "해설: 아무도 아님", "본: 나야.", "셀 없는 줄"});
        EXPECT_TRUE(d.kit.Shown(BONE_SPEECH));
        EXPECT_FALSE(d.kit.Shown(CELL_SPEECH));
        d.kit.Click("Canvas/StoryWindow");
        EXPECT_EQ(d.kit.TextOf(BONE_TEXT), " 나야.");
        d.kit.Click("Canvas/StoryWindow");
        EXPECT_FALSE(d.kit.Shown("Canvas/StoryWindow")) << "nothing showable after the Bone line";
        EXPECT_EQ(d.kit.TimeScale(), 1.0f);
    }
    // Covers an empty list and a list with nothing showable: both have to close at once and give
    // time back, or the game would stay frozen with nothing to click.
    for (const std::vector<std::string>& lines : {std::vector<std::string>{}, std::vector<std::string>{"", "아무 말"}}) {
        Dialog d(lines);
        const int typed = d.kit.Played("typing");
        EXPECT_FALSE(d.kit.Shown("Canvas/StoryWindow"));
        EXPECT_EQ(d.kit.TimeScale(), 1.0f);
        d.kit.Frames(5);
        EXPECT_EQ(d.kit.Played("typing"), typed);
    }
}

}  // namespace
}  // namespace slingcell::test
