// Music by map number, the playlist step, effects by name and the volumes, through
// the audio facade of the real game scene on the null audio device (which models
// each clip's length on a clock the test moves).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "audio/AudioManager.h"
#include "audio/BgmAudio.h"
#include "audio/EffectAudio.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/NullAudioDevice.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "frontend/SettingManager.h"
#include "game/GameManager.h"
#include "tests/engine/audio/WavWriter.h"
#include "tests/game/GameTestKit.h"

namespace slingcell::test {
namespace {

// Checks which music and effects the game starts by calling the audio facade and reading back the
// names the kit logged, the state of the music component and the null device. Music is chosen from
// the global map number, and a playlist step that runs with the frames moves a season on to its
// next track. Time on the device has to be advanced by hand, and a frame must follow before the
// game reacts to a track's end. The effect lookup tests stand outside the fixture and load a kit
// of their own.
class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        kit.LoadGame();
        // A fatal failure in SetUp keeps the test body from running, so Facade() is not reached
        // with a null instance.
        ASSERT_NE(AudioManager::Instance(), nullptr);
    }
    AudioManager& Facade() { return *AudioManager::Instance(); }
    BgmAudio& Bgm() { return *Facade().BgmAudio.Get(); }
    // The cast to a reference throws if the device is of another type, so no test goes on without
    // the null device's clock and record.
    engine::NullAudioDevice& Device() {
        return dynamic_cast<engine::NullAudioDevice&>(engine::AudioSystem::Of(kit.Rt())->Device());
    }
    // The start call takes no map, so MapNum has to be set before it.
    void EnterMap(int map) {
        GameManager::MapNum = map;
        Facade().StartBgm_GameScene();
    }
    // The last track started, or "" if there was none. A stop does not take the name off the list,
    // so silence has to be checked with Playing().
    std::string LastMusic() { return kit.Music().empty() ? "" : kit.Music().back(); }
    bool Playing() { return Bgm().Source()->IsPlaying(); }
    // Lets the current track end on the device's clock, then runs a frame.
    void EndTrack() {
        // Goes 0.01 s past the clip's length, so a 2 s clip is advanced by 2.01 s and has surely
        // ended when the frame runs.
        Device().Advance(Bgm().Source()->Clip().DurationSeconds() + 0.01);
        kit.Frames(1);
    }
    GameKit kit;
};

// One row of the table. clipsNum is the season expected after entering the map, and -1 means that
// none was entered: map 51 plays an ending track and still has -1.
struct MapMusic {
    int map;
    const char* track;  // "" for silence
    int clipsNum;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MapMusic; without it a failing row would be printed as raw bytes.
void PrintTo(const MapMusic& m, std::ostream* os) { *os << "map " << m.map << ": \"" << m.track << "\", clips " << m.clipsNum; }

// Each row gets a freshly loaded game. That matters because a season already reached changes what
// a later map plays.
class MusicByMap : public Audio, public ::testing::WithParamInterface<MapMusic> {};

TEST_P(MusicByMap, EachPlaceHasItsMusic) {
    const MapMusic c = GetParam();
    EnterMap(c.map);
    EXPECT_EQ(LastMusic(), c.track);
    EXPECT_EQ(Playing(), std::string(c.track) != "");
    EXPECT_EQ(Bgm().CurrentBgmClipsNum(), c.clipsNum);
    // Values 1 to 3 are the seasons. The final music (4) and the ending (-1) fall outside and must
    // loop, while silent map 50 is checked for neither.
    if (c.clipsNum >= BgmAudio::BGM_SPRING && c.clipsNum <= BgmAudio::BGM_WINTER) {
        EXPECT_FALSE(Bgm().Source()->Loop()) << "season tracks alternate, they do not loop";
    } else if (std::string(c.track) != "") {
        EXPECT_TRUE(Bgm().Source()->Loop());
    }
}

// Takes the first and last map of each stretch (1-20, 21-36, 37-45, 46-49), so a border that
// shifts by one map fails a row. The map number makes the test name, which must be unique, so a
// map can be listed only once.
INSTANTIATE_TEST_SUITE_P(Seasons, MusicByMap,
                         ::testing::Values(MapMusic{1, "spring_1", 1}, MapMusic{20, "spring_1", 1},
                                           MapMusic{21, "autumn_1", 2}, MapMusic{36, "autumn_1", 2},
                                           MapMusic{37, "winter_1", 3}, MapMusic{45, "winter_1", 3},
                                           MapMusic{46, "final", 4}, MapMusic{49, "final", 4},
                                           MapMusic{50, "", -1}, MapMusic{51, "ending_normal", -1}),
                         [](const ::testing::TestParamInfo<MapMusic>& info) { return "Map" + std::to_string(info.param.map); });

TEST_F(Audio, SeasonsOnlyMoveForward) {
    EnterMap(21);
    EnterMap(20);
    EXPECT_EQ(kit.Music(), std::vector<std::string>{"autumn_1"}) << "back on map 20 the autumn music plays on";
    EXPECT_EQ(Bgm().CurrentBgmClipsNum(), BgmAudio::BGM_AUTUMN);
    EnterMap(46);
    EnterMap(50);
    EXPECT_FALSE(Playing());
    EnterMap(49);
    EXPECT_FALSE(Playing()) << "the final season is already reached: map 49 stays silent";
    // Frames are what bring a stopped season back, so a few must pass to show that the final music
    // stays silent.
    kit.Frames(5);
    EXPECT_FALSE(Playing());
}

TEST_F(Audio, ASeasonAlternatesItsTwoTracks) {
    EnterMap(3);
    ASSERT_EQ(LastMusic(), "spring_1");
    EndTrack();
    EXPECT_EQ(LastMusic(), "spring_2");
    EXPECT_EQ(Bgm().CurrentBgmIndex(), 1);
    EndTrack();
    EXPECT_EQ(LastMusic(), "spring_1");
    EXPECT_EQ(Bgm().CurrentBgmIndex(), 0);
    // A stop silences a season for one frame only.
    Facade().StopBgm();
    // The stop is handled like the end of a track: the index was 0, so the next frame starts track
    // 1, spring_2, and not the one that was stopped.
    kit.Frames(1);
    EXPECT_EQ(LastMusic(), "spring_2");
    EXPECT_TRUE(Playing());
}

TEST_F(Audio, AStopOfTheMenuOrFinalMusicLastsUntilAnotherStarts) {
    Facade().StartMenuBgm();
    Facade().StopBgm();
    // A stopped season would be playing again after one frame; ten show that the menu music does
    // not come back.
    kit.Frames(10);
    EXPECT_FALSE(Playing());
    EnterMap(47);
    Facade().StopBgm();
    kit.Frames(10);
    EXPECT_FALSE(Playing());
    Facade().StartGameBgm_TrueEnding();
    EXPECT_EQ(LastMusic(), "ending_true");
    // Map 47 had set the final season, and the ending leaves that value as it was.
    EXPECT_EQ(Bgm().CurrentBgmClipsNum(), BgmAudio::BGM_FINAL) << "an ending track changes no season";
}

TEST_F(Audio, TheMenuTrackIsNotRestartedAndTheMenuResetsTheSeasons) {
    Facade().StartMenuBgm();
    Facade().StartMenuBgm();
    EXPECT_EQ(kit.Music(), std::vector<std::string>{"menu"});
    EnterMap(25);
    Facade().StartMenuBgm();
    // Without the reset by the menu, map 1 would come after the autumn of map 25 and start
    // nothing, as going back from map 21 to 20 does.
    EnterMap(1);
    EXPECT_EQ(kit.Music(), (std::vector<std::string>{"menu", "autumn_1", "menu", "spring_1"}));
}

TEST_F(Audio, LoadingTheSceneAgainKeepsTheFirstFacade) {
    AudioManager* first = AudioManager::Instance();
    EnterMap(21);
    kit.LoadScene("GameScene");
    kit.Frames(3);
    EXPECT_EQ(AudioManager::Instance(), first);
    EXPECT_TRUE(first->Object().IsPersistent());
    EXPECT_EQ(Bgm().CurrentBgmClipsNum(), BgmAudio::BGM_AUTUMN) << "which music runs carries across loads";
    // The new scene's copy stays in the scene, idle.
    engine::SceneObject* copy = nullptr;
    // Looks among the roots for the object that the second load brought in; its disabled component
    // then tells it apart from the facade still at work.
    for (engine::SceneObject* root : kit.Rt().SceneRoots())
        if (root->Name() == "AudioManager") copy = root;
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->GetComponent<AudioManager>()->Enabled());
    EXPECT_EQ(copy->FindChild("BgmAudio")->GetComponent<BgmAudio>()->CurrentBgmClipsNum(), BgmAudio::BGM_NONE);
}

TEST_F(Audio, VolumesComeFromTheStoreAndFollowItsChanges) {
    EXPECT_FLOAT_EQ(Bgm().Source()->Volume(), 0.5f) << "nothing stored";
    EXPECT_FLOAT_EQ(Facade().EffectAudio->Source()->Volume(), 0.5f);
    SettingManager::SetBgmVolume(0.2f);
    SettingManager::SetEffectVolume(0.7f);
    // No frame runs between the setters and these checks, so a change has to reach the sources at
    // once.
    EXPECT_FLOAT_EQ(Bgm().Source()->Volume(), 0.2f);
    EXPECT_FLOAT_EQ(Facade().EffectAudio->Source()->Volume(), 0.7f);
    Facade().PlayEffectSound("jump_06");
    // The device's latest record shows that the volume also reaches playback, not just the
    // source's own field.
    EXPECT_FLOAT_EQ(Device().Record().back().Volume, 0.7f);
}

TEST(EffectLookup, TheFirstClipWhoseNameContainsTheRequestPlaysOverTheOthers) {
    GameKit kit;
    kit.LoadGame();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "slingcell-effect-lookup";
    std::filesystem::create_directories(dir / "fx");
    // "zz_item_b" contains "item" and is listed ahead of the exact "item", so the test can tell
    // list order from a best match.
    for (const char* name : {"zz_item_b", "item", "openchest", "Splash"})
        engine::test::WriteWav(dir / "fx" / (std::string(name) + ".wav"), 0.2);
    kit.Rt().GetResources().AddAssetDir(dir);

    engine::SceneObject& holder = kit.Rt().CreateObject("Effects");
    holder.AddComponent<engine::AudioSource>();
    auto& effects = holder.AddComponentWith<EffectAudio>([](EffectAudio& e) {
        e.EffectClips = {"fx/zz_item_b.wav", "fx/item.wav", "fx/openchest.wav", "fx/Splash.wav"};
    });
    // The scene may have played effects already; only the entries from this index on belong to the
    // requests below.
    const size_t before = kit.Effects().size();
    effects.PlayEffectSound("item");
    effects.PlayEffectSound("chest");
    effects.PlayEffectSound("splash");   // case-sensitive: no match
    effects.PlayEffectSound("nothing");  // no match: silent, nothing reported
    EXPECT_EQ(std::vector<std::string>(kit.Effects().begin() + static_cast<long>(before), kit.Effects().end()),
              (std::vector<std::string>{"zz_item_b", "openchest"}));
    EXPECT_TRUE(kit.ErrorLog.empty());
    auto& device = dynamic_cast<engine::NullAudioDevice&>(engine::AudioSystem::Of(kit.Rt())->Device());
    // The clock has not been moved since the two 0.2 s clips started, so both are still sounding.
    EXPECT_EQ(device.ActiveVoices(), 2) << "two effects of one frame sound together";
    std::filesystem::remove_all(dir);
}

TEST(EffectLookup, TheSceneHasAClipForEveryEffectName) {
    GameKit kit;
    kit.LoadGame();
    for (const char* name : {"button_click_01", "button_click_02", "jump_06", "splash", "booksori", "typing",
                             "virus_killed", "item", "openchest"}) {
        AudioManager::Instance()->PlayEffectSound(name);
        ASSERT_FALSE(kit.Effects().empty());
        // Stricter than the lookup itself: a clip that merely contains the name, placed earlier in
        // the scene's list, would fail here.
        EXPECT_EQ(kit.Effects().back(), name);
    }
    // The message is evaluated only when the check fails, so front() is called only on a log that
    // has entries.
    EXPECT_TRUE(kit.ErrorLog.empty()) << kit.ErrorLog.front();
}

}  // namespace
}  // namespace slingcell::test
