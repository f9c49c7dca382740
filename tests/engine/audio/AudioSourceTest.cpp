// The audio source component on the null device, through the headless runtime:
// effect and music records, overlapping one-shots, loop and stop, missing clips.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "WavWriter.h"
#include "engine/audio/AudioComponents.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/NullAudioDevice.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

using namespace engine;

namespace {

// Gives each test a runtime whose sound goes to a NullAudioDevice, so plays can be read back from
// the device and time moves only with the frames a test runs. Error lines from the log are
// collected in errors.
class AudioSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterAudioComponents();
        // Generated audio lives outside the content folder, as in the game.
        std::filesystem::create_directories(dir / "audio");
        test::WriteFile(dir / "audio/jump_06.wav", test::WavBytes(0.5));
        test::WriteFile(dir / "audio/typing.wav", test::WavBytes(0.5));
        test::WriteFile(dir / "audio/menu_theme.wav", test::WavBytes(2.0));
        RuntimeOptions options;
        options.ContentDir = ENGINE_FIXTURES_DIR "/content";
        rt = std::make_unique<Runtime>(options);
        // Lets the "audio/..." names used by the tests resolve in the temporary folder as well as
        // in the fixture content.
        rt->GetResources().AddAssetDir(dir.Path());
        auto owned = std::make_unique<NullAudioDevice>();
        // The raw pointer has to be taken before the move empties owned. It does not own the
        // device, so it is good only while the audio system keeps the device alive.
        device = owned.get();
        InstallAudio(*rt, std::move(owned));
        // The sink captures this and outlives the call, which is why TearDown has to replace it.
        SetLogSink([this](LogLevel level, std::string_view line) {
            if (level == LogLevel::Error) errors.emplace_back(line);
        });
    }
    // Runs before the members are destroyed. errors goes before rt, so an error logged while the
    // runtime shuts down would otherwise be appended to a dead vector.
    void TearDown() override { SetLogSink({}); }

    AudioSource& MakeSource(const char* name, bool streamed) {
        // Streamed is set in the callback so that the component already knows its kind when it is
        // created. It decides whether plays are listed under Music or Effects.
        return rt->CreateObject(name).AddComponentWith<AudioSource>([&](AudioSource& s) { s.Streamed = streamed; });
    }

    // Declared first and so destroyed last: the folder is still there while the runtime shuts
    // down.
    test::TempDir dir;
    std::unique_ptr<Runtime> rt;
    NullAudioDevice* device = nullptr;
    std::vector<std::string> errors;
};

TEST_F(AudioSourceTest, EffectsAndMusicAreRecordedByClipName) {
    AudioSource& effects = MakeSource("EffectAudio", false);
    AudioSource& music = MakeSource("BgmAudio", true);
    music.SetClip("audio/menu_theme.wav");
    music.SetLoop(true);
    music.Play();
    effects.PlayOneShot("audio/jump_06.wav");
    effects.SetClip("audio/typing.wav");
    effects.Play();
    EXPECT_EQ(engine::AudioSystem::Of(*rt)->Music(), (std::vector<std::string>{"menu_theme"}));
    // Names come without folder or extension and in the order played, so the one-shot precedes the
    // clip started after it.
    EXPECT_EQ(engine::AudioSystem::Of(*rt)->Effects(), (std::vector<std::string>{"jump_06", "typing"}));

    // The looping track outlives its length; the effect does not.
    rt->RunFrames(180);
    EXPECT_TRUE(music.IsPlaying());
    EXPECT_FALSE(effects.IsPlaying());
    music.Stop();
    EXPECT_FALSE(music.IsPlaying());
}

TEST_F(AudioSourceTest, OneShotsOverlapAtTheSourceVolume) {
    AudioSource& effects = MakeSource("EffectAudio", false);
    effects.SetVolume(0.3f);
    effects.PlayOneShot("audio/typing.wav");
    rt->RunFrames(6);   // 0.1 s: the first still sounds
    effects.PlayOneShot("audio/typing.wav");
    EXPECT_EQ(device->ActiveVoices(), 2);
    ASSERT_EQ(device->Record().size(), 2u);
    for (const auto& play : device->Record()) {
        EXPECT_TRUE(play.OneShot);
        EXPECT_FLOAT_EQ(play.Volume, 0.3f);
    }
    // One more second, well past the end of both 0.5 s shots.
    rt->RunFrames(60);
    EXPECT_EQ(device->ActiveVoices(), 0);
}

TEST_F(AudioSourceTest, ClipAndSettingsFromDataPlayOnStart) {
    rt->CreateObject("Bgm").AddComponentWith<AudioSource>([](AudioSource& s) {
        s.Streamed = true;
        s.PlayOnStart = true;
        s.SetClip("audio/menu_theme.wav");   // before creation: loaded when created
        s.SetVolume(1.5f);
    });
    // A single frame is enough for PlayOnStart to take effect; the test never calls Play itself.
    rt->RunFrame();
    EXPECT_EQ(engine::AudioSystem::Of(*rt)->Music(), (std::vector<std::string>{"menu_theme"}));
    ASSERT_EQ(device->Record().size(), 1u);
    // The 1.5 set above reaches the device clamped to full volume.
    EXPECT_EQ(device->Record()[0].Volume, 1.0f);
}

TEST_F(AudioSourceTest, MissingClipLogsOnceAndPlaysNothing) {
    AudioSource& effects = MakeSource("EffectAudio", false);
    effects.PlayOneShot("audio/nothing_here.wav");
    effects.PlayOneShot("audio/nothing_here.wav");
    effects.SetClip("audio/nothing_here.wav");
    effects.Play();
    EXPECT_TRUE(engine::AudioSystem::Of(*rt)->Effects().empty());
    EXPECT_TRUE(device->Record().empty());
    // Three requests for the same missing clip, two one-shots and a SetClip, leave one error
    // between them.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("audio/nothing_here.wav"), std::string::npos);
}

}  // namespace
