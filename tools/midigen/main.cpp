// midigen: compiles a text score (see Score.h) into a Standard MIDI File.
//   midigen SCORE OUT.mid        write the file
//   midigen --info SCORE         print bars, seconds and parts
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/midigen/Score.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace slingcell::midigen;
  try {
    if (argc == 3 && std::string(argv[1]) == "--info") {
      Song song = ParseScore(ReadAll(argv[2]), argv[2]);
      size_t notes = 0;
      for (const Part& p : song.parts) notes += p.notes.size();
      std::printf("%s: %.1f s, %lld bars, %zu parts, %zu notes\n", argv[2], song.DurationSeconds(),
                  static_cast<long long>(song.lengthTicks / (song.beatsPerBar * TICKS_PER_QUARTER)), song.parts.size(), notes);
      return 0;
    }
    if (argc != 3) {
      std::fprintf(stderr, "usage: midigen SCORE OUT.mid | midigen --info SCORE\n");
      return 2;
    }
    Song song = ParseScore(ReadAll(argv[1]), argv[1]);
    std::vector<uint8_t> bytes = WriteMidi(song);
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    // Replace in one step, so an interrupted build never leaves half a file that looks new.
    if (std::rename(tmp.c_str(), argv[2]) != 0) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "midigen: %s\n", e.what());
    return 1;
  }
}
