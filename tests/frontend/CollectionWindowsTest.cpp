// The story and chest collection windows of the menu scene, through their buttons,
// with the real phrase table and the local account server.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "engine/platform/Preferences.h"
#include "engine/ui/Text.h"
#include "frontend/FullStory.h"
#include "frontend/StoryWindow.h"
#include "online/PlayfabManager.h"
#include "tests/frontend/MenuKit.h"

namespace slingcell::test {
namespace {

// Clicks through the story and chest windows by object path and checks their titles, contents,
// sounds and toasts, then checks the log output of FullStory. Each test builds its own MenuKit,
// loads the menu, and where an account is needed provisions one and signs in before setting device
// preferences. What a window shows is merged from those two sources, the saved account and the
// preferences, at the moment it opens. Expected texts are read from the phrase table through the
// helpers below, so rewording a phrase does not break the tests.
const std::string MENU = "Canvas/MenuScene";
const std::string STORY = "Canvas/StoryWindow";
const std::string CHEST = "Canvas/ChestWindow";

// A name that is not in the table yields an empty string instead of failing.
std::string Phrase(MenuKit& kit, const std::string& name) {
    return engine::PlatformServices::Of(kit.Rt()).Phrases().Find(name).value_or("");
}

// The chest texts share one phrase, a line per chest, counted from 0. Index 2 skips two newlines
// and starts after the second. On the last line the search finds no newline, and substr cuts the
// oversized count at the end of the text. The index must be below the number of lines, because a
// failed search inside the loop wraps back to the first.
std::string ChestLine(MenuKit& kit, size_t index) {
    std::string all = Phrase(kit, "Chest");
    size_t begin = 0;
    for (size_t i = 0; i < index; ++i) begin = all.find('\n', begin) + 1;
    return all.substr(begin, all.find('\n', begin) - begin);
}

engine::TextAlignment AlignmentOf(MenuKit& kit, const std::string& path) {
    return kit.Object(path).GetComponent<engine::Text>()->Alignment;
}

TEST(StoryWindow, OpensOnTheHighestMapReachedAndPagesDownToMapOne) {
    MenuKit kit;
    kit.LoadMenu();
    kit.Provision("reader", "읽는세포", 20);
    kit.SignIn("reader");
    // Lower than the account's saved stage of 20, so opening the window has something to raise.
    kit.Prefs().SetInt("StoryNum", 12);

    kit.Click(MENU + "/Buttons/StoryBtn");
    ASSERT_TRUE(kit.Shown(STORY));
    // The higher of 12 and 20 is written back to the preference, not merely displayed.
    EXPECT_EQ(kit.Prefs().GetInt("StoryNum", 0), 20);
    EXPECT_EQ(kit.TextOf(STORY + "/Title"), "Story 20");
    EXPECT_EQ(kit.TextOf(STORY + "/Content"), Phrase(kit, "Story20"));
    EXPECT_EQ(kit.Effects().back(), "button_click_01");

    // On the last page next only clicks.
    const size_t effects = kit.Effects().size();
    // Emptied so that the counts below cover only the clicks made from here on.
    kit.InfoLog.clear();
    kit.Click(STORY + "/NextButton");
    EXPECT_EQ(kit.TextOf(STORY + "/Title"), "Story 20");
    EXPECT_EQ(kit.Effects().size(), effects + 1);
    EXPECT_EQ(std::count(kit.InfoLog.begin(), kit.InfoLog.end(), "ShowNextStoryText_1"), 0);

    // Nineteen clicks lead from 20 to 1; the other six find no earlier page.
    for (int i = 0; i < 25; ++i) kit.Click(STORY + "/PrevButton");
    EXPECT_EQ(kit.TextOf(STORY + "/Title"), "Story 1");
    EXPECT_EQ(kit.TextOf(STORY + "/Content"), Phrase(kit, "Story1"));
    // One click on next and 25 on previous: each makes its sound whether or not the page turns.
    EXPECT_EQ(kit.Effects().size(), effects + 26);

    kit.Click(STORY + "/NextButton");
    EXPECT_EQ(kit.TextOf(STORY + "/Title"), "Story 2");
    // The entry is logged only when next really turns the page, which the click on page 20 did
    // not.
    EXPECT_EQ(std::count(kit.InfoLog.begin(), kit.InfoLog.end(), "ShowNextStoryText_1"), 1);

    kit.Click(STORY + "/CloseButton");
    EXPECT_FALSE(kit.Shown(STORY));
    EXPECT_EQ(kit.Effects().back(), "button_click_02");

    // Opened again it starts once more from the highest map reached, which a map
    // entered meanwhile has raised.
    kit.Prefs().SetInt("StoryNum", 23);
    kit.Click(MENU + "/Buttons/StoryBtn");
    EXPECT_EQ(kit.TextOf(STORY + "/Title"), "Story 23");
    EXPECT_EQ(kit.TextOf(STORY + "/Content"), Phrase(kit, "Story23"));
    kit.Click(STORY + "/NextButton");
    EXPECT_EQ(kit.TextOf(STORY + "/Title"), "Story 23");
}

TEST(StoryWindow, AStoredMapAboveTheSavedStageStaysAndAZeroAsksToStart) {
    struct Case {
        int stored;
        int saved;
        int shown;
    };
    // The larger number wins: 30 over 4 stays 30, while two zeros mean that no map has been
    // reached.
    for (const Case& c : {Case{30, 4, 30}, Case{0, 0, 0}}) {
        MenuKit kit;
        kit.LoadMenu();
        kit.Provision("keeper", "간직세포", c.saved);
        kit.SignIn("keeper");
        kit.Prefs().SetInt("StoryNum", c.stored);
        // Opens the window directly, without going through the menu button.
        kit.Object(STORY).GetComponent<StoryWindow>()->ShowWindow();
        // The default of -1 tells a stored 0 apart from a missing entry.
        EXPECT_EQ(kit.Prefs().GetInt("StoryNum", -1), c.stored);
        EXPECT_EQ(kit.TextOf(STORY + "/Title"), "Story " + std::to_string(c.shown));
        if (c.shown == 0) {
            EXPECT_EQ(kit.TextOf(STORY + "/Content"), "게임을 시작해주세요");
        }
    }
}

TEST(CollectionWindows, SignedOutBothOnlyToast) {
    MenuKit kit;
    kit.LoadMenu();
    // Waits for the account to finish loading, so the clicks meet a settled signed-out state.
    ASSERT_TRUE(kit.Pump([&] { return !kit.Account().IsLoading(); }));
    for (const std::string& button : {MENU + "/Buttons/StoryBtn", MENU + "/Buttons/ChestBtn"}) {
        const size_t effects = kit.Effects().size();
        kit.Click(button);
        EXPECT_EQ(kit.Toasts().back(), "로그인이 필요합니다") << button;
        // A refused click is silent: the toast is its only effect.
        EXPECT_EQ(kit.Effects().size(), effects) << button;
    }
    EXPECT_FALSE(kit.Shown(STORY));
    EXPECT_FALSE(kit.Shown(CHEST));
}

TEST(ChestWindow, ShowsTheChestsOpenedOnThisDeviceOrInTheSavedList) {
    MenuKit kit;
    kit.LoadMenu();
    // Eleven flags, of which only index 5 is set.
    kit.Provision("opener", "여는세포", 12, "False, False, False, False, False, True, False, False, False, False, False");
    kit.SignIn("opener");
    // Chest 2 is open on the device alone, and a stored 0 for chest 3 counts as closed. Together
    // with the account's list, exactly 2 and 5 should be open.
    kit.Prefs().SetInt("Chest2", 1);
    kit.Prefs().SetInt("Chest3", 0);

    const size_t effects = kit.Effects().size();
    kit.Click(MENU + "/Buttons/ChestBtn");
    ASSERT_TRUE(kit.Shown(CHEST));
    struct Page {
        int index;
        bool opened;
    };
    for (const Page& p : {Page{0, false}, Page{1, false}, Page{2, true}, Page{3, false}, Page{4, false},
                          Page{5, true}, Page{6, false}, Page{7, false}, Page{8, false}, Page{9, false},
                          Page{10, false}}) {
        // Indices count from 0 and titles from 1, so index 2 is shown as "박스 3".
        EXPECT_EQ(kit.TextOf(CHEST + "/Title"), "박스 " + std::to_string(p.index + 1));
        if (p.opened) {
            EXPECT_EQ(kit.TextOf(CHEST + "/Content"), ChestLine(kit, static_cast<size_t>(p.index))) << p.index;
            // An opened chest's text is set to the left, while the dash for a closed one is
            // centred.
            EXPECT_EQ(AlignmentOf(kit, CHEST + "/Content"), engine::TextAlignment::MiddleLeft) << p.index;
        } else {
            EXPECT_EQ(kit.TextOf(CHEST + "/Content"), "-") << p.index;
            EXPECT_EQ(AlignmentOf(kit, CHEST + "/Content"), engine::TextAlignment::MiddleCenter) << p.index;
        }
        // Also clicked on the eleventh page, which is how the check after the loop gets its click
        // past the end.
        kit.Click(CHEST + "/NextButton");
    }
    // Past the last page next does nothing.
    EXPECT_EQ(kit.TextOf(CHEST + "/Title"), "박스 11");
    // Ten clicks lead back to the first page and two more try to go beyond it.
    for (int i = 0; i < 12; ++i) kit.Click(CHEST + "/PrevButton");
    EXPECT_EQ(kit.TextOf(CHEST + "/Title"), "박스 1");
    kit.Click(CHEST + "/CloseButton");
    EXPECT_FALSE(kit.Shown(CHEST));
    EXPECT_EQ(kit.Effects().size(), effects) << "the chest window makes no sound";
}

TEST(ChestWindow, EachOpeningStartsOnTheFirstChestAndGathersTheFlagsAfresh) {
    MenuKit kit;
    kit.LoadMenu();
    kit.Provision("collector", "모으는세포", 5);
    kit.SignIn("collector");
    kit.Click(MENU + "/Buttons/ChestBtn");
    // Leaves the window on index 4, which is still closed here and is opened below.
    for (int i = 0; i < 4; ++i) kit.Click(CHEST + "/NextButton");
    EXPECT_EQ(kit.TextOf(CHEST + "/Title"), "박스 5");
    EXPECT_EQ(kit.TextOf(CHEST + "/Content"), "-");
    kit.Click(CHEST + "/CloseButton");

    // Chest 4 opened on this device and chest 7 saved to the account since then.
    kit.Prefs().SetInt("Chest4", 1);
    std::vector<bool> saved(11, false);
    saved[7] = true;
    kit.Account().SaveStage(5, saved);
    // Saving takes time to come through. Opening the window before the account holds the new list
    // could show the old flags.
    ASSERT_TRUE(kit.Pump([&] { return kit.Account().ChestList() == saved; }));

    kit.Click(MENU + "/Buttons/ChestBtn");
    // The page reached last time, "박스 5", is not remembered.
    EXPECT_EQ(kit.TextOf(CHEST + "/Title"), "박스 1");
    for (int index = 0; index <= 10; ++index) {
        // Index 4 comes from the device and index 7 from the account, so both sources must have
        // been read again.
        const bool opened = index == 4 || index == 7;
        EXPECT_EQ(kit.TextOf(CHEST + "/Content"), opened ? ChestLine(kit, static_cast<size_t>(index)) : "-") << index;
        kit.Click(CHEST + "/NextButton");
    }
}

TEST(ChestWindow, ASavedListShorterThanElevenCountsTheRestClosed) {
    MenuKit kit;
    kit.LoadMenu();
    kit.Provision("short", "짧은세포", 2, "True, True");
    kit.SignIn("short");
    kit.Click(MENU + "/Buttons/ChestBtn");
    EXPECT_EQ(kit.TextOf(CHEST + "/Content"), ChestLine(kit, 0));
    kit.Click(CHEST + "/NextButton");
    kit.Click(CHEST + "/NextButton");
    // Two clicks lead to index 2, the first one for which the saved list has no entry.
    EXPECT_EQ(kit.TextOf(CHEST + "/Title"), "박스 3");
    EXPECT_EQ(kit.TextOf(CHEST + "/Content"), "-");
}

TEST(FullStory, WritesTheScriptOfItsMapsAsOneErrorEntryEachTimeItIsEnabled) {
    MenuKit kit;
    kit.LoadMenu();
    engine::SceneObject& holder = kit.Rt().CreateObject("FullStory");
    // Kept inactive while the component is added, so that MIN and MAX are in place before it is
    // first enabled.
    holder.SetActive(false);
    holder.AddComponentWith<FullStory>([](FullStory& f) {
        f.MIN = 2;
        f.MAX = 3;
    });
    // Whatever was logged during loading must not count towards the single entry expected.
    kit.ErrorLog.clear();
    holder.SetActive(true);
    ASSERT_EQ(kit.ErrorLog.size(), 1u);
    // Both ends of the range are included, and each map contributes a heading, a blank line, its
    // story and another blank line.
    EXPECT_EQ(kit.ErrorLog[0], "<Stage 2>\n\n" + Phrase(kit, "Story2") + "\n\n<Stage 3>\n\n" + Phrase(kit, "Story3") + "\n\n");
    holder.SetActive(false);
    // A range of 5 to 4 contains no maps, yet enabling still writes an entry, an empty one.
    holder.GetComponent<FullStory>()->MIN = 5;
    holder.GetComponent<FullStory>()->MAX = 4;
    holder.SetActive(true);
    ASSERT_EQ(kit.ErrorLog.size(), 2u);
    EXPECT_EQ(kit.ErrorLog[1], "");
}

}  // namespace
}  // namespace slingcell::test
