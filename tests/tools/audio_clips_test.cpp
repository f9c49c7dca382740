// The generated audio folder, checked as the game will use it: every clip named in
// clips.json exists and loads through SDL2_mixer, effects are short, audible, unclipped
// and about equally loud, and the music files are whole MIDI files of the right length.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/tools/SmfReader.h"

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
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MID);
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

TEST_F(GeneratedAudio, EveryMusicTrackLoadsAndLastsFortyToNinetySeconds) {
  nlohmann::json clips = Clips();
  for (const char* name : {"menu", "spring_1", "spring_2", "autumn_1", "autumn_2", "winter_1", "winter_2", "final",
                           "ending_normal", "ending_true"})
    EXPECT_TRUE(clips["music"].contains(name)) << name << " missing from clips.json";
  for (auto& [name, rel] : clips["music"].items()) {
    fs::path file = AUDIO / rel.get<std::string>();
    ASSERT_TRUE(fs::exists(file)) << file;
    Mix_Music* music = Mix_LoadMUS(file.c_str());
    ASSERT_NE(music, nullptr) << file << ": " << Mix_GetError();
    Mix_FreeMusic(music);
    if (file.extension() == ".mid") {
      std::ifstream in(file, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      smf::File f = smf::Parse(bytes);
      int64_t end = *std::max_element(f.trackEnds.begin(), f.trackEnds.end());
      double seconds = f.Seconds(end);
      EXPECT_GE(seconds, 40.0) << name;
      EXPECT_LE(seconds, 90.0) << name;
    }
  }
}
