#pragma once
// A small text score format for the game's music and its compiler to a Standard MIDI
// File. The format is documented in docs/content.md; in short:
//
//   tempo 120                      quarter notes per minute (may be repeated per section)
//   meter 4                        quarter-note beats per bar
//   master 80                      scales every instrument's volume (percent)
//   instrument lead program 73 volume 100 pan 70 reverb 50 vel 90
//   instrument kit drums volume 80
//   section A
//   chords | C | Am | F G | G7 |    one or more chord symbols per bar
//   lead   | e5:4 g5 c6 b5 | a5:2 e5 | f5:4. g5:8 a5:2 | g5:1 |
//   harp   arp 8 up 4 gate 180
//   kit    36 x...x...x...x...
//   form A A
//
// Every bar of a written part must add up to exactly one bar, and every part of a
// section must have as many bars as its chord line, so a typing slip is an error with
// the file and line rather than a tune that drifts out of time.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace slingcell::midigen {

// Ticks per quarter note of every generated file.
constexpr int TICKS_PER_QUARTER = 480;

struct Note {
    int64_t start = 0;  // ticks from the start of the song
    int64_t length = 0;  // ticks, > 0
    int pitch = 60;  // MIDI note number, 60 = c4
    int velocity = 90;  // 1..127
};

struct Part {
    std::string name;
    int channel = 0;  // 0..15; 9 is the General MIDI drum channel
    int program = 0;  // General MIDI program 0..127 (ignored on channel 9)
    int volume = 100;  // controller 7
    int pan = 64;  // controller 10
    int reverb = 40;  // controller 91
    int chorus = 0;  // controller 93
    std::vector<Note> notes;  // sorted by start, no overlap of one pitch
};

struct TempoChange {
    int64_t tick = 0;
    double bpm = 120.0;
};

struct Song {
    int beatsPerBar = 4;
    int64_t lengthTicks = 0;  // the loop point: the end of the last bar
    std::vector<TempoChange> tempos;  // sorted, first at tick 0
    std::vector<Part> parts;

    // Wall-clock length of one pass through the song.
    double DurationSeconds() const;
};

// A mistake in a score, with the place it was found.
class ScoreError : public std::runtime_error {
public:
    ScoreError(const std::string& file, int line, const std::string& message);
    int Line() const { return line; }

private:
    int line;
};

// Compiles score text into a song. `fileName` only names the source in errors.
Song ParseScore(std::string_view text, const std::string& fileName);

// The song with only the part named `name` (no part when there is none), keeping its
// tempo map, length and the part's own channel and settings.
Song OnlyPart(const Song& song, std::string_view name);

// Serialises a song as a format-1 Standard MIDI File: a tempo track, then one track
// per part. Every track ends exactly at `lengthTicks`, so a player that loops the
// file keeps the bar grid.
std::vector<uint8_t> WriteMidi(const Song& song);

}  // namespace slingcell::midigen
