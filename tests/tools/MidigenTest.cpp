// The score compiler: the errors it must catch, and the MIDI it writes, read back with
// an independent reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/tools/SmfReader.h"
#include "tools/midigen/Score.h"

namespace fs = std::filesystem;
using namespace slingcell::midigen;

namespace {

struct Sounding {
  int64_t start;
  int64_t end;
  int channel;
  int pitch;
};

// Note-on/off pairs from the file. Fails the test if a pitch starts again while it
// still sounds on its channel, or never stops.
std::vector<Sounding> Notes(const smf::File& f) {
  std::vector<Sounding> out;
  std::map<std::pair<int, int>, int64_t> on;
  for (const smf::Event& e : f.events) {
    int kind = e.status & 0xf0, ch = e.status & 0x0f;
    if (kind == 0x90 && e.data[1] > 0) {
      auto key = std::make_pair(ch, int(e.data[0]));
      EXPECT_FALSE(on.count(key)) << "pitch " << int(e.data[0]) << " restarted while sounding at tick " << e.tick;
      on[key] = e.tick;
    } else if (kind == 0x80 || (kind == 0x90 && e.data[1] == 0)) {
      auto key = std::make_pair(ch, int(e.data[0]));
      auto it = on.find(key);
      if (it == on.end()) continue;
      out.push_back({it->second, e.tick, ch, key.second});
      on.erase(it);
    }
  }
  EXPECT_TRUE(on.empty()) << on.size() << " notes never stop";
  return out;
}

smf::File Compile(const std::string& score) {
  Song song = ParseScore(score, "test.score");
  return smf::Parse(WriteMidi(song));
}

}  // namespace

TEST(Midigen, FileKeepsTimeAcrossTempoChangesAndEndsOnTheBar) {
  const std::string score = R"(tempo 120
meter 4
instrument lead program 73
instrument harp program 46
instrument kit drums
section A
chords | C | G7 |
lead | c5:2 e5:4 g5 | f5:1 |
harp arp 8 up 4 gate 600
kit  36 x...x...x...x...
section B
tempo 60
chords | C |
lead | c5:1 |
form A B A
)";
  Song song = ParseScore(score, "test.score");
  // Closed form: A is 2 bars of 4 beats at 120 bpm (4 s), B one bar at 60 bpm (4 s).
  EXPECT_DOUBLE_EQ(song.DurationSeconds(), 4 + 4 + 4);
  smf::File f = smf::Parse(WriteMidi(song));
  EXPECT_EQ(f.format, 1);
  EXPECT_EQ(f.tracks, 4);  // tempo track + three parts
  const int64_t end = 5 * 4 * f.division;
  for (int64_t e : f.trackEnds) EXPECT_EQ(e, end) << "every track must end on the loop point";
  EXPECT_DOUBLE_EQ(f.Seconds(end), 12.0);
  // The harp rings (gate 600) over its own repeated notes; each must be cut before
  // the same pitch starts again, so no note is left hanging.
  std::vector<Sounding> notes = Notes(f);
  for (const Sounding& n : notes) EXPECT_LE(n.end, end);
  // All Sound Off on every part's channel exactly at the end, so a loop or the next
  // track of a playlist starts on the beat instead of after a reverb tail.
  std::set<int> silenced;
  for (const smf::Event& e : f.events)
    if ((e.status & 0xf0) == 0xb0 && e.data[0] == 120 && e.tick == end) silenced.insert(e.status & 0x0f);
  EXPECT_EQ(silenced.size(), 3u);
}

TEST(Midigen, ChordSymbolsGiveTheirNotes) {
  smf::File f = Compile(R"(tempo 120
instrument pad program 89
instrument bass program 32
section A
chords | F#m7 | Bb/D | Ebmaj7 | C#dim |
pad  pad 4
bass bass 1 2 root
form A
)");
  std::map<int64_t, std::set<int>> pad, bass;
  for (const Sounding& n : Notes(f)) (n.channel == 0 ? pad : bass)[n.start / (4 * f.division)].insert(n.pitch);
  // Each chord folded into the octave from c4 (60) up to b4 (71).
  EXPECT_EQ(pad[0], (std::set<int>{61, 64, 66, 69}));  // F# A C# E
  EXPECT_EQ(pad[1], (std::set<int>{62, 65, 70}));      // Bb D F
  EXPECT_EQ(pad[2], (std::set<int>{62, 63, 67, 70}));  // Eb G Bb D
  EXPECT_EQ(pad[3], (std::set<int>{61, 64, 67}));      // C# E G
  // The slash chord's bass is its named note, not the root.
  EXPECT_EQ(bass[0], (std::set<int>{42}));  // F#2
  EXPECT_EQ(bass[1], (std::set<int>{38}));  // D2
  EXPECT_EQ(bass[2], (std::set<int>{39}));  // Eb2
}

TEST(Midigen, TiesJoinNotesAcrossBarLines) {
  smf::File f = Compile(R"(tempo 120
instrument lead program 73
section A
chords | C | C |
lead | c5:2 e5:2~ | e5:4 r:2. |
form A
)");
  std::vector<Sounding> notes = Notes(f);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].pitch, 76);
  EXPECT_EQ(notes[1].start, 2 * f.division);
  EXPECT_EQ(notes[1].end - notes[1].start, 3 * f.division);
}

TEST(Midigen, MistakesAreReportedWithTheirLine) {
  struct Case {
    const char* score;
    int line;
    const char* says;
  };
  const std::string head = "tempo 100\ninstrument lead program 73\n";  // lines 1-2
  const Case cases[] = {
      {"section A\nchords | C | G |\nlead | c5:4 d5 e5 | g5:1 |\nform A\n", 5, "holds 3 beats"},
      {"section A\nchords | C | G |\nlead | c5:1 |\nform A\n", 5, "has 1 bars"},
      {"section A\nchords | C | Gmaj13 |\nform A\n", 4, "unknown chord quality"},
      {"section A\nchords | C |\nbass | c3:1 |\nform A\n", 5, "unknown word 'bass'"},
      {"section A\nchords | C |\nlead | h5:1 |\nform A\n", 5, "bad note name"},
      {"section A\nchords | C |\nform A B\n", 5, "unknown section 'B'"},
      {"section A\nchords | C |\nmeter 3\nform A\n", 5, "meter must come before"},
      {"section A\nchords | C | C D E F G A B |\nform A\n", 4, "cannot be split into 7"},
  };
  for (const Case& c : cases) {
    try {
      ParseScore(head + c.score, "bad.score");
      ADD_FAILURE() << "accepted:\n" << c.score;
    } catch (const ScoreError& e) {
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("bad.score:", 0), 0u) << e.what();
    }
  }
}

// The game alternates two tracks per season and loops the others: each one must be
// long enough not to nag and short enough to come round.
TEST(Midigen, EveryCommittedScoreCompilesToFortyToNinetySeconds) {
  int found = 0;
  for (const auto& e : fs::directory_iterator(fs::path(SLINGCELL_CONTENT_DIR) / "audio" / "music")) {
    if (e.path().extension() != ".score") continue;
    ++found;
    std::ifstream in(e.path());
    std::ostringstream text;
    text << in.rdbuf();
    Song song = ParseScore(text.str(), e.path().filename().string());
    EXPECT_GE(song.DurationSeconds(), 40.0) << e.path().filename();
    EXPECT_LE(song.DurationSeconds(), 90.0) << e.path().filename();
  }
  EXPECT_GT(found, 0);
}
