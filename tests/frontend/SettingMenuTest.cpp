// The settings store and the settings panel: a panel of two sliders, a toggle and a
// description line built on the game scene's canvas, with the real audio facade.
#include <gtest/gtest.h>

#include "audio/AudioManager.h"
#include "audio/BgmAudio.h"
#include "audio/EffectAudio.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "frontend/SettingManager.h"
#include "frontend/SettingMenu.h"
#include "tests/game/GameTestKit.h"

namespace slingcell::test {
namespace {

// Differs from both sentences the panel writes, so a test can tell a description that was never
// touched from one that was set.
constexpr const char* LAID_OUT = "(설명)";

// The widget pointers stay null until a test calls Build(), so a test of the store alone can leave
// the panel out. Build() does not open the panel: a test can first plant stored values or note the
// sound count, then call SetActive(true) to make the settings load.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { kit.LoadGame(); }

    // Reads and writes the stored keys directly, so a test can plant a value that SettingManager's
    // setters would not write, such as 7 for the story flag, or change one while the panel is
    // closed.
    engine::Preferences& Store() { return engine::PlatformServices::Of(kit.Rt()).Prefs(); }

    // The panel, built inactive; Open() activates it (creation, then enabling).
    void Build() {
        engine::Runtime& rt = kit.Rt();
        panel = &rt.CreateObject("SettingMenu", rt.FindPath("Canvas"));
        // Inactive before SettingMenu is added below, so its loading waits for the test's own
        // SetActive(true), when the widgets are wired and the sound count is noted.
        panel->SetActive(false);
        bgm = &rt.CreateObject("BgmSlider", panel).AddComponent<engine::Slider>();
        effect = &rt.CreateObject("EffectSlider", panel).AddComponent<engine::Slider>();
        toggle = &rt.CreateObject("ShowStoryToggle", panel).AddComponent<engine::Toggle>();
        description = &rt.CreateObject("ShowStoryDescription", panel).AddComponent<engine::Text>();
        description->SetText(LAID_OUT);
        panel->AddComponentWith<SettingMenu>([&](SettingMenu& m) {
            m.BgmSlider = engine::Handle<engine::Slider>(bgm);
            m.EffectSlider = engine::Handle<engine::Slider>(effect);
            m.ShowStoryToggle = engine::Handle<engine::Toggle>(toggle);
            m.ShowStoryDescription = engine::Handle<engine::Text>(description);
        });
    }
    // The effect sounds logged from index mark on, in order. Take mark from kit.Effects().size()
    // just before the step under test; it must not exceed the log's present size, and when nothing
    // was added the result is empty.
    std::vector<std::string> EffectsSince(size_t mark) {
        const auto& all = kit.Effects();
        return {all.begin() + static_cast<long>(mark), all.end()};
    }

    GameKit kit;
    engine::SceneObject* panel = nullptr;
    engine::Slider* bgm = nullptr;
    engine::Slider* effect = nullptr;
    engine::Toggle* toggle = nullptr;
    engine::Text* description = nullptr;
};

TEST_F(Settings, TheStoreReadsDefaultsAndAnyStoryValueButOneIsFalse) {
    EXPECT_FLOAT_EQ(SettingManager::BgmVolume(), 0.5f);
    EXPECT_FLOAT_EQ(SettingManager::EffectVolume(), 0.5f);
    EXPECT_TRUE(SettingManager::IsShownStoryAlways());
    // Only 1 reads as true: 2 and -1 are nonzero and still count as false.
    for (int stored : {0, 2, -1}) {
        Store().SetInt("IsShownStoryAlways", stored);
        EXPECT_FALSE(SettingManager::IsShownStoryAlways()) << stored;
    }
    SettingManager::SetIsShownStoryAlways(true);
    // The fallback -5 is never a stored value here, so a missing key cannot pass for a written 1
    // or 0.
    EXPECT_EQ(Store().GetInt("IsShownStoryAlways", -5), 1);
    SettingManager::SetIsShownStoryAlways(false);
    EXPECT_EQ(Store().GetInt("IsShownStoryAlways", -5), 0);
}

TEST_F(Settings, WithAnEmptyStoreThePanelOpensAtHalfVolumeWithTheStoryShown) {
    Build();
    // Noted before the first opening, so the sounds of loading itself are counted.
    const size_t mark = kit.Effects().size();
    panel->SetActive(true);
    EXPECT_FLOAT_EQ(bgm->Value(), 0.5f);
    EXPECT_FLOAT_EQ(effect->Value(), 0.5f);
    EXPECT_TRUE(toggle->IsOn());
    EXPECT_EQ(description->GetText(), "해당 맵의 스토리를 항상 표시합니다.");
    // Loading moved the effect slider (from 0) and the toggle (from off): their sounds.
    EXPECT_EQ(EffectsSince(mark), (std::vector<std::string>{"jump_06", "button_click_01"}));
}

TEST_F(Settings, DraggingTheEffectSliderSamplesEveryChangeAndTheMusicSliderIsSilent) {
    Build();
    panel->SetActive(true);
    size_t mark = kit.Effects().size();
    // Each value differs from the one before, starting from the loaded 0.5, so three steps give
    // three samples, however small the step.
    for (float v : {0.3f, 0.31f, 0.32f}) effect->SetValue(v);
    EXPECT_EQ(EffectsSince(mark), std::vector<std::string>(3, "jump_06"));
    EXPECT_FLOAT_EQ(Store().GetFloat("EffectVolume", -1), 0.32f);
    EXPECT_FLOAT_EQ(AudioManager::Instance()->EffectAudio->Source()->Volume(), 0.32f) << "heard at once";

    mark = kit.Effects().size();
    bgm->SetValue(0.1f);
    bgm->SetValue(0.9f);
    EXPECT_TRUE(EffectsSince(mark).empty());
    EXPECT_FLOAT_EQ(Store().GetFloat("BgmVolume", -1), 0.9f);
    EXPECT_FLOAT_EQ(AudioManager::Instance()->BgmAudio->Source()->Volume(), 0.9f);
}

TEST_F(Settings, ReopeningLoadsTheStoreAndSoundsOnlyForWhatMoved) {
    Build();
    panel->SetActive(true);
    panel->SetActive(false);
    // Written while the panel is closed: the slider still holds 0.5 and moves to 0.8 only on
    // reopening. The toggle already agrees with the store and adds no sound.
    Store().SetFloat("EffectVolume", 0.8f);
    size_t mark = kit.Effects().size();
    panel->SetActive(true);
    EXPECT_FLOAT_EQ(effect->Value(), 0.8f);
    EXPECT_EQ(EffectsSince(mark), std::vector<std::string>{"jump_06"}) << "one sample for the moved slider";

    panel->SetActive(false);
    // 7 reads as false, so on reopening the toggle goes from on to off, and that change stores 0
    // over the 7.
    Store().SetInt("IsShownStoryAlways", 7);
    mark = kit.Effects().size();
    panel->SetActive(true);
    EXPECT_FALSE(toggle->IsOn());
    EXPECT_EQ(description->GetText(), "한 번 본 스토리는 다시 표시하지 않습니다.");
    EXPECT_EQ(Store().GetInt("IsShownStoryAlways", -1), 0) << "written back as the panel shows it";
    EXPECT_EQ(EffectsSince(mark), std::vector<std::string>{"button_click_02"});

    panel->SetActive(false);
    mark = kit.Effects().size();
    panel->SetActive(true);
    EXPECT_TRUE(EffectsSince(mark).empty()) << "nothing moved, nothing sounds";
}

TEST_F(Settings, TheDescriptionKeepsItsLaidOutTextUntilTheToggleChanges) {
    // Must be stored before the panel opens. With the default of true, loading would switch the
    // toggle on and replace the laid-out text.
    Store().SetInt("IsShownStoryAlways", 0);  // the toggle starts off and stays off
    Build();
    panel->SetActive(true);
    EXPECT_EQ(description->GetText(), LAID_OUT);
    toggle->SetIsOn(true);
    EXPECT_EQ(description->GetText(), "해당 맵의 스토리를 항상 표시합니다.");
    EXPECT_TRUE(SettingManager::IsShownStoryAlways());
}

TEST_F(Settings, ChangesWhileThePanelIsHiddenAreStoredWithoutSound) {
    Build();
    panel->SetActive(true);
    panel->SetActive(false);
    const size_t mark = kit.Effects().size();
    // The first opening left the toggle on and the slider at 0.5, so both calls are real changes
    // that would sound if the panel were open.
    toggle->SetIsOn(false);
    effect->SetValue(0.05f);
    EXPECT_TRUE(EffectsSince(mark).empty());
    EXPECT_FALSE(SettingManager::IsShownStoryAlways());
    EXPECT_FLOAT_EQ(SettingManager::EffectVolume(), 0.05f);
}

}  // namespace
}  // namespace slingcell::test
