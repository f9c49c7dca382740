/*
 * Exercises MixerAudioDevice against the real SDL_mixer library and compares the device's own
 * answers with the mixer's channel and music state. Effect sources and one-shots take mixer
 * channels, while a streamed source takes the mixer's single music stream, so the two are queried
 * by different calls. The fixture picks the dummy driver and writes the sound files before a test
 * opens its device. The last tests cover clips that outlive their device and the silent mode used
 * when no device can be opened.
 */
#include "engine/audio/MixerAudioDevice.h"

#include "LogCapture.h"
#include "TempDir.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <cstdlib>

namespace engine {
namespace {

// Runs the real mixer on SDL's dummy driver: everything but the sound card.
class MixerAudioDeviceTest : public ::testing::Test {
protected:
    // The driver must be chosen before a device opens SDL audio, so it is set here, before the
    // test body. Doing it for each test also undoes the bad driver name that one test leaves in
    // the environment. The 3 s clips are long enough to be still sounding when the checks run.
    MixerAudioDeviceTest() {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        test::WriteWav(dir / "jump_06.wav", 3.0);
        test::WriteWav(dir / "bgm_spring_0.wav", 3.0, 44100, 2);
    }

    // The channel of a one-shot: the playing channel that is not the source's clip.
    int OtherPlayingChannel(int except) const {
        // Passing -1 asks for the number of channels without changing it.
        for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel) {
            if (channel != except && Mix_Playing(channel)) return channel;
        }
        // No other channel is playing; callers check for a negative result before using it as a
        // channel.
        return -1;
    }

    test::TempDir dir;
    test::LogCapture log;
};

TEST_F(MixerAudioDeviceTest, LoadsEachFileOnceWithItsNameAndLength) {
    MixerAudioDevice device;
    ASSERT_FALSE(device.IsSilent()) << log.Text();
    std::filesystem::create_directory(dir / "sub");

    const AudioClip jump = device.LoadClip(dir / "jump_06.wav");
    ASSERT_FALSE(jump.IsNull()) << log.Text();
    EXPECT_EQ(jump.Name(), "jump_06");
    EXPECT_NEAR(jump.DurationSeconds(), 3.0, 0.01);
    // The same file by a roundabout path must give the same clip, so the cache cannot key on the
    // path as spelled. The sub folder was created so that this path really exists.
    EXPECT_EQ(device.LoadClip(dir / "sub" / ".." / "jump_06.wav"), jump);
    EXPECT_EQ(device.LoadClip(dir / "jump_06.wav", ClipUse::Music), jump) << "one clip serves both uses";
}

TEST_F(MixerAudioDeviceTest, MissingOrBrokenFilesGiveANamedErrorAndANullClip) {
    test::WriteFile(dir / "broken.wav", "RIFF this is not really a wave file at all");
    MixerAudioDevice device;
    ASSERT_FALSE(device.IsSilent());
    const SourceId source = device.CreateSource(false);
    for (const char* name : {"missing.wav", "broken.wav"}) {
        // The null clip is then pushed through each way of starting a sound, and none of them may
        // start a voice.
        for (ClipUse use : {ClipUse::Effect, ClipUse::Music}) {
            const AudioClip clip = device.LoadClip(dir / name, use);
            EXPECT_TRUE(clip.IsNull()) << name;
            device.PlayOneShot(source, clip);
            device.SetClip(source, clip);
            device.Play(source);
        }
        EXPECT_NE(log.Text().find("[error] audio: cannot load " + (dir / name).string()), std::string::npos)
            << log.Text();
    }
    EXPECT_EQ(device.ActiveVoices(), 0);
    // For channel -1 the mixer returns how many channels are playing, so this confirms the
    // device's own count.
    EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(MixerAudioDeviceTest, SourcesPlayAndStop) {
    MixerAudioDevice device;
    ASSERT_FALSE(device.IsSilent());
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "effect");
        const SourceId source = device.CreateSource(streamed);
        // The clip is loaded for the use that matches the source: music for the stream, effect for
        // a channel.
        device.SetClip(source, device.LoadClip(dir / "bgm_spring_0.wav", streamed ? ClipUse::Music : ClipUse::Effect));
        device.Play(source);
        EXPECT_TRUE(device.IsPlaying(source));
        // Both calls give 1 here, one as a yes for the music stream, the other as a count of busy
        // channels.
        EXPECT_EQ(streamed ? Mix_PlayingMusic() : Mix_Playing(-1), 1);
        device.Play(source);
        EXPECT_EQ(device.ActiveVoices(), 1) << "playing again restarts, it does not add";
        device.Stop(source);
        EXPECT_FALSE(device.IsPlaying(source));
        EXPECT_EQ(device.ActiveVoices(), 0);
        // Frees the source before the next round, which expects exactly one active voice again.
        device.DestroySource(source);
    }
}

TEST_F(MixerAudioDeviceTest, OneShotsOverlapOnFreeChannels) {
    MixerAudioDevice device;
    ASSERT_FALSE(device.IsSilent());
    const SourceId effects = device.CreateSource(false);
    const AudioClip jump = device.LoadClip(dir / "jump_06.wav");
    device.PlayOneShot(effects, jump);
    device.PlayOneShot(effects, jump);
    EXPECT_EQ(Mix_Playing(-1), 2);
    EXPECT_FALSE(device.IsPlaying(effects)) << "one-shots are not the source's clip";

    const SourceId music = device.CreateSource(true);
    device.SetClip(music, device.LoadClip(dir / "bgm_spring_0.wav", ClipUse::Music));
    device.Play(music);
    device.PlayOneShot(music, jump);
    EXPECT_EQ(Mix_Playing(-1), 3) << "a one-shot over music mixes on a channel";
    // Three one-shots on channels plus the music stream, which the channel count above leaves out.
    EXPECT_EQ(device.ActiveVoices(), 4);

    device.Stop(effects);
    // The two effect shots end; the one left was started through the music source, although it
    // plays the same clip.
    EXPECT_EQ(Mix_Playing(-1), 1) << "stop silences that source's one-shots only";
    EXPECT_TRUE(device.IsPlaying(music));
}

TEST_F(MixerAudioDeviceTest, VolumesApplyAtOnceToTheClipAndAtTheStartToOneShots) {
    MixerAudioDevice device;
    ASSERT_FALSE(device.IsSilent());
    const AudioClip jump = device.LoadClip(dir / "jump_06.wav");

    const SourceId effects = device.CreateSource(false);
    device.SetClip(effects, jump);
    device.SetVolume(effects, 0.25f);
    device.Play(effects);
    const int clipChannel = device.ChannelOf(effects);
    ASSERT_GE(clipChannel, 0);
    // The mixer's scale ends at 128, so 0.25 gives 32 and 0.5 gives 64. Passing -1 as the volume
    // reads it without setting it.
    EXPECT_EQ(Mix_Volume(clipChannel, -1), 32);
    device.SetVolume(effects, 0.5f);
    EXPECT_EQ(Mix_Volume(clipChannel, -1), 64);

    device.PlayOneShot(effects, jump);
    // Looked up by exclusion, because ChannelOf reports the channel of the source's clip and not
    // of its one-shots.
    const int shotChannel = OtherPlayingChannel(clipChannel);
    ASSERT_GE(shotChannel, 0);
    EXPECT_EQ(Mix_Volume(shotChannel, -1), 64);
    device.SetVolume(effects, 1.0f);
    // The running clip follows the change to 128, while the shot below stays at the 64 it began
    // with.
    EXPECT_EQ(Mix_Volume(clipChannel, -1), 128);
    EXPECT_EQ(Mix_Volume(shotChannel, -1), 64) << "a one-shot keeps the volume it started with";

    const SourceId music = device.CreateSource(true);
    device.SetClip(music, device.LoadClip(dir / "bgm_spring_0.wav", ClipUse::Music));
    device.SetVolume(music, 0.25f);
    device.Play(music);
    EXPECT_EQ(Mix_VolumeMusic(-1), 32);
    device.SetVolume(music, 0.75f);
    EXPECT_EQ(Mix_VolumeMusic(-1), 96);
}

TEST_F(MixerAudioDeviceTest, OneStreamedSourcePlaysAtATime) {
    MixerAudioDevice device;
    ASSERT_FALSE(device.IsSilent());
    const AudioClip track = device.LoadClip(dir / "bgm_spring_0.wav", ClipUse::Music);
    const SourceId first = device.CreateSource(true);
    const SourceId second = device.CreateSource(true);
    device.SetClip(first, track);
    device.SetClip(second, track);
    device.Play(first);
    device.Play(second);
    // Starting the second source takes the stream away from the first without a Stop call.
    EXPECT_FALSE(device.IsPlaying(first));
    EXPECT_TRUE(device.IsPlaying(second));
    // The first source no longer holds the stream, so this must not halt the music now playing for
    // the second.
    device.Stop(first);
    EXPECT_TRUE(device.IsPlaying(second)) << "stopping a source that lost the stream leaves the new play alone";
}

TEST_F(MixerAudioDeviceTest, ClipsOutlivingTheirDevicePlayNothing) {
    // Declared outside the block so that it survives the device that loaded it.
    AudioClip stale;
    {
        MixerAudioDevice device;
        ASSERT_FALSE(device.IsSilent());
        stale = device.LoadClip(dir / "jump_06.wav");
    }
    MixerAudioDevice device;
    ASSERT_FALSE(device.IsSilent());
    // The name is still readable after the device is gone; only playing the clip has no effect.
    EXPECT_EQ(stale.Name(), "jump_06");
    device.PlayOneShot(device.CreateSource(false), stale);
    EXPECT_EQ(Mix_Playing(-1), 0);
}

// A missing sound card must not stop the game: the device says so once and then
// behaves like the null device.
TEST_F(MixerAudioDeviceTest, AFailingDeviceFallsBackToSilence) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // The constructor chose the dummy driver, so the override has to come between it and opening
    // the device.
    MixerAudioDevice device;
    EXPECT_TRUE(device.IsSilent());
    // Copied before the loads below, since the missing file there may add lines of its own.
    const std::string text = log.Text();
    EXPECT_NE(text.find("[error] audio: no audio device"), std::string::npos) << text;
    // The first line break must be the last character, which allows exactly one line.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;

    const SourceId music = device.CreateSource(true);
    device.SetClip(music, device.LoadClip(dir / "bgm_spring_0.wav", ClipUse::Music));
    device.Play(music);
    EXPECT_TRUE(device.IsPlaying(music));
    // The clip lasts 3 s, so moving the clock by 3.0 brings it exactly to its end.
    device.Update(3.0);
    EXPECT_FALSE(device.IsPlaying(music)) << "plays are modelled on the device's clock";
    EXPECT_TRUE(device.LoadClip(dir / "missing.wav").IsNull());
}

TEST_F(MixerAudioDeviceTest, ASecondDeviceWhileOneIsOpenIsSilent) {
    MixerAudioDevice first;
    ASSERT_FALSE(first.IsSilent());
    {
        // Limited to this block so that its destructor runs before the first device is used again.
        // Closing the silent device must not shut the mixer that the first one holds.
        MixerAudioDevice second;
        EXPECT_TRUE(second.IsSilent());
    }
    const SourceId effects = first.CreateSource(false);
    first.PlayOneShot(effects, first.LoadClip(dir / "jump_06.wav"));
    EXPECT_EQ(Mix_Playing(-1), 1) << "the first device keeps working";
}

}  // namespace
}  // namespace engine
