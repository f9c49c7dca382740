/*
 * Checks NullAudioDevice, which plays no sound but keeps a record of plays and works out from its
 * own clock what would still be sounding. Tests set up sources and clips, move the clock with
 * Advance or Update, then read the record, the voice count or IsPlaying. Since time moves only by
 * those calls, results are exact and need no waiting. The later tests load real files and check
 * names, lengths, error messages and the refusal of clips made by another device.
 */
#include "engine/audio/NullAudioDevice.h"

#include "LogCapture.h"
#include "TempDir.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace engine {
namespace {

using Record = NullAudioDevice::PlayRecord;

// The fields a test compares, as one printable tuple.
std::tuple<std::string, SourceId, bool, float, bool, double> Key(const Record& r) {
    // Packing the fields in a tuple gives comparison and readable failure output without adding
    // operators to the record type.
    return {r.ClipName, r.Source, r.OneShot, r.Volume, r.Loop, r.Time};
}

// The members are initialised in declaration order, and the clips and sources are made by calls on
// device, so device has to stay first.
class NullAudioDeviceTest : public ::testing::Test {
protected:
    NullAudioDevice device;
    AudioClip jump = device.MakeClip("jump_06", 0.25);
    AudioClip spring = device.MakeClip("bgm_spring_0", 2.0);
    SourceId music = device.CreateSource(true);
    SourceId effects = device.CreateSource(false);
};

TEST_F(NullAudioDeviceTest, RecordsEveryPlayInOrder) {
    device.SetVolume(effects, 0.5f);
    device.PlayOneShot(effects, jump);
    device.PlayOneShot(effects, jump);
    device.SetClip(music, spring);
    device.SetLoop(music, true);
    // Moves the clock so that later records carry time 0.5, while the two shots above stay at 0.0.
    device.Advance(0.5);
    device.Play(music);
    device.SetVolume(effects, 0.25f);
    device.PlayOneShot(effects, device.MakeClip("item", 0.1));
    device.PlayOneShot(effects, AudioClip());  // null: nothing to play, nothing recorded

    // Four records for five play calls, as the null clip leaves none. Each holds the volume at the
    // moment of its play: the first shots keep 0.5 although the source was later set to 0.25. Loop
    // is false for the one-shots.
    const std::vector<Record> expected = {
        {"jump_06", effects, true, 0.5f, false, 0.0},
        {"jump_06", effects, true, 0.5f, false, 0.0},
        {"bgm_spring_0", music, false, 1.0f, true, 0.5},
        {"item", effects, true, 0.25f, false, 0.5},
    };
    // Must stop the test on a mismatch, because the loop indexes both lists by the expected size.
    ASSERT_EQ(device.Record().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Key(device.Record()[i]), Key(expected[i])) << i;
}

TEST_F(NullAudioDeviceTest, AClipPlaysForItsDurationUntilStoppedOrRestarted) {
    device.SetClip(music, spring);
    device.Play(music);
    device.Advance(1.5);
    EXPECT_TRUE(device.IsPlaying(music));
    // The total is now 2.0, the clip's full length. The end is exclusive, so the clip is already
    // over.
    device.Advance(0.5);
    EXPECT_FALSE(device.IsPlaying(music)) << "over at exactly its duration";

    device.Play(music);
    device.Advance(1.5);
    device.Play(music);  // restarts from the start
    // Without the restart the clip would be 3.0 s in and finished; with it, it is 1.5 s into its 2
    // s.
    device.Advance(1.5);
    EXPECT_TRUE(device.IsPlaying(music));
    device.Stop(music);
    EXPECT_FALSE(device.IsPlaying(music));

    device.Update(0.25);  // the runtime's per-frame call moves the same clock
    // 1.5 + 0.5 + 1.5 + 1.5 + 0.25 = 5.25. These values are exact in binary, so plain equality
    // holds.
    EXPECT_EQ(device.Now(), 5.25);
}

TEST_F(NullAudioDeviceTest, LoopIsReadWhenPlayStarts) {
    device.SetClip(music, spring);
    device.SetLoop(music, true);
    device.Play(music);
    device.Advance(100);
    EXPECT_TRUE(device.IsPlaying(music)) << "a looping clip plays until stopped";

    // The play in progress keeps the loop setting it started with, so even 100 s more does not end
    // it.
    device.SetLoop(music, false);
    device.Advance(100);
    EXPECT_TRUE(device.IsPlaying(music)) << "turning the loop off takes effect at the next play";
    device.Play(music);
    device.Advance(2);
    EXPECT_FALSE(device.IsPlaying(music));
}

TEST_F(NullAudioDeviceTest, OneShotsOverlapAndDoNotCountAsTheSourcePlaying) {
    device.SetClip(effects, spring);
    device.Play(effects);
    device.PlayOneShot(effects, jump);
    device.PlayOneShot(effects, jump);
    // One voice for the source's clip and one for each of the two shots.
    EXPECT_EQ(device.ActiveVoices(), 3);

    // Exactly the length of jump, so both shots end together while the 2 s clip goes on.
    device.Advance(0.25);
    EXPECT_EQ(device.ActiveVoices(), 1) << "each one-shot ends after its own clip";
    EXPECT_TRUE(device.IsPlaying(effects));

    device.Stop(effects);
    device.PlayOneShot(effects, jump);
    EXPECT_FALSE(device.IsPlaying(effects)) << "a one-shot is not the source's clip";
    device.Stop(effects);
    EXPECT_EQ(device.ActiveVoices(), 0) << "stop silences one-shots too";
}

TEST_F(NullAudioDeviceTest, OnlyOneStreamedSourcePlaysAtATime) {
    const SourceId other = device.CreateSource(true);
    device.SetClip(music, spring);
    device.SetClip(other, spring);
    device.SetClip(effects, spring);
    device.Play(music);
    // Started between the two streamed plays, to show that the second stream displaces the first
    // but leaves an effect source alone.
    device.Play(effects);
    device.Play(other);
    EXPECT_FALSE(device.IsPlaying(music));
    EXPECT_TRUE(device.IsPlaying(other));
    EXPECT_TRUE(device.IsPlaying(effects)) << "effect sources are not streams";
}

TEST_F(NullAudioDeviceTest, ChangingTheClipStopsItButSettingTheSameOneDoesNot) {
    device.SetClip(music, spring);
    device.Play(music);
    // Setting the clip that is already set must not interrupt it, so callers may repeat the call
    // freely.
    device.SetClip(music, spring);
    EXPECT_TRUE(device.IsPlaying(music));
    device.SetClip(music, device.MakeClip("bgm_spring_1", 2.0));
    EXPECT_FALSE(device.IsPlaying(music));
    device.SetClip(music, AudioClip());
    device.Play(music);
    EXPECT_FALSE(device.IsPlaying(music)) << "no clip, nothing plays";
}

TEST_F(NullAudioDeviceTest, VolumesAreClampedWhereThePlayStarts) {
    // Volumes are held to 0 through 1. NaN needs its own case because ordering comparisons with it
    // are false, so a simple clamp would let it through; here it counts as silence.
    const std::pair<float, float> cases[] = {{1.5f, 1.0f}, {-0.5f, 0.0f}, {NAN, 0.0f}, {0.3f, 0.3f}};
    for (const auto& [given, played] : cases) {
        // Leaves one record per round, so index 0 is the play under test.
        device.ClearRecord();
        device.SetVolume(effects, given);
        device.PlayOneShot(effects, jump);
        ASSERT_EQ(device.Record().size(), 1u);
        EXPECT_EQ(device.Record()[0].Volume, played) << given;
    }
}

TEST_F(NullAudioDeviceTest, UnknownAndDestroyedSourcesAreIgnored) {
    device.SetClip(effects, spring);
    device.Play(effects);
    device.PlayOneShot(effects, jump);
    device.DestroySource(effects);
    EXPECT_EQ(device.ActiveVoices(), 0) << "a destroyed source falls silent";
    // Three kinds of bad id: one that was valid until destroyed, the reserved empty value, and a
    // number never handed out.
    for (SourceId gone : {effects, NO_SOURCE, SourceId{999}}) {
        device.Play(gone);
        device.PlayOneShot(gone, jump);
        EXPECT_FALSE(device.IsPlaying(gone));
        EXPECT_TRUE(device.GetClip(gone).IsNull());
    }
    // The plays tried on the bad ids must leave no trace in the record either.
    EXPECT_EQ(device.Record().size(), 2u) << "only the two plays before destruction";
}

TEST(NullAudioDeviceFilesTest, LoadsClipsOnceWithNamesAndLengths) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    test::WriteWav(dir / "button_click_01.wav", 0.5);
    // The header claims 1000000 data bytes, but the file holds 11025 samples of 2 bytes. At 22050
    // samples a second that is 0.5 s.
    test::WriteFile(dir / "truncated.wav", test::WavBytes(0.5, 22050, 1, 1000000));
    test::WriteFile(dir / "theme.flac", "fLaC: a format the null device does not read");

    NullAudioDevice device;
    const AudioClip click = device.LoadClip(dir / "button_click_01.wav");
    ASSERT_FALSE(click.IsNull());
    EXPECT_EQ(click.Name(), "button_click_01");
    EXPECT_DOUBLE_EQ(click.DurationSeconds(), 0.5);
    EXPECT_EQ(device.LoadClip(dir / "sub" / ".." / "button_click_01.wav"), click) << "cached by path";
    EXPECT_DOUBLE_EQ(device.LoadClip(dir / "truncated.wav").DurationSeconds(), 0.5)
        << "a truncated file lasts as long as the samples it holds";

    const AudioClip theme = device.LoadClip(dir / "theme.flac", ClipUse::Music);
    ASSERT_FALSE(theme.IsNull());
    // A negative length means unknown. The file still gives a usable clip, since an unread format
    // is not treated as an error.
    EXPECT_LT(theme.DurationSeconds(), 0);
    const SourceId music = device.CreateSource(true);
    device.SetClip(music, theme);
    device.Play(music);
    device.Advance(1e6);
    EXPECT_TRUE(device.IsPlaying(music)) << "a clip of unknown length plays until stopped";
}

TEST(NullAudioDeviceFilesTest, MissingOrDamagedFilesGiveANamedErrorAndANullClip) {
    test::TempDir dir;
    // A RIFF header followed directly by an empty data chunk, with no format chunk before it.
    const std::string noFormat = std::string("RIFF") + std::string(4, '\0') + "WAVEdata" + std::string(4, '\0');
    test::WriteFile(dir / "noformat.wav", noFormat);
    std::string zeroRate = test::WavBytes(0.1);
    // Clears the sample rate field and leaves the rest of the header intact.
    zeroRate.replace(24, 4, std::string(4, '\0'));
    test::WriteFile(dir / "zerorate.wav", zeroRate);

    const std::pair<const char*, const char*> cases[] = {
        {"missing.wav", "no such file"},
        {"noformat.wav", "WAV data comes before its format chunk"},
        {"zerorate.wav", "WAV format chunk has zero channels, rate or byte rate"},
    };
    for (const auto& [name, reason] : cases) {
        // A new capture for each case, so that a message from an earlier file cannot satisfy the
        // check.
        test::LogCapture log;
        NullAudioDevice device;
        const AudioClip clip = device.LoadClip(dir / name);
        EXPECT_TRUE(clip.IsNull()) << name;
        EXPECT_NE(log.Text().find("[error] audio: cannot load " + (dir / name).string() + ": " + reason),
                  std::string::npos)
            << log.Text();
        const SourceId source = device.CreateSource(false);
        device.PlayOneShot(source, clip);
        EXPECT_EQ(device.ActiveVoices(), 0);
    }
}

TEST(NullAudioDeviceFilesTest, ClipsOfAnotherDevicePlayNothing) {
    NullAudioDevice first;
    NullAudioDevice second;
    const SourceId source = second.CreateSource(false);
    // The clip is valid for the device that made it, yet the second device neither plays nor
    // records it.
    second.PlayOneShot(source, first.MakeClip("jump_06", 1));
    EXPECT_EQ(second.ActiveVoices(), 0);
    EXPECT_TRUE(second.Record().empty());
}

}  // namespace
}  // namespace engine
