// playtest: the simulated player on the real game, headless.
//
//   playtest traps [MAPS] [--dense] [--spacing S] [--replays DIR] [--content DIR] [--route FILE]
//     From every entry point, the start point, every rest of the recorded route (FILE, the
//     whole-game replay by default) and spots along every ground, launches over a grid of
//     aims and follows each until the cell rests. A rest from which no launch happens
//     again, a fall out of the world, a cell worn down to death or one that never rests
//     is a failure: printed with map, spot and aim, and written as a replay under DIR
//     (/tmp/playtest-traps by default) with the command that shows it in the window.
//     Exits 1 when anything failed. MAPS: "10", "1-20", "3,7,9" (all maps by default).
//
//   playtest launch MAP X Y ANGLE PULL [WAIT] [--replays DIR] [--content DIR]
//     One trial: the cell put at (X, Y) on MAP, launched with that aim, followed until it
//     rests; prints how it ended and writes its replay under DIR.
//
// The maps of the game are 1 to 51; the content's game scene says which is last.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "tools/playtest/Playtest.h"

namespace fs = std::filesystem;
using namespace slingcell::playtest;

namespace {

constexpr int LAST_MAP = 51;
constexpr int REPLAYS_PER_MAP = 20;

int Usage() {
    std::fprintf(stderr,
                 "usage: playtest traps [MAPS] [--dense] [--spacing S] [--replays DIR] [--content DIR] [--route FILE]\n"
                 "       playtest launch MAP X Y ANGLE PULL [WAIT] [--replays DIR] [--content DIR]\n"
                 "  MAPS: 10, 1-20 or 3,7,9 (every map by default)\n");
    return 2;
}

// "10", "1-20", "3,7,9-12".
bool ParseMaps(const std::string& text, std::set<int>& maps) {
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        try {
            size_t used = 0;
            const int a = std::stoi(part, &used);
            int b = a;
            if (used < part.size()) {
                if (part[used] != '-') return false;
                b = std::stoi(part.substr(used + 1));
            }
            if (a < 1 || b < a || b > LAST_MAP) return false;
            for (int n = a; n <= b; ++n) maps.insert(n);
        } catch (const std::exception&) {
            return false;
        }
    }
    return !maps.empty();
}

int Traps(int argc, char** argv) {
    fs::path content = SLINGCELL_DEFAULT_CONTENT_DIR;
    fs::path route = SLINGCELL_DEFAULT_ROUTE_REPLAY;
    fs::path replays = fs::temp_directory_path() / "playtest-traps";
    Grid grid = CiGrid();
    std::set<int> maps;
    float spacing = 0.0f;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            if (arg == "--dense") grid = DenseGrid();
            else if (arg == "--spacing" && hasValue) spacing = std::stof(argv[++i]);
            else if (arg == "--replays" && hasValue) replays = argv[++i];
            else if (arg == "--content" && hasValue) content = argv[++i];
            else if (arg == "--route" && hasValue) route = argv[++i];
            else if (arg.starts_with("--") || !ParseMaps(arg, maps)) return Usage();
        } catch (const std::exception&) {
            return Usage();
        }
    }
    if (spacing > 0.0f) grid.Spacing = spacing;
    if (maps.empty())
        for (int n = 1; n <= LAST_MAP; ++n) maps.insert(n);
    if (!fs::exists(content / "scenes" / "GameScene.json")) {
        std::fprintf(stderr, "playtest: %s holds no game content\n", content.c_str());
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    const auto rests = RouteRests(content, route);
    Playtester tester(content);
    int failures = 0;
    SearchStats total;
    for (int map : maps) {
        if (!fs::exists(content / "maps" / ("Map_" + std::to_string(map) + "_.tmj"))) continue;
        SearchStats stats;
        const auto it = rests.find(map);
        const std::vector<TrapFinding> found =
            SearchTraps(tester, map, grid, it == rests.end() ? std::vector<engine::Vec2>{} : it->second, &stats);
        total.Spots += stats.Spots;
        total.Trials += stats.Trials;
        std::printf("map %2d: %3d spots, %5d launches, %d failures\n", map, stats.Spots, stats.Trials, static_cast<int>(found.size()));
        for (size_t i = 0; i < found.size(); ++i) {
            std::printf("  FAIL %s\n", Describe(found[i]).c_str());
            if (i < static_cast<size_t>(REPLAYS_PER_MAP)) {
                const fs::path dir = replays / ("map" + std::to_string(map) + "-" + std::to_string(i + 1));
                std::printf("       replay: %s\n", tester.WriteReplay(found[i].Outcome, map, found[i].From.Position, dir).c_str());
            }
        }
        std::fflush(stdout);
        failures += static_cast<int>(found.size());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%zu maps, %d spots, %d launches, %d failures (%.0f s)\n", maps.size(), total.Spots, total.Trials, failures, seconds);
    return failures == 0 ? 0 : 1;
}

int LaunchOne(int argc, char** argv) {
    fs::path content = SLINGCELL_DEFAULT_CONTENT_DIR;
    fs::path replays = fs::temp_directory_path() / "playtest-launch";
    std::vector<float> numbers;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            if (arg == "--replays" && hasValue) replays = argv[++i];
            else if (arg == "--content" && hasValue) content = argv[++i];
            else if (arg.starts_with("--")) return Usage();
            else numbers.push_back(std::stof(arg));
        } catch (const std::exception&) {
            return Usage();
        }
    }
    if (numbers.size() < 5 || numbers.size() > 6) return Usage();
    const int map = static_cast<int>(numbers[0]);
    const engine::Vec2 spot{numbers[1], numbers[2]};
    const Aim aim{numbers[3], numbers[4], numbers.size() > 5 ? static_cast<int>(numbers[5]) : 0};
    Playtester tester(content);
    const Trial t = tester.Launch(map, spot, aim);
    std::printf("map %d, from (%.2f, %.2f), %s: %s, %s; %d hits, %.1f health\n", map, spot.x, spot.y, Describe(aim).c_str(), Name(t.Result),
                t.What.c_str(), t.Hits, t.Health);
    std::printf("replay: %s\n", tester.WriteReplay(t, map, spot, replays).c_str());
    return IsFailure(t.Result) || t.Result == End::BadSpot ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage();  // the text goes to standard error; asked for, it is no failure
        return 0;
    }
    if (argc < 2) return Usage();
    // Thousands of games start and stop here; their log lines would drown the findings.
    if (!std::getenv("PLAYTEST_DEBUG")) engine::SetLogSink([](engine::LogLevel, std::string_view) {});
    try {
        if (std::strcmp(argv[1], "traps") == 0) return Traps(argc - 2, argv + 2);
        if (std::strcmp(argv[1], "launch") == 0) return LaunchOne(argc - 2, argv + 2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "playtest: %s\n", e.what());
        return 1;
    }
    return Usage();
}
