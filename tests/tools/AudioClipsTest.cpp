// The generated audio folder, checked as the game will use it: every clip named in
// clips.json exists and loads through SDL2_mixer, effects are short, audible, unclipped
// and about equally loud, and the music tracks are Ogg Vorbis files of the right length
// that keep their level on a single speaker.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <map>
#include <nlohmann/json.hpp>


namespace fs = std::filesystem;

namespace {

const fs::path AUDIO = SLINGCELL_AUDIO_DIR;

nlohmann::json Clips() {
  std::ifstream in(AUDIO / "clips.json");
  EXPECT_TRUE(in) << "no clips.json in " << AUDIO << " (is content_audio built?)";
  return nlohmann::json::parse(in);
}

class GeneratedAudio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    Mix_Init(MIX_INIT_OGG);
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
  }
  static void TearDownTestSuite() {
    Mix_CloseAudio();
    Mix_Quit();
    SDL_Quit();
  }
};

struct Measure {
  double seconds = 0;
  double peak = 0;          // 0..1
  double loudestDb = -200;  // RMS of the loudest 50 ms window, dBFS
};

Measure Analyse(const Mix_Chunk* c, int rate, int channels) {
  const auto* s = reinterpret_cast<const int16_t*>(c->abuf);
  size_t n = c->alen / 2;
  Measure m;
  m.seconds = double(n) / channels / rate;
  size_t window = size_t(rate / 20) * size_t(channels);
  double sum = 0, best = 0;
  for (size_t i = 0; i < n; ++i) {
    double x = s[i] / 32768.0;
    m.peak = std::max(m.peak, std::fabs(x));
    sum += x * x;
    if ((i + 1) % window == 0 || i + 1 == n) {
      best = std::max(best, sum / double(window));
      sum = 0;
    }
  }
  m.loudestDb = 10 * std::log10(std::max(best, 1e-20));
  return m;
}

}  // namespace

TEST_F(GeneratedAudio, EveryEffectLoadsAndSoundsRight) {
  nlohmann::json clips = Clips();
  ASSERT_EQ(clips.value("version", 0), 1);
  // The names the game plays (an effect request matches the first clip whose name
  // contains it).
  for (const char* name : {"button_click_01", "button_click_02", "jump_06", "splash", "booksori", "typing",
                           "virus_killed", "item", "openchest"})
    EXPECT_TRUE(clips["effects"].contains(name)) << name << " missing from clips.json";

  int rate = 0, channels = 0;
  Uint16 format = 0;
  ASSERT_EQ(Mix_QuerySpec(&rate, &format, &channels), 1);
  ASSERT_EQ(format, AUDIO_S16SYS);

  std::map<std::string, Measure> measured;
  for (auto& [name, rel] : clips["effects"].items()) {
    fs::path file = AUDIO / rel.get<std::string>();
    ASSERT_TRUE(fs::exists(file)) << file;
    Mix_Chunk* chunk = Mix_LoadWAV(file.c_str());
    ASSERT_NE(chunk, nullptr) << file << ": " << Mix_GetError();
    Measure m = Analyse(chunk, rate, channels);
    Mix_FreeChunk(chunk);
    measured[name] = m;
    // Short clips; the two that open a window may linger a little.
    double limit = (name == "openchest" || name == "booksori") ? 1.2 : 0.6;
    EXPECT_GT(m.seconds, 0.02) << name;
    EXPECT_LE(m.seconds, limit) << name;
    EXPECT_GT(m.peak, 0.05) << name << " is nearly silent";
    EXPECT_LT(m.peak, 0.995) << name << " clips";
  }
  // None much louder than another. The typing tick repeats ten times a second and is
  // meant to be softer, but still heard.
  std::vector<double> levels;
  for (auto& [name, m] : measured)
    if (name != "typing") levels.push_back(m.loudestDb);
  ASSERT_FALSE(levels.empty());
  auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
  EXPECT_LT(*hi - *lo, 4.0) << "effects differ by " << (*hi - *lo) << " dB in loudness";
  if (measured.count("typing")) {
    EXPECT_LT(measured["typing"].loudestDb, *lo);
    EXPECT_GT(measured["typing"].loudestDb, *lo - 12.0);
  }
}

// How a stereo clip survives a single speaker: the Pearson correlation of its channels
// and the level of their sum against the level of the channels themselves (0 dB when
// both carry the same signal, -3 dB when they are unrelated, far below when one is the
// other inverted).
struct Stereo {
  double correlation = 0;
  double monoLossDb = 0;
};

Stereo MeasureStereo(const Mix_Chunk* c) {
  const auto* s = reinterpret_cast<const int16_t*>(c->abuf);
  const size_t n = c->alen / 2;
  double ll = 0, rr = 0, lr = 0;
  for (size_t i = 0; i + 1 < n; i += 2) {
    const double l = s[i], r = s[i + 1];
    ll += l * l;
    rr += r * r;
    lr += l * r;
  }
  Stereo out;
  out.correlation = lr / std::sqrt(std::max(ll * rr, 1e-20));
  const double mono = (ll + rr + 2 * lr) / 4, channels = (ll + rr) / 2;
  out.monoLossDb = 10 * std::log10(std::max(mono, 1e-20) / std::max(channels, 1e-20));
  return out;
}

TEST_F(GeneratedAudio, EveryMusicTrackLoadsAndLastsFortyToNinetySeconds) {
  nlohmann::json clips = Clips();
  for (const char* name : {"menu", "spring_1", "spring_2", "autumn_1", "autumn_2", "winter_1", "winter_2", "final",
                           "ending_normal", "ending_true"})
    EXPECT_TRUE(clips["music"].contains(name)) << name << " missing from clips.json";
  int rate = 0, channels = 0;
  Uint16 format = 0;
  ASSERT_EQ(Mix_QuerySpec(&rate, &format, &channels), 1);
  ASSERT_EQ(channels, 2);
  for (auto& [name, rel] : clips["music"].items()) {
    fs::path file = AUDIO / rel.get<std::string>();
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(file.extension(), ".ogg") << name << ": the game streams Ogg Vorbis and loads no MIDI";
    Mix_Music* music = Mix_LoadMUS(file.c_str());
    ASSERT_NE(music, nullptr) << file << ": " << Mix_GetError();
    Mix_FreeMusic(music);
    Mix_Chunk* whole = Mix_LoadWAV(file.c_str());
    ASSERT_NE(whole, nullptr) << file << ": " << Mix_GetError();
    const double seconds = double(whole->alen) / 4 / rate;
    Mix_FreeChunk(whole);
    EXPECT_GE(seconds, 40.0) << name;
    EXPECT_LE(seconds, 90.0) << name;
  }
}

// A phone has one speaker: the sum of the channels must keep every track, and every
// instrument in it, at its level. A part whose channels cancel (a patch recorded with one
// channel inverted) would vanish from the mono sum while it sounds fine in stereo.
TEST_F(GeneratedAudio, EveryTrackAndEveryPartKeepsItsLevelSummedToMono) {
  nlohmann::json clips = Clips();
  for (auto& [name, rel] : clips["music"].items()) {
    fs::path file = AUDIO / rel.get<std::string>();
    Mix_Chunk* whole = Mix_LoadWAV(file.c_str());
    ASSERT_NE(whole, nullptr) << file << ": " << Mix_GetError();
    Stereo st = MeasureStereo(whole);
    const double seconds = double(whole->alen) / 4 / 44100;
    Mix_FreeChunk(whole);
    EXPECT_GT(st.correlation, 0.3) << name;
    EXPECT_GT(st.monoLossDb, -2.0) << name << " loses " << -st.monoLossDb << " dB summed to mono";

    fs::path reportFile = file.parent_path() / (name + ".parts.json");
    std::ifstream in(reportFile);
    ASSERT_TRUE(in) << "no per-part report " << reportFile;
    nlohmann::json report = nlohmann::json::parse(in);
    ASSERT_FALSE(report["parts"].empty()) << name;
    for (auto& [part, m] : report["parts"].items())
      EXPECT_GT(m["correlation"].get<double>(), 0.0) << name << ": part " << part << " cancels in mono";
    // One pass of the score, so the track loops on the beat.
    EXPECT_NEAR(seconds, report["seconds"].get<double>(), 0.01) << name;
  }
}

namespace {

// Mono samples (-1..1) of an audio file, decoded by the mixer at its own rate.
std::vector<double> Samples(const fs::path& file, int* rate) {
  int channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(rate, &format, &channels);
  Mix_Chunk* c = Mix_LoadWAV(file.c_str());
  if (!c) return {};
  const auto* s = reinterpret_cast<const int16_t*>(c->abuf);
  std::vector<double> out;
  for (size_t i = 0; i + size_t(channels) <= c->alen / 2; i += size_t(channels)) out.push_back(s[i] / 32768.0);
  Mix_FreeChunk(c);
  return out;
}

double PeakBetween(const std::vector<double>& x, int rate, double from, double to) {
  double peak = 0;
  const size_t a = size_t(std::max(0.0, from) * rate), b = std::min(x.size(), size_t(to * rate));
  for (size_t i = a; i < b; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

}  // namespace

// A sound that starts or stops at full level is heard as a click. Every effect rises from
// silence and falls back into it.
TEST_F(GeneratedAudio, EveryEffectStartsAndEndsInSilence) {
  nlohmann::json clips = Clips();
  for (auto& [name, rel] : clips["effects"].items()) {
    int rate = 0;
    std::vector<double> x = Samples(AUDIO / rel.get<std::string>(), &rate);
    ASSERT_FALSE(x.empty()) << name;
    const double seconds = double(x.size()) / rate;
    const double peak = PeakBetween(x, rate, 0, seconds);
    EXPECT_LT(PeakBetween(x, rate, 0, 0.0004), 0.35 * peak) << name << " starts at full level";
    EXPECT_LT(PeakBetween(x, rate, seconds - 0.001, seconds), 0.2 * peak) << name << " stops at full level";
  }
}

// The effect renderer gives every layer of a recipe its rise and fall, even when the
// recipe starts and stops its notes abruptly: a fixture with two bare tones, one after
// the other, comes out without a jump at either tone's start or end.
TEST_F(GeneratedAudio, EveryLayerOfARecipeRisesAndFalls) {
  const fs::path dir = fs::temp_directory_path() / ("slingcell-effect-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream recipe(dir / "bare.sox");
    recipe << "layer 0.05 0 synth 0.1 sine 1000\n"
              "layer 0.25 0 synth 0.1 square 300\n"
              "finish\n";
  }
  const fs::path out = dir / "bare.ogg";
  const std::string command = "bash '" + (fs::path(SLINGCELL_CONTENT_DIR) / "audio/effects/render.sh").string() +
                              "' '" + (dir / "bare.sox").string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  int rate = 0;
  std::vector<double> x = Samples(out, &rate);
  fs::remove_all(dir);
  ASSERT_FALSE(x.empty());
  struct Tone {
    double start, end;
  };
  for (Tone t : {Tone{0.05, 0.15}, Tone{0.25, 0.35}}) {
    const double steady = PeakBetween(x, rate, t.start + 0.03, t.end - 0.03);
    ASSERT_GT(steady, 0.1) << "tone at " << t.start;
    EXPECT_LT(PeakBetween(x, rate, t.start, t.start + 0.0004), 0.35 * steady) << "tone at " << t.start << " clicks on";
    EXPECT_LT(PeakBetween(x, rate, t.end - 0.001, t.end), 0.35 * steady) << "tone at " << t.start << " clicks off";
  }
}
