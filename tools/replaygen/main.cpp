// replaygen: writes a recorded run (the engine's replay format) through a stretch of the
// game's maps by searching for each launch on the real game: every candidate drag is
// tried on a copy (a forked process) of a headless game that has played the frames
// chosen so far, the same as a fresh game replaying them, and the cheapest one that
// does the step's job is kept. Dialogs and chest messages are clicked
// away as a player would. The steps of each map are data, routes/Map_N_.json:
//
//   {"steps": [
//     {"what": "map 4: the low virus", "rest": [-15, -4], "kill": "Virus (0)"},
//     {"what": "map 4: to the exit", "cross": true}
//   ]}
//
//   rest [minX, maxX]  where the player must come to rest, on the same map and unhurt
//   cross              the step ends on the next map instead
//   kill / take / open a virus that must be dead / a cell that must be gone / a chest
//                      that must be open afterwards (object names in the map)
//   timed              also try waiting before the launch (moving saws)
//   angles             launch angles above the horizontal to try, in degrees, first
//                      preferred (over 90 launches to the left)
//   ending             the step ends when a credit has rolled and the menu is loaded
//
//   replaygen OUT.jsonl [--from A] [--to B] [--keep RUN.jsonl] [--open-chests] [--content DIR] [--routes DIR]
//   (from map 1 by default, to map 10 or A)
//
// A run from map 1 plays back as it is, headless (tests/world) and in the window:
//   slingcell --replay OUT.jsonl --data-dir "$(mktemp -d)"
// A run from a later map starts on a copy of the content whose game scene starts
// there, so its file is for checking a stretch of maps, not for playing back.
// --open-chests holds the developer key O on the first frame (every lore chest open).
// --keep RUN.jsonl with --from A keeps the frames of an earlier recording from map 1 up
// to its arrival on map A and searches only maps A to B: a run from map 1 again, for the
// price of the maps that changed (the maps before A must be the ones RUN was made on).
// Run it again whenever the maps of the route or the game's physics change.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/GameSetup.h"
#include "engine/core/JsonReader.h"
#include "engine/core/LoadError.h"
#include "engine/core/Log.h"
#include "engine/core/Replay.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/platform/Paths.h"
#include "engine/render/Animator.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "game/PlayerObserver.h"
#include "tools/playtest/InChild.h"
#include "world/RiverGround.h"

namespace fs = std::filesystem;
using engine::Vec2;

namespace {

constexpr double FRAME = 1.0 / 60.0;
constexpr Vec2 PRESS{960.0f, 540.0f};   // the middle of the reference canvas
constexpr float MIN_DRAG = 64.0f;       // just beyond the 60-pixel dead zone
constexpr float MAX_DRAG = 483.0f;      // full strength
constexpr int SETTLE_FRAMES = 1200;
constexpr int ENDING_FRAMES = 60 * 180; // a credit rolls for well under three minutes

fs::path FreshFolder(const std::string& what) {
    std::random_device rd;
    fs::path p = fs::temp_directory_path() / ("slingcell-replaygen-" + what + "-" + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The game's content with the run of the game scene starting on map `start`: every
// entry a link to the real one but the game scene, which is rewritten.
class StartingContent {
public:
    StartingContent(const fs::path& real, int start) {
        if (start == 1) {
            dir = real;
            return;
        }
        dir = FreshFolder("content");
        owned = true;
        for (const auto& entry : fs::directory_iterator(real))
            if (entry.path().filename() != "scenes") fs::create_symlink(entry.path(), dir / entry.path().filename());
        fs::create_directories(dir / "scenes");
        for (const auto& entry : fs::directory_iterator(real / "scenes"))
            if (entry.path().filename() != "GameScene.json") fs::create_symlink(entry.path(), dir / "scenes" / entry.path().filename());
        std::string scene = ReadAll(real / "scenes" / "GameScene.json");
        const std::string setting = "\"StartMapNum\": 1";
        const size_t at = scene.find(setting);
        if (at == std::string::npos) throw std::runtime_error("the game scene has no \"StartMapNum\": 1 to start elsewhere");
        scene.replace(at, setting.size(), "\"StartMapNum\": " + std::to_string(start));
        std::ofstream(dir / "scenes" / "GameScene.json", std::ios::binary) << scene;
    }
    ~StartingContent() {
        std::error_code ec;
        if (owned) fs::remove_all(dir, ec);
    }
    StartingContent(const StartingContent&) = delete;
    StartingContent& operator=(const StartingContent&) = delete;
    [[nodiscard]] const fs::path& Dir() const { return dir; }

private:
    fs::path dir;
    bool owned = false;
};

// Counts enemy hits while a game runs.
struct HitCounter {
    int Hits = 0;
    void Hit() { ++Hits; }
    HitCounter() { slingcell::PlayerObserver::OnDamaged.Subscribe<&HitCounter::Hit>(this); }
    ~HitCounter() { slingcell::PlayerObserver::OnDamaged.Unsubscribe<&HitCounter::Hit>(this); }
};

// One headless game on the content, fresh settings, run by recorded frames.
class Game {
public:
    explicit Game(const fs::path& content) : data(FreshFolder("data")) {
        // Each game starts as the program does, whatever the previous one ended in
        // (a credit that rolled leaves the menu's continue choice behind).
        slingcell::app::ResetCrossSceneState();
        engine::RuntimeOptions options;
        options.ContentDir = content;
        options.FixedFrameTime = FRAME;
        rt = std::make_unique<engine::Runtime>(options);
        slingcell::app::AppOptions appOptions;
        appOptions.ContentDir = content;
        appOptions.DataDir = data;
        slingcell::app::InstallSystems(*rt, appOptions, engine::Paths(slingcell::app::APP_NAME, data), /*persistent=*/false);
        rt->LoadSceneNow("GameScene");
    }
    ~Game() {
        rt.reset();
        std::error_code ec;
        fs::remove_all(data, ec);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    void Run(const engine::FrameInput& frame) { rt->RunFrame(frame); }

    // False once the game scene is left (an ending's credit has rolled).
    bool InGame() const { return rt->SceneName() == "GameScene"; }
    engine::SceneObject& Player() { return *rt->FindIncludingInactive("Player"); }
    engine::Body& Body() { return *Player().GetComponent<engine::Body>(); }
    slingcell::PlayerController& Controller() { return *Player().GetComponent<slingcell::PlayerController>(); }
    bool Invincible() { return rt->Project().LayerName(Player().Layer()) != "Player"; }
    engine::SceneObject* InMap(const std::string& name) {
        engine::SceneObject* map = rt->FindIncludingInactive("Map_" + std::to_string(slingcell::GameManager::MapNum) + "_(Clone)");
        return map ? map->FindChild(name) : nullptr;
    }
    // The path of an active object of this name, or "".
    std::string ActivePath(const std::string& name) {
        engine::SceneObject* o = rt->FindIncludingInactive(name);
        return o && o->ActiveInHierarchy() ? o->Path() : std::string();
    }

    std::unique_ptr<engine::Runtime> rt;
    HitCounter hits;

private:
    fs::path data;
};

engine::FrameInput Frame(Vec2 mouse, bool down) {
    engine::FrameInput f;
    f.FrameTime = FRAME;
    f.MousePosition = mouse;
    f.MouseDown = down;
    return f;
}

enum class Settled { Resting, Died, Ended, Timeout };

// Where a launch came down in a river, if it did: the current carries the cell back
// from there, so where it rests says nothing about how far the launch flew.
struct RiverLanding {
    bool Carried = false;
    float X = 0.0f;
};

// Runs idle frames until the player rests with the game running, clicking dialogs and
// chest messages away; with untilEnding, until the game scene is left instead.
Settled Settle(Game& game, std::vector<engine::FrameInput>& out, Vec2 mouse, bool untilEnding = false,
               RiverLanding* landing = nullptr) {
    int still = 0;
    const int frames = untilEnding ? ENDING_FRAMES : SETTLE_FRAMES;
    for (int i = 0; i < frames; ++i) {
        engine::FrameInput f = Frame(mouse, false);
        if (!game.ActivePath("GameoverWindow").empty()) return Settled::Died;
        const std::string story = game.ActivePath("StoryWindow");
        const std::string message = game.ActivePath("MessageWindow");
        // One click completes a line being typed, the next shows the next one. The
        // final map's chest message leaves the game running and is closed the same way.
        if (i % 3 == 0) {
            if (!story.empty()) f.Clicks.push_back(story);
            else if (!message.empty()) f.Clicks.push_back(message + "/QuitButton");
        }
        if (game.rt->GetTime().TimeScale == 0.0f) still = 0;
        game.Run(f);
        out.push_back(f);
        if (!game.InGame()) return Settled::Ended;
        if (slingcell::GameManager::Health <= 0.0f) return Settled::Died;
        if (untilEnding) continue;
        if (landing && !landing->Carried && slingcell::RiverGround::Carries(game.Body())) {
            landing->Carried = true;
            landing->X = game.Player().Position().x;
        }
        const bool resting = game.rt->GetTime().TimeScale != 0.0f && game.Controller().IsGrounded() &&
                             game.Body().Velocity().Length() < 0.01f;
        still = resting ? still + 1 : 0;
        if (still >= 5) return Settled::Resting;
    }
    return Settled::Timeout;
}

// What one step of the route must achieve.
struct Step {
    std::string What;
    float MinX = -1e9f, MaxX = 1e9f;
    bool Cross = false;
    bool Ending = false;
    std::string Kill, Take, Open;
    bool Timed = false;
    std::vector<float> Angles{35, 45, 25, 55, 15, 65, 75};
};

struct Outcome {
    bool Ok = false;
    bool Safe = false;   // at rest on the same map, unhurt and not invincible
    float RestX = 0.0f;
    bool Crossed = false;
    float Health = 0.0f;
    std::optional<float> RiverX;   // where it came down in a river
    std::vector<engine::FrameInput> Frames;
};

// One launch played on a game as it stands, followed until it rests, and judged.
Outcome Play(Game& game, const Step& step, int wait, float angle, float length) {
    Outcome result;
    const int map = slingcell::GameManager::MapNum;
    const int hitsBefore = game.hits.Hits;
    for (int i = 0; i < wait; ++i) {
        result.Frames.push_back(Frame(PRESS, false));
        game.Run(result.Frames.back());
    }
    const float a = angle * engine::DEG_TO_RAD;
    const Vec2 end = PRESS - Vec2{std::cos(a), std::sin(a)} * length;  // the drag reversed is the launch
    for (const engine::FrameInput& f : {Frame(PRESS, true), Frame(end, true), Frame(end, false)}) {
        result.Frames.push_back(f);
        game.Run(f);
    }
    Settled settled = Settled::Timeout;
    try {
        RiverLanding landing;
        settled = Settle(game, result.Frames, end, step.Ending, &landing);
        if (landing.Carried) result.RiverX = landing.X;
    } catch (const engine::LoadError&) {
        // Over a finish line into a map that cannot be loaded: too far.
        result.Crossed = true;
        return result;
    }
    result.Crossed = slingcell::GameManager::MapNum == map + 1;
    result.Health = slingcell::GameManager::Health;
    if (settled == Settled::Ended) {
        // A credit rolled: what an ending step is for; a crossing into the final map
        // may end in the normal ending at once.
        result.Ok = step.Ending || (step.Cross && result.Crossed);
        return result;
    }
    result.RestX = game.Player().Position().x;
    if (std::getenv("REPLAYGEN_DEBUG"))
        std::fprintf(stderr, "try wait %d angle %.0f length %.0f: settled %d map %d x %.2f health %.1f timescale %.0f\n", wait, angle,
                     length, static_cast<int>(settled), slingcell::GameManager::MapNum, result.RestX, slingcell::GameManager::Health,
                     game.rt->GetTime().TimeScale);
    if (settled != Settled::Resting || game.Invincible() || game.hits.Hits != hitsBefore) return result;
    result.Safe = slingcell::GameManager::MapNum == map;
    if (step.Cross) {
        result.Ok = result.Crossed;
        return result;
    }
    if (slingcell::GameManager::MapNum != map || step.Ending) return result;
    if (!step.Kill.empty()) {
        engine::SceneObject* virus = game.InMap(step.Kill);
        if (virus && !virus->IsDestroying()) {
            engine::SceneObject* sprite = virus->FindChild("Virus_Sprite");
            if (sprite && sprite->ActiveSelf()) return result;
        }
    }
    if (!step.Take.empty()) {
        engine::SceneObject* cell = game.InMap(step.Take);
        if (cell && !cell->IsDestroying()) return result;
    }
    if (!step.Open.empty()) {
        engine::SceneObject* chest = game.InMap(step.Open);
        engine::Animator* animator = chest ? chest->GetComponent<engine::Animator>() : nullptr;
        if (!animator || !animator->GetBool("IsOpen")) return result;
    }
    result.Ok = result.RestX >= step.MinX && result.RestX <= step.MaxX;
    return result;
}

// The launches tried from one point of the run: the run so far is played once, and each
// launch on a copy of that game in a child process (on a game made afresh from the
// frames where no child can be made). The same outcome as a fresh game for each, for a
// fraction of the time: the run so far is most of the game by the last maps.
class Tries {
public:
    Tries(const fs::path& content, const std::vector<engine::FrameInput>& prefix) : content(content), prefix(prefix) {}

    Outcome Try(const Step& step, int wait, float angle, float length) {
        if (!base) {
            base = std::make_unique<Game>(content);
            for (const engine::FrameInput& f : prefix) base->Run(f);
        }
        std::optional<slingcell::playtest::Wire> answer = slingcell::playtest::InChild([&](slingcell::playtest::Wire& w) {
            const Outcome o = Play(*base, step, wait, angle, length);
            w.Put(o.Ok);
            w.Put(o.Safe);
            w.Put(o.RestX);
            w.Put(o.Crossed);
            w.Put(o.Health);
            w.Put(o.RiverX.has_value());
            w.Put(o.RiverX.value_or(0.0f));
            w.PutFrames(o.Frames, 0);
        });
        if (!answer) {
            base.reset();   // one game at a time
            Game game(content);
            for (const engine::FrameInput& f : prefix) game.Run(f);
            return Play(game, step, wait, angle, length);
        }
        Outcome o;
        o.Ok = answer->Get<bool>();
        o.Safe = answer->Get<bool>();
        o.RestX = answer->Get<float>();
        o.Crossed = answer->Get<bool>();
        o.Health = answer->Get<float>();
        const bool river = answer->Get<bool>();
        const float riverX = answer->Get<float>();
        if (river) o.RiverX = riverX;
        answer->GetFrames(o.Frames);
        return o;
    }

private:
    const fs::path& content;
    const std::vector<engine::FrameInput>& prefix;
    std::unique_ptr<Game> base;
};

// The cheapest launch that does the step: for each angle, a search over the drag length
// (a longer drag comes to rest farther on; to the left, farther left), shortest successful
// drag first. When no single launch does it, the safe launch that gets farthest towards
// the step's window is given back as progress, with Ok false.
std::optional<Outcome> Search(const fs::path& content, const std::vector<engine::FrameInput>& prefix, const Step& step, int& tries) {
    Tries launches(content, prefix);
    std::optional<Outcome> progress;
    const std::vector<int> waits = step.Timed ? std::vector<int>{0, 20, 40, 60, 80, 100, 120, 140, 160, 180} : std::vector<int>{0};
    for (int wait : waits) {
        for (float angle : step.Angles) {
            // Distances measured in the launch's own direction, so one search serves both.
            const float dir = angle > 90.0f ? -1.0f : 1.0f;
            const float farEnd = dir > 0 ? step.MaxX : -step.MinX;
            float lo = MIN_DRAG, hi = MAX_DRAG;
            std::optional<Outcome> best;
            for (int i = 0; i < 9 && hi - lo > 4.0f; ++i) {
                const float length = i == 0 ? lo : (lo + hi) * 0.5f;
                Outcome o = launches.Try(step, wait, angle, length);
                ++tries;
                const float reach = dir * o.RestX;
                // How far the launch went, for the search: where it came down in a river
                // that carried it back, else where it rests.
                const float flown = dir * (o.RiverX ? *o.RiverX : o.RestX);
                if (o.Safe && !o.Ok && !step.Cross && reach <= farEnd && (!progress || reach > dir * progress->RestX)) progress = o;
                if (o.Safe && !o.Ok && step.Cross && (!progress || reach > dir * progress->RestX)) progress = o;
                if (o.Ok) {
                    best = std::move(o);
                    hi = length;      // a shorter one may do it too, for less health
                } else if (o.Crossed || (!step.Cross && flown > farEnd)) {
                    hi = length;
                } else {
                    lo = length;
                }
                if (i == 0 && best) break;
            }
            if (best) return best;
        }
    }
    return progress;
}

// A route file, read through the engine's value reader: a fault names the file, the
// step and the key.
std::vector<Step> LoadRoute(const fs::path& file) {
    if (!fs::exists(file)) throw std::runtime_error(file.string() + ": no route for this map");
    const engine::JsonDocument doc = engine::JsonDocument::Load(file);
    const engine::JsonValue root = doc.Root();
    if (!root.IsObject() || !root.Has("steps") || !root.Member("steps").IsList() || root.Member("steps").Size() == 0)
        throw std::runtime_error(file.string() + ": expected {\"steps\": [...]} with at least one step");
    std::vector<Step> steps;
    root.Member("steps").ForEachEntry([&](size_t index, const engine::JsonValue& entry) {
        const engine::JsonValue j = entry.At("step " + std::to_string(index + 1));
        Step s;
        s.What = j.Member("what").String();
        if (auto rest = j.Find("rest")) {
            s.MinX = rest->Entry(0).Float();
            s.MaxX = rest->Entry(1).Float();
        }
        s.Cross = j.BoolOr("cross", false);
        s.Ending = j.BoolOr("ending", false);
        s.Kill = j.StringOr("kill", "");
        s.Take = j.StringOr("take", "");
        s.Open = j.StringOr("open", "");
        s.Timed = j.BoolOr("timed", false);
        if (auto angles = j.Find("angles")) {
            s.Angles.clear();
            angles->ForEachEntry([&](size_t, const engine::JsonValue& a) { s.Angles.push_back(static_cast<float>(a.Number(-360.0, 360.0))); });
        }
        if (!s.Cross && !s.Ending && !j.Has("rest"))
            throw std::runtime_error(file.string() + ": step \"" + s.What + "\" needs \"rest\", \"cross\" or \"ending\"");
        if (s.Angles.empty()) throw std::runtime_error(file.string() + ": step \"" + s.What + "\" has no angles");
        steps.push_back(std::move(s));
    });
    return steps;
}

struct Options {
    fs::path Out;
    fs::path Content = SLINGCELL_DEFAULT_CONTENT_DIR;
    fs::path Routes = SLINGCELL_REPLAYGEN_ROUTES;
    int From = 1;
    int To = 10;
    bool OpenChests = false;
    fs::path Keep;
};

constexpr const char* USAGE =
    "usage: replaygen OUT.jsonl [--from A] [--to B] [--keep RUN.jsonl] [--open-chests] [--content DIR] [--routes DIR]\n"
    "  Searches the launches of a recorded run through maps A to B along their routes and\n"
    "  writes it as a replay. --keep: RUN's frames up to its arrival on map A come first, so\n"
    "  the replay plays from map 1.\n";

int Usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

int Generate(const Options& o) {
    StartingContent content(o.Content, o.Keep.empty() ? o.From : 1);
    std::vector<Step> route;
    for (int n = o.From; n <= o.To; ++n) {
        std::vector<Step> steps = LoadRoute(o.Routes / ("Map_" + std::to_string(n) + "_.json"));
        route.insert(route.end(), steps.begin(), steps.end());
    }

    // The first map's arrival (its dialog), then the route.
    std::vector<engine::FrameInput> frames;
    {
        Game game(content.Dir());
        if (!o.Keep.empty()) {
            // The earlier recording up to the frame that brings the player onto map A.
            const engine::Replay kept = engine::Replay::Load(o.Keep, slingcell::app::APP_NAME);
            for (const engine::FrameInput& f : kept.Frames) {
                game.Run(f);
                frames.push_back(f);
                if (!game.InGame() || slingcell::GameManager::Health <= 0.0f) break;
                if (slingcell::GameManager::MapNum >= o.From) break;
            }
            if (!game.InGame() || slingcell::GameManager::MapNum != o.From) {
                std::fprintf(stderr, "replaygen: %s does not arrive on map %d (it ends on map %d)\n", o.Keep.c_str(), o.From,
                             slingcell::GameManager::MapNum);
                return 1;
            }
        } else {
            engine::FrameInput first = Frame(PRESS, false);
            if (o.OpenChests) first.KeysHeld.push_back(engine::Key::O);
            game.Run(first);
            frames.push_back(first);
        }
        if (Settle(game, frames, PRESS) != Settled::Resting) {
            std::fprintf(stderr, "replaygen: the player never came to rest on map %d\n", o.From);
            return 1;
        }
    }
    int tries = 0;
    for (const Step& step : route) {
        for (int launch = 0;; ++launch) {
            std::optional<Outcome> found = Search(content.Dir(), frames, step, tries);
            if (!found || (!found->Ok && launch == 3)) {
                std::fprintf(stderr, "replaygen: no launch found for \"%s\" (after %d tries)\n", step.What.c_str(), tries);
                return 1;
            }
            frames.insert(frames.end(), found->Frames.begin(), found->Frames.end());
            std::printf("%-50s rest x %6.2f  health %5.1f  frame %6zu  (%d tries)%s\n", step.What.c_str(), found->RestX,
                        found->Health, frames.size(), tries, found->Ok ? "" : "  on the way");
            std::fflush(stdout);
            if (found->Ok) break;
        }
    }

    // The whole file once more, as the test and the window will play it.
    Game check(content.Dir());
    for (const engine::FrameInput& f : frames) check.Run(f);
    const Step& last = route.back();
    const int expected = last.Cross ? o.To + 1 : o.To;
    const bool ended = !check.InGame();
    if (last.Ending ? !ended : (ended || slingcell::GameManager::MapNum != expected)) {
        std::fprintf(stderr, "replaygen: played again, the run ends %s on map %d, not as its last step \"%s\" says\n",
                     ended ? "in a credit" : "in the game", slingcell::GameManager::MapNum, last.What.c_str());
        return 1;
    }
    engine::ReplayWriter writer(o.Out, slingcell::app::APP_NAME, engine::ReplayHeader{"GameScene", {}});
    writer.WriteAll(frames);
    std::printf("%s: %zu frames (%.0f s), %s with %.1f health\n", o.Out.c_str(), frames.size(),
                static_cast<double>(frames.size()) * FRAME,
                ended ? "the credit rolled" : ("map " + std::to_string(slingcell::GameManager::MapNum) + " reached").c_str(),
                slingcell::GameManager::Health);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool toGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        try {
            if (arg == "--from" && hasValue) o.From = std::stoi(argv[++i]);
            else if (arg == "--to" && hasValue) o.To = std::stoi(argv[++i]), toGiven = true;
            else if (arg == "--content" && hasValue) o.Content = argv[++i];
            else if (arg == "--routes" && hasValue) o.Routes = argv[++i];
            else if (arg == "--keep" && hasValue) o.Keep = argv[++i];
            else if (arg == "--open-chests") o.OpenChests = true;
            else if (arg.starts_with("--") || !o.Out.empty()) return Usage();
            else o.Out = arg;
        } catch (const std::exception&) {
            return Usage();
        }
    }
    if (!toGiven) o.To = std::max(o.From, o.To);
    if (o.Out.empty() || o.From < 1 || o.To < o.From) return Usage();
    if (!o.Keep.empty() && (o.From < 2 || o.OpenChests)) return Usage();

    slingcell::app::RegisterAllComponents();
    // Thousands of games start and stop here; their log lines would drown the route.
    if (!std::getenv("REPLAYGEN_DEBUG")) engine::SetLogSink([](engine::LogLevel, std::string_view) {});
    try {
        return Generate(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "replaygen: %s\n", e.what());
        return 1;
    }
}
