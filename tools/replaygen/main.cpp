// replaygen: writes a recorded run (the engine's replay format) that takes the player
// from map 1 to map 10 of the game's own content and through map 10's mace wall, by searching for each launch on the
// real game: every candidate drag is tried on a fresh headless game that first replays
// the frames chosen so far, and the cheapest one that does the step's job is kept.
// Dialogs and chest messages are clicked away as a player would. The file plays back
// headless (tests/world) and in the window:
//   replaygen OUT.jsonl [--content DIR]
//   slingcell --replay OUT.jsonl --data-dir "$(mktemp -d)"
// Run it again whenever the maps or the game's physics change.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/GameSetup.h"
#include "engine/core/LoadError.h"
#include "engine/core/Log.h"
#include "engine/core/Replay.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/render/Animator.h"
#include "engine/platform/Paths.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "game/PlayerObserver.h"

namespace fs = std::filesystem;
using engine::Vec2;

namespace {

constexpr double FRAME = 1.0 / 60.0;
constexpr Vec2 PRESS{960.0f, 540.0f};   // the middle of the reference canvas
constexpr float MIN_DRAG = 64.0f;       // just beyond the 60-pixel dead zone
constexpr float MAX_DRAG = 483.0f;      // full strength
constexpr int SETTLE_FRAMES = 1200;

// Counts enemy hits while a game runs.
struct HitCounter {
    int Hits = 0;
    void Hit() { ++Hits; }
    HitCounter() { slingcell::PlayerObserver::OnDamaged.Subscribe<&HitCounter::Hit>(this); }
    ~HitCounter() { slingcell::PlayerObserver::OnDamaged.Unsubscribe<&HitCounter::Hit>(this); }
};

// One headless game on the real content, fresh settings, run by recorded frames.
class Game {
public:
    explicit Game(const fs::path& content) {
        std::random_device rd;
        data = fs::temp_directory_path() / ("slingcell-replaygen-" + std::to_string(rd()));
        fs::create_directories(data);
        engine::RuntimeOptions options;
        options.ContentDir = content;
        options.FixedFrameTime = FRAME;
        rt = std::make_unique<engine::Runtime>(options);
        slingcell::app::AppOptions appOptions;
        appOptions.ContentDir = content;
        appOptions.DataDir = data;
        slingcell::app::InstallSystems(*rt, appOptions, engine::Paths(data), /*persistent=*/false);
        rt->LoadSceneNow("GameScene");
    }
    ~Game() {
        rt.reset();
        std::error_code ec;
        fs::remove_all(data, ec);
    }

    void Run(const engine::FrameInput& frame) { rt->RunFrame(frame); }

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

// Runs idle frames until the player rests with the game running, clicking dialogs and
// chest messages away. False when the player died or never came to rest.
bool Settle(Game& game, std::vector<engine::FrameInput>& out, Vec2 mouse) {
    int still = 0;
    for (int i = 0; i < SETTLE_FRAMES; ++i) {
        engine::FrameInput f = Frame(mouse, false);
        if (game.rt->GetTime().TimeScale == 0.0f) {
            still = 0;
            if (!game.ActivePath("GameoverWindow").empty()) return false;
            const std::string story = game.ActivePath("StoryWindow");
            const std::string quit = game.ActivePath("MessageWindow").empty() ? std::string() : game.ActivePath("MessageWindow") + "/QuitButton";
            // One click completes a line being typed, the next shows the next one.
            if (!story.empty() && i % 3 == 0) f.Clicks.push_back(story);
            else if (!quit.empty() && story.empty() && i % 3 == 0) f.Clicks.push_back(quit);
        }
        game.Run(f);
        out.push_back(f);
        if (slingcell::GameManager::Health <= 0.0f) return false;
        const bool resting = game.rt->GetTime().TimeScale != 0.0f && game.Controller().IsGrounded() &&
                             game.Body().Velocity().Length() < 0.01f;
        still = resting ? still + 1 : 0;
        if (still >= 5) return true;
    }
    return false;
}

// What one step of the route must achieve.
struct Step {
    std::string What;
    float MinX = -1e9f, MaxX = 1e9f;   // where the player must come to rest
    bool Cross = false;                // on the next map instead (anywhere)
    std::string Kill;                  // a virus that must be dead
    std::string Take;                  // a cell that must be gone
    std::string Open;                  // a chest that must be open
    bool Timed = false;                // try waiting before the launch (moving saws)
    std::vector<float> Angles{35, 45, 25, 55, 15, 65, 75};
};

struct Outcome {
    bool Ok = false;
    bool Safe = false;   // at rest on the same map, unhurt and not invincible
    float RestX = 0.0f;
    bool Crossed = false;
    int MapNum = 0;
    float Health = 0.0f;
    std::vector<engine::FrameInput> Frames;
};

Outcome Try(const fs::path& content, const std::vector<engine::FrameInput>& prefix, const Step& step, int wait, float angle,
            float length) {
    Outcome result;
    Game game(content);
    for (const engine::FrameInput& f : prefix) game.Run(f);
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
    bool settled = false;
    try {
        settled = Settle(game, result.Frames, end);
    } catch (const engine::LoadError&) {
        // Over the finish line of the last map made so far: too far.
        result.Crossed = true;
        return result;
    }
    result.Crossed = slingcell::GameManager::MapNum == map + 1;
    result.RestX = game.Player().Position().x;
    result.MapNum = slingcell::GameManager::MapNum;
    result.Health = slingcell::GameManager::Health;
    if (std::getenv("REPLAYGEN_DEBUG"))
        std::fprintf(stderr, "try wait %d angle %.0f length %.0f: settled %d map %d x %.2f health %.1f timescale %.0f\n", wait, angle,
                     length, settled, slingcell::GameManager::MapNum, result.RestX, slingcell::GameManager::Health,
                     game.rt->GetTime().TimeScale);
    if (!settled || game.Invincible() || game.hits.Hits != hitsBefore) return result;
    result.Safe = slingcell::GameManager::MapNum == map;
    if (step.Cross) {
        result.Ok = result.Crossed;
        return result;
    }
    if (slingcell::GameManager::MapNum != map) return result;
    if (!step.Kill.empty()) {
        engine::SceneObject* virus = game.InMap(step.Kill);
        if (virus && !virus->IsDestroying() && virus->FindChild("Virus_Sprite")->ActiveSelf()) return result;
    }
    if (!step.Take.empty()) {
        engine::SceneObject* cell = game.InMap(step.Take);
        if (cell && !cell->IsDestroying()) return result;
    }
    if (!step.Open.empty()) {
        engine::SceneObject* chest = game.InMap(step.Open);
        if (!chest || !chest->GetComponent<engine::Animator>()->GetBool("IsOpen")) return result;
    }
    result.Ok = result.RestX >= step.MinX && result.RestX <= step.MaxX;
    return result;
}

// The cheapest launch that does the step: for each angle, a search over the drag length
// (a longer drag comes to rest farther on), shortest successful drag first. When no
// single launch does it, the safe launch that gets farthest (short of the step's window)
// is given back as progress, with Ok false.
std::optional<Outcome> Search(const fs::path& content, const std::vector<engine::FrameInput>& prefix, const Step& step, int& tries) {
    std::optional<Outcome> progress;
    const std::vector<int> waits = step.Timed ? std::vector<int>{0, 20, 40, 60, 80, 100, 120, 140, 160, 180} : std::vector<int>{0};
    for (int wait : waits) {
        for (float angle : step.Angles) {
            float lo = MIN_DRAG, hi = MAX_DRAG;
            std::optional<Outcome> best;
            for (int i = 0; i < 9 && hi - lo > 4.0f; ++i) {
                const float length = i == 0 ? lo : (lo + hi) * 0.5f;
                Outcome o = Try(content, prefix, step, wait, angle, length);
                ++tries;
                if (o.Safe && !o.Ok && o.RestX <= step.MaxX && (!progress || o.RestX > progress->RestX)) progress = o;
                if (o.Ok) {
                    best = std::move(o);
                    hi = length;      // a shorter one may do it too, for less health
                } else if (o.Crossed || (!step.Cross && o.RestX > step.MaxX)) {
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

std::vector<Step> Route() {
    auto reach = [](std::string what, float minX, float maxX) {
        Step s;
        s.What = std::move(what);
        s.MinX = minX;
        s.MaxX = maxX;
        return s;
    };
    auto cross = [](std::string what) {
        Step s;
        s.What = std::move(what);
        s.Cross = true;
        return s;
    };
    std::vector<Step> route;
    route.push_back(cross("map 1: to the exit"));
    route.push_back(reach("map 2: over the first gap", -18.5f, -11.5f));
    route.push_back(reach("map 2: over the second gap", -7.5f, 2.5f));
    route.push_back(reach("map 2: over the third gap", 6.5f, 15.5f));
    route.push_back(cross("map 2: over the last gap to the exit"));
    route.push_back(reach("map 3: onto the step", -1.5f, 5.5f));
    route.push_back(reach("map 3: onto the high ledge", 6.5f, 17.5f));
    route.push_back(cross("map 3: down to the exit"));
    Step v0 = reach("map 4: the low virus", -15.0f, -4.0f);
    v0.Kill = "Virus (0)";
    route.push_back(v0);
    Step v1 = reach("map 4: the middle virus", -1.0f, 7.0f);
    v1.Kill = "Virus (1)";
    route.push_back(v1);
    Step v2 = reach("map 4: the high virus", 8.0f, 17.0f);
    v2.Kill = "Virus (2)";
    route.push_back(v2);
    route.push_back(cross("map 4: through the open wall to the exit"));
    Step cell = reach("map 5: the healing cell", -1.0f, 20.0f);
    cell.Take = "Cell";
    cell.Angles = {55, 45, 65, 35, 75};
    route.push_back(cell);
    route.push_back(cross("map 5: to the exit"));
    Step enemy = reach("map 6: over the enemy", 9.0f, 22.0f);
    enemy.Angles = {55, 65, 45, 75};
    route.push_back(enemy);
    route.push_back(cross("map 6: to the exit"));
    Step block = reach("map 7: over the block and its saw", -11.0f, -2.0f);
    block.Angles = {65, 55, 75, 45};
    block.Timed = true;
    route.push_back(block);
    Step gap = reach("map 7: over the gap when the saw is away", 9.0f, 22.0f);
    gap.Timed = true;
    route.push_back(gap);
    route.push_back(cross("map 7: to the exit"));
    route.push_back(reach("map 8: over the river", 12.5f, 24.0f));
    route.push_back(cross("map 8: to the exit"));
    Step chest = reach("map 9: into the chest", 6.0f, 11.5f);
    chest.Open = "Chest";
    chest.Angles = {5, 10, 15, 25};
    route.push_back(chest);
    route.push_back(cross("map 9: over the mound to the exit"));
    route.push_back(reach("map 10: over the gap", -16.5f, -13.0f));
    Step w0 = reach("map 10: the first virus", -11.0f, -3.0f);
    w0.Kill = "Virus (0)";
    route.push_back(w0);
    Step w1 = reach("map 10: up the ledge to the second virus", -1.5f, 5.5f);
    w1.Kill = "Virus (1)";
    w1.Angles = {65, 55, 75, 45};
    route.push_back(w1);
    Step river = reach("map 10: over the river and its saw", 15.5f, 25.0f);
    river.Timed = true;
    route.push_back(river);
    Step w2 = reach("map 10: the last virus, past the moving saw", 15.5f, 25.5f);
    w2.Kill = "Virus (2)";
    w2.Timed = true;
    w2.Angles = {65, 75, 55, 85, 45};
    route.push_back(w2);
    // Map 11 is not made yet: the run ends past the open wall, short of the finish line.
    route.push_back(reach("map 10: through the open wall", 27.5f, 30.0f));
    return route;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path content = SLINGCELL_DEFAULT_CONTENT_DIR;
    fs::path out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--content") == 0 && i + 1 < argc) content = argv[++i];
        else if (out.empty()) out = argv[i];
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: replaygen OUT.jsonl [--content DIR]\n");
        return 2;
    }
    slingcell::app::RegisterAllComponents();
    // Thousands of games start and stop here; their log lines would drown the route.
    if (!std::getenv("REPLAYGEN_DEBUG")) engine::SetLogSink([](engine::LogLevel, std::string_view) {});

    // The first map's arrival (its dialog), then the route.
    std::vector<engine::FrameInput> frames;
    {
        Game game(content);
        if (!Settle(game, frames, PRESS)) {
            std::fprintf(stderr, "replaygen: the player never came to rest on map 1\n");
            return 1;
        }
    }
    int tries = 0;
    for (const Step& step : Route()) {
        for (int launch = 0;; ++launch) {
            std::optional<Outcome> found = Search(content, frames, step, tries);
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
    Game check(content);
    for (const engine::FrameInput& f : frames) check.Run(f);
    if (slingcell::GameManager::MapNum != 10 || check.Player().Position().x < 27.0f) {
        std::fprintf(stderr, "replaygen: played again, the run ends on map %d at x = %.2f, not past map 10's wall\n",
                     slingcell::GameManager::MapNum, check.Player().Position().x);
        return 1;
    }
    engine::ReplayWriter writer(out, engine::ReplayHeader{"GameScene", {}});
    for (const engine::FrameInput& f : frames) writer.Write(f);
    std::printf("%s: %zu frames (%.0f s), map %d reached with %.1f health\n", out.c_str(), frames.size(),
                static_cast<double>(frames.size()) * FRAME, slingcell::GameManager::MapNum, slingcell::GameManager::Health);
    return 0;
}
