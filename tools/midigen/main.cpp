// midigen: compiles a text score (see Score.h) into a Standard MIDI File.
//   midigen SCORE OUT.mid              write the file
//   midigen --part NAME SCORE OUT.mid  write the file with only the part NAME (and the
//                                      tempo track), for rendering one part on its own
//   midigen --info SCORE               print bars, seconds and parts
//   midigen --parts SCORE              print the part names, one a line
//   midigen --seconds SCORE            print the length of one pass in seconds
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/midigen/Score.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    // Replace in one step, so an interrupted build never leaves half a file that looks new.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: midigen SCORE OUT.mid\n"
                 "       midigen --part NAME SCORE OUT.mid\n"
                 "       midigen --info SCORE | --parts SCORE | --seconds SCORE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace slingcell::midigen;
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            Usage();
            return 0;
        }
        if (args.size() == 2 && args[0] == "--info") {
            Song song = ParseScore(ReadAll(args[1]), args[1]);
            size_t notes = 0;
            for (const Part& p : song.parts) notes += p.notes.size();
            std::printf("%s: %.1f s, %lld bars, %zu parts, %zu notes\n", args[1].c_str(), song.DurationSeconds(),
                        static_cast<long long>(song.lengthTicks / (song.beatsPerBar * TICKS_PER_QUARTER)),
                        song.parts.size(), notes);
            return 0;
        }
        if (args.size() == 2 && args[0] == "--parts") {
            for (const Part& p : ParseScore(ReadAll(args[1]), args[1]).parts) std::printf("%s\n", p.name.c_str());
            return 0;
        }
        if (args.size() == 2 && args[0] == "--seconds") {
            std::printf("%.6f\n", ParseScore(ReadAll(args[1]), args[1]).DurationSeconds());
            return 0;
        }
        if (args.size() == 4 && args[0] == "--part") {
            Song song = ParseScore(ReadAll(args[2]), args[2]);
            Song solo = OnlyPart(song, args[1]);
            if (solo.parts.empty()) throw std::runtime_error(args[2] + " has no part named " + args[1]);
            WriteFile(args[3], WriteMidi(solo));
            return 0;
        }
        if (args.size() != 2 || args[0].starts_with("--")) return Usage();
        WriteFile(args[1], WriteMidi(ParseScore(ReadAll(args[0]), args[0])));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "midigen: %s\n", e.what());
        return 1;
    }
}
