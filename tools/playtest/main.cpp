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
//   playtest difficulty [MAPS] [--trials N] [--seed S] [--noise PX] [--jobs J] [--out DIR]
//     Measures every map: the health the cheapest route (the recorded whole-game run)
//     spends and gains there, its lowest health, its launches, and the completion rate of
//     the noisy player (N trials a map, 16 by default, seeded by S; aim noise PX reference
//     pixels, 3 by default) in J processes side by side (4). Writes DIR/difficulty.md
//     (the table) and DIR/difficulty.png (the curve, drawn by gnuplot); DIR is docs/ of
//     the source tree by default.
//   playtest noisy MAPS [--trials N] [--seed S] [--noise PX] [--at X Y] [--step K] [--trial T]
//     One process's share of the above: a line of figures a map. --at starts the trials
//     with the cell at rest at (X, Y) instead of the left entry, --step at the route's
//     K-th step (the ones before count as done): one hard place measured on its own.
//     --trial plays only trial T of the N (or "3-8"), seeded as in the whole run.
//
// The maps of the game are 1 to 51; the content's game scene says which is last.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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
                 "       playtest difficulty [MAPS] [--trials N] [--seed S] [--noise PX] [--jobs J] [--out DIR]\n"
                 "       playtest noisy MAPS [--trials N] [--seed S] [--noise PX] [--at X Y] [--step K] [--trial T]\n"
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

const char* Season(int map) {
    if (map <= 10) return "tutorial";
    if (map <= 20) return "spring";
    if (map <= 36) return "autumn";
    if (map <= 45) return "winter";
    return "final";
}

struct NoisyArgs {
    std::set<int> Maps;
    NoisyOptions Options;
    int Jobs = 4;
    fs::path Out = SLINGCELL_DEFAULT_DOCS_DIR;
    fs::path Content = SLINGCELL_DEFAULT_CONTENT_DIR;
    fs::path Route = SLINGCELL_DEFAULT_ROUTE_REPLAY;
    fs::path Routes = SLINGCELL_DEFAULT_ROUTES_DIR;
    // The route's arrival health and launches on the map, when given (else measured).
    std::optional<float> Health;
    std::optional<int> Launches;
};

bool ParseNoisy(int argc, char** argv, NoisyArgs& a) {
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            if (arg == "--trials" && hasValue) a.Options.Trials = std::stoi(argv[++i]);
            else if (arg == "--seed" && hasValue) a.Options.Seed = static_cast<unsigned>(std::stoul(argv[++i]));
            else if (arg == "--noise" && hasValue) a.Options.Noise = std::stof(argv[++i]);
            else if (arg == "--jobs" && hasValue) a.Jobs = std::stoi(argv[++i]);
            else if (arg == "--health" && hasValue) a.Health = std::stof(argv[++i]);
            else if (arg == "--launches" && hasValue) a.Launches = std::stoi(argv[++i]);
            else if (arg == "--out" && hasValue) a.Out = argv[++i];
            else if (arg == "--content" && hasValue) a.Content = argv[++i];
            else if (arg == "--route" && hasValue) a.Route = argv[++i];
            else if (arg == "--routes" && hasValue) a.Routes = argv[++i];
            else if (arg == "--at" && i + 2 < argc) {
                const float x = std::stof(argv[++i]);
                a.Options.Start = engine::Vec2{x, std::stof(argv[++i])};
            } else if (arg == "--trial" && hasValue) {
                // One trial, or a share of them: "5" or "3-8", numbered from 1.
                const std::string range = argv[++i];
                size_t used = 0;
                a.Options.From = std::stoi(range, &used);
                a.Options.To = used < range.size() && range[used] == '-' ? std::stoi(range.substr(used + 1)) : a.Options.From;
                if (a.Options.From < 1 || a.Options.To < a.Options.From) return false;
            } else if (arg == "--step" && hasValue) {
                const int step = std::stoi(argv[++i]);
                if (step < 1) return false;
                a.Options.FirstStep = static_cast<size_t>(step - 1);
            } else if (arg.starts_with("--") || !ParseMaps(arg, a.Maps)) return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    if (a.Maps.empty())
        for (int n = 1; n <= LAST_MAP; ++n) a.Maps.insert(n);
    return a.Options.Trials > 0 && a.Jobs > 0 && a.Options.Noise >= 0.0f;
}

// One process's share: a line "map trials completed died trapped out lost launches" a map.
int Noisy(int argc, char** argv) {
    NoisyArgs a;
    if (!ParseNoisy(argc, argv, a)) return Usage();
    // Without a recorded run (on a content of test maps, say) every map is arrived at
    // with full health.
    const bool given = a.Health && a.Launches;
    const auto route = !given && fs::exists(a.Route) ? MeasureRoute(a.Content, a.Route) : std::map<int, RouteFigures>{};
    Playtester tester(a.Content);
    for (int map : a.Maps) {
        const auto it = route.find(map);
        const float health = given ? *a.Health : it == route.end() ? 100.0f : it->second.ArrivalHealth;
        const int launches = given ? *a.Launches : it == route.end() ? 2 : it->second.Launches;
        const auto steps = LoadRoute(a.Routes / ("Map_" + std::to_string(map) + "_.json"));
        const NoisyFigures f = MeasureNoisy(tester, map, steps, health, launches, a.Options);
        std::printf("%d %d %d %d %d %d %d %d\n", f.Map, f.Trials, f.Completed, f.Died, f.Trapped, f.OutOfLaunches, f.Lost, f.Launches);
        std::fflush(stdout);
    }
    return 0;
}

// The noisy player's trials in a.Jobs processes side by side. The work is cut into
// shares of a few trials of one map (each trial seeded by its number, so the figures are
// the same however it is cut), handed out slowest map first (the most launches on the
// route) to whichever process is free; each process is `playtest noisy` on its share,
// told the route's arrival health and launches so it need not play the route again.
bool PlayShares(const NoisyArgs& a, const std::map<int, RouteFigures>& route, const char* self, std::map<int, NoisyFigures>& noisy) {
    struct Share {
        int Map = 0, From = 1, To = 1, Cost = 0;
    };
    const int trials = a.Options.Trials;
    const int maps = static_cast<int>(a.Maps.size());
    // About eight shares a process, so that the last ones to finish are short; never
    // fewer than two trials a share (each process plans its share's first launch anew).
    const int perShare = std::clamp(trials * maps / std::max(1, a.Jobs * 8), 2, std::max(2, trials));
    std::vector<Share> shares;
    for (int map : a.Maps) {
        const auto r = route.find(map);
        const int launches = r == route.end() ? 2 : r->second.Launches;
        for (int from = 1; from <= trials; from += perShare)
            shares.push_back(Share{map, from, std::min(trials, from + perShare - 1), launches});
    }
    std::stable_sort(shares.begin(), shares.end(), [](const Share& x, const Share& y) { return x.Cost > y.Cost; });

    const fs::path outDir = fs::temp_directory_path() / ("playtest-shares-" + std::to_string(::getpid()));
    fs::create_directories(outDir);
    std::map<pid_t, size_t> running;
    size_t next = 0;
    bool failed = false;
    auto start = [&](size_t i) {
        const Share& sh = shares[i];
        const auto r = route.find(sh.Map);
        std::vector<std::string> args{self, "noisy", std::to_string(sh.Map), "--trials", std::to_string(trials), "--trial",
                                      std::to_string(sh.From) + "-" + std::to_string(sh.To), "--seed", std::to_string(a.Options.Seed),
                                      "--noise", std::to_string(a.Options.Noise), "--content", a.Content.string(), "--route",
                                      a.Route.string(), "--routes", a.Routes.string()};
        if (r != route.end()) {
            args.insert(args.end(), {"--health", std::to_string(r->second.ArrivalHealth), "--launches", std::to_string(r->second.Launches)});
        }
        const fs::path out = outDir / (std::to_string(i) + ".txt");
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error(std::string("cannot start a share of the trials: ") + std::strerror(errno));
        if (pid == 0) {
            // No shell: the paths go to the program as they are.
            std::FILE* f = std::freopen(out.c_str(), "w", stdout);
            if (!f) ::_exit(126);
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(self, argv.data());
            ::_exit(127);
        }
        running[pid] = i;
    };
    while (next < shares.size() || !running.empty()) {
        while (next < shares.size() && static_cast<int>(running.size()) < a.Jobs) start(next++);
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, 0);
        if (done < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("waiting for the trials: ") + std::strerror(errno));
        }
        const auto it = running.find(done);
        if (it == running.end()) continue;
        const size_t i = it->second;
        running.erase(it);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "playtest: trials %d-%d of map %d failed (status %d)\n", shares[i].From, shares[i].To, shares[i].Map, status);
            failed = true;
            continue;
        }
        std::ifstream in(outDir / (std::to_string(i) + ".txt"));
        NoisyFigures f;
        if (!(in >> f.Map >> f.Trials >> f.Completed >> f.Died >> f.Trapped >> f.OutOfLaunches >> f.Lost >> f.Launches) || f.Map != shares[i].Map) {
            std::fprintf(stderr, "playtest: trials %d-%d of map %d gave no figures\n", shares[i].From, shares[i].To, shares[i].Map);
            failed = true;
            continue;
        }
        NoisyFigures& sum = noisy[f.Map];
        sum.Map = f.Map;
        sum.Trials += f.Trials;
        sum.Completed += f.Completed;
        sum.Died += f.Died;
        sum.Trapped += f.Trapped;
        sum.OutOfLaunches += f.OutOfLaunches;
        sum.Lost += f.Lost;
        sum.Launches += f.Launches;
        if (sum.Trials == trials) {
            std::printf("map %2d: %2d of %2d completed\n", sum.Map, sum.Completed, sum.Trials);
            std::fflush(stdout);
        }
    }
    std::error_code ec;
    fs::remove_all(outDir, ec);
    return !failed;
}

int Difficulty(int argc, char** argv, const char* self) {
    NoisyArgs a;
    if (!ParseNoisy(argc, argv, a) || a.Options.Start || a.Options.FirstStep > 0) return Usage();
    const auto started = std::chrono::steady_clock::now();
    const auto route = MeasureRoute(a.Content, a.Route);
    if (route.empty()) {
        std::fprintf(stderr, "playtest: %s gives no route\n", a.Route.c_str());
        return 1;
    }
    std::map<int, NoisyFigures> noisy;
    if (!PlayShares(a, route, self, noisy)) {
        std::fprintf(stderr, "playtest: a share of the noisy player's trials failed\n");
        return 1;
    }

    fs::create_directories(a.Out);
    const fs::path data = fs::temp_directory_path() / ("playtest-difficulty-" + std::to_string(::getpid()) + ".dat");
    {
        std::ofstream out(data);
        for (int map : a.Maps) {
            const auto r = route.find(map);
            const auto n = noisy.find(map);
            if (r == route.end() || n == noisy.end()) continue;
            out << map << " " << r->second.LowestHealth << " " << r->second.ArrivalHealth << " "
                << 100.0 * n->second.Completed / std::max(1, n->second.Trials) << "\n";
        }
    }
    // The table.
    std::ofstream md(a.Out / "difficulty.md");
    md << "# How hard each map is, measured\n\n"
          "Written by `build/release/tools/playtest/playtest difficulty` (see docs/maps.md,\n"
          "*Difficulty*); do not edit by hand. The cheapest route is the recorded whole-game run\n"
          "(tests/world/replays/whole_game.jsonl); health is carried from map to map as it plays.\n"
          "The noisy player makes "
       << a.Options.Trials << " trials a map (seed " << a.Options.Seed << ", aim noise " << a.Options.Noise
       << " reference pixels), each from the map's left entry with the route's arrival health.\n\n"
          "![The curve: lowest health along the route and the noisy player's completion rate](difficulty.png)\n\n";
    struct SeasonSum {
        float Lowest = 100.0f;
        int Completed = 0, Trials = 0, BelowHalf = 0, Maps = 0;
    };
    std::map<std::string, SeasonSum> seasons;
    const std::array<const char*, 5> order{"tutorial", "spring", "autumn", "winter", "final"};
    for (int map : a.Maps) {
        const auto r = route.find(map);
        const auto n = noisy.find(map);
        if (r == route.end() || n == noisy.end()) continue;
        SeasonSum& s = seasons[Season(map)];
        s.Lowest = std::min(s.Lowest, r->second.LowestHealth);
        s.Completed += n->second.Completed;
        s.Trials += n->second.Trials;
        s.BelowHalf += r->second.LowestHealth < 50.0f ? 1 : 0;
        ++s.Maps;
    }
    md << "| Season | Maps | Lowest health on the route | Maps with the lowest health below half | Noisy player's completion rate |\n"
          "|---|---|---|---|---|\n";
    char line[512];
    for (const char* name : order) {
        const auto it = seasons.find(name);
        if (it == seasons.end()) continue;
        const SeasonSum& s = it->second;
        std::snprintf(line, sizeof line, "| %s | %d | %.1f | %d | %.0f %% |\n", name, s.Maps, static_cast<double>(s.Lowest), s.BelowHalf,
                      100.0 * s.Completed / std::max(1, s.Trials));
        md << line;
    }
    md << "\n| Map | Season | Arrives with | Route spends | Route gains | Lowest health | Launches | Completed | Died | Trapped | Out of launches | No launch found |\n"
          "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (int map : a.Maps) {
        const auto r = route.find(map);
        const auto n = noisy.find(map);
        if (r == route.end() || n == noisy.end()) continue;
        const RouteFigures& rf = r->second;
        const NoisyFigures& nf = n->second;
        std::snprintf(line, sizeof line, "| %d | %s | %.1f | %.1f | %.1f | %.1f | %d | %d of %d | %d | %d | %d | %d |\n", map, Season(map),
                      static_cast<double>(rf.ArrivalHealth), static_cast<double>(rf.Spent), static_cast<double>(rf.Gained),
                      static_cast<double>(rf.LowestHealth), rf.Launches, nf.Completed, nf.Trials, nf.Died, nf.Trapped, nf.OutOfLaunches, nf.Lost);
        md << line;
    }
    md.close();
    // The plot.
    const fs::path script = fs::path(data).replace_extension(".gp");
    {
        std::ofstream gp(script);
        gp << "set terminal pngcairo size 1200,600 font 'sans,11'\n"
           << "set output '" << (a.Out / "difficulty.png").string() << "'\n"
           << "set title 'Difficulty over the run: health along the cheapest route, and the noisy player'\n"
              "set xlabel 'map'\nset xrange [0.5:51.5]\nset xtics 5\nset mxtics 5\n"
              "set ylabel 'health'\nset yrange [0:105]\nset y2label 'completion rate (%)'\nset y2range [0:105]\nset y2tics 20\n"
              "set grid xtics ytics\nset key bottom left opaque box\n"
              "set arrow from 10.5,0 to 10.5,105 nohead dt 2 lc rgb '#888888'\n"
              "set arrow from 20.5,0 to 20.5,105 nohead dt 2 lc rgb '#888888'\n"
              "set arrow from 36.5,0 to 36.5,105 nohead dt 2 lc rgb '#888888'\n"
              "set arrow from 45.5,0 to 45.5,105 nohead dt 2 lc rgb '#888888'\n"
              "set label 'tutorial' at 5.5,102 center\nset label 'spring' at 15.5,102 center\n"
              "set label 'autumn' at 28.5,102 center\nset label 'winter' at 41,102 center\nset label 'final' at 48.5,102 center\n"
              "set boxwidth 0.7\n"
              "plot '"
           << data.string()
           << "' using 1:4 axes x1y2 with boxes fs solid 0.2 noborder lc rgb '#30a050' title 'noisy player completes (%, right axis)', "
              "'' using 1:3 with steps lw 1.5 lc rgb '#4060a0' title 'health on arrival', "
              "'' using 1:2 with linespoints lw 2.5 pt 7 ps 0.9 lc rgb '#c03030' title 'lowest health along the route'\n";
    }
    const int plotted = std::system(("gnuplot '" + script.string() + "'").c_str());
    std::error_code ec;
    fs::remove(script, ec);
    fs::remove(data, ec);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("wrote %s and %s (%.0f s)\n", (a.Out / "difficulty.md").c_str(), (a.Out / "difficulty.png").c_str(), seconds);
    if (plotted != 0) {
        std::fprintf(stderr, "playtest: gnuplot failed (scripts/setup installs gnuplot-nox)\n");
        return 1;
    }
    return 0;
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
        if (std::strcmp(argv[1], "noisy") == 0) return Noisy(argc - 2, argv + 2);
        if (std::strcmp(argv[1], "difficulty") == 0) return Difficulty(argc - 2, argv + 2, argv[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "playtest: %s\n", e.what());
        return 1;
    }
    return Usage();
}
