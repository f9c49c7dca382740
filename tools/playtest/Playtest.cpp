#include "tools/playtest/Playtest.h"
#include "tools/playtest/InChild.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include <sys/wait.h>
#include <unistd.h>

#include "app/AppOptions.h"
#include "app/GameSetup.h"
#include "engine/core/Replay.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Body.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Animator.h"
#include "engine/platform/Paths.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "game/PlayerObserver.h"
#include "story/StoryManager.h"
#include "world/Chest.h"
#include "world/RiverGround.h"

namespace fs = std::filesystem;
using engine::Vec2;

namespace slingcell::playtest {

namespace {

constexpr double FRAME = 1.0 / 60.0;
constexpr Vec2 PRESS{960.0f, 540.0f};     // the middle of the reference canvas
constexpr int START_FRAMES = 60 * 20;     // to come to rest after the scene loads (dialogs included)
constexpr int FOLLOW_FRAMES = 60 * 40;    // a launch that has not come to rest by then never will
constexpr int STILL_FRAMES = 20;          // this long without moving is a rest
constexpr float STILL_DISTANCE = 0.002f;  // per frame
constexpr int PROBE_EVERY = 30;           // frames between launch attempts at a rest
constexpr int PROBES = 8;                 // four seconds of trying before it is a trap
constexpr float PROBE_PULL = 300.0f;      // straight up, a middling launch
constexpr float FALL_Y = -14.0f;          // below every ground: out of the world

fs::path FreshFolder(const fs::path& under, const std::string& what) {
    std::random_device rd;
    fs::path p = under / (what + "-" + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error(p.string() + ": cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Number(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", static_cast<double>(v));
    return b;
}

// Cuts the root object of that name (and the comma after it) out of a scene's text.
void RemoveRootObject(std::string& scene, const std::string& name) {
    const size_t named = scene.find("\"name\": \"" + name + "\"");
    if (named == std::string::npos) return;
    const size_t open = scene.rfind('{', named);
    int depth = 0;
    size_t end = open;
    for (; end < scene.size(); ++end) {
        if (scene[end] == '{') ++depth;
        if (scene[end] == '}' && --depth == 0) break;
    }
    const size_t comma = scene.find_first_not_of(" \n\r\t", end + 1);
    scene.erase(open, (comma != std::string::npos && scene[comma] == ',' ? comma + 1 : end + 1) - open);
}

// Counts knock-backs while a game runs.
struct HitCounter {
    int Hits = 0;
    void Hit() { ++Hits; }
    HitCounter() { PlayerObserver::OnDamaged.Subscribe<&HitCounter::Hit>(this); }
    ~HitCounter() { PlayerObserver::OnDamaged.Unsubscribe<&HitCounter::Hit>(this); }
    HitCounter(const HitCounter&) = delete;
    HitCounter& operator=(const HitCounter&) = delete;
};

engine::FrameInput Frame(Vec2 mouse, bool down) {
    engine::FrameInput f;
    f.FrameTime = FRAME;
    f.MousePosition = mouse;
    f.MouseDown = down;
    return f;
}

Vec2 DragEnd(float angleDegrees, float pull) {
    const float a = angleDegrees * engine::DEG_TO_RAD;
    // The launch goes opposite to the drag; the canvas's y grows upwards like the world's.
    return PRESS - Vec2{std::cos(a), std::sin(a)} * pull;
}

// One headless game on a content folder, in a data folder of its own, every frame
// recorded.
class Game {
public:
    // health: what the run has from the start (the route's arrival on a later map).
    Game(const fs::path& content, const fs::path& scratch, float health = 100.0f) : data(FreshFolder(scratch, "data")) {
        app::ResetCrossSceneState();
        engine::RuntimeOptions options;
        options.ContentDir = content;
        options.FixedFrameTime = FRAME;
        rt = std::make_unique<engine::Runtime>(options);
        app::AppOptions appOptions;
        appOptions.ContentDir = content;
        appOptions.DataDir = data;
        app::InstallSystems(*rt, appOptions, engine::Paths(slingcell::app::APP_NAME, data), /*persistent=*/false);
        rt->LoadSceneNow("GameScene");
        if (health != GameManager::Health) PlayerObserver::HealthChanged(health - GameManager::Health);
    }
    ~Game() {
        rt.reset();
        std::error_code ec;
        fs::remove_all(data, ec);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // One frame; a dialog or a chest message on the screen is clicked away every third
    // frame as a player would (one click completes a line, the next shows the next).
    void Run(engine::FrameInput f) {
        if (frames.size() % 3 == 0) {
            if (const std::string story = ActivePath("StoryWindow"); !story.empty()) f.Clicks.push_back(story);
            else if (const std::string message = ActivePath("MessageWindow"); !message.empty())
                f.Clicks.push_back(message + "/QuitButton");
        }
        rt->RunFrame(f);
        frames.push_back(std::move(f));
        WatchChest();
    }
    // Frames recorded before (a copy of a game so far), played again as they were.
    void Replay(const std::vector<engine::FrameInput>& recorded) {
        for (const engine::FrameInput& f : recorded) {
            rt->RunFrame(f);
            frames.push_back(f);
            WatchChest();
        }
    }
    void Idle(int count, Vec2 mouse = PRESS) {
        for (int i = 0; i < count; ++i) Run(Frame(mouse, false));
    }

    bool InGame() const { return rt->SceneName() == "GameScene"; }
    bool Frozen() const { return rt->GetTime().TimeScale == 0.0f; }
    bool GameOver() { return !ActivePath("GameoverWindow").empty() || GameManager::Health <= 0.0f; }
    engine::SceneObject& Player() { return *rt->FindIncludingInactive("Player"); }
    engine::Body& Body() { return *Player().GetComponent<engine::Body>(); }
    PlayerController& Controller() { return *Player().GetComponent<PlayerController>(); }
    bool Invincible() { return rt->Project().LayerName(Player().Layer()) != "Player"; }
    std::string ActivePath(const std::string& name) {
        engine::SceneObject* o = rt->FindIncludingInactive(name);
        return o && o->ActiveInHierarchy() ? o->Path() : std::string();
    }
    float PlayerRadius() {
        auto* circle = Player().GetComponent<engine::CircleCollider>();
        return (circle ? circle->Radius : 0.5f) * std::fabs(Player().LocalScale().y);
    }
    // What the ground test finds under the cell: its layer name, or "" for none.
    std::string GroundUnder() {
        auto hit = engine::PhysicsWorld::Of(*rt).CircleCast(Player().Position(), PlayerController::GROUND_CAST_RADIUS, {0.0f, -1.0f},
                                                             PlayerController::GROUND_CAST_DISTANCE,
                                                             rt->Project().LayerMask({"Cliff", "Bottom"}));
        if (!hit || !hit->HitBody || !hit->HitCollider) return "";
        return std::string(rt->Project().LayerName(hit->HitCollider->Object().Layer()));
    }
    bool TouchingRiver() {
        auto hit = engine::PhysicsWorld::Of(*rt).CircleCast(Player().Position(), PlayerRadius() + 0.05f, {0.0f, -1.0f}, 0.01f,
                                                             rt->Project().LayerMask({"Hazard"}));
        return hit && hit->HitCollider && hit->HitCollider->Object().GetComponent<RiverGround>();
    }

    // A press, a drag to `end` and a release, as three frames.
    void Drag(Vec2 end) {
        Run(Frame(PRESS, true));
        Run(Frame(end, true));
        Run(Frame(end, false));
    }

    // Whether a chest's lid has opened and its text (which stops play and takes the
    // next press) is still to come.
    [[nodiscard]] bool ChestTextDue() const { return frames.size() <= chestTextDue; }

    std::unique_ptr<engine::Runtime> rt;
    std::vector<engine::FrameInput> frames;
    HitCounter hits;

private:
    // A map has at most one chest; its lid is looked for once the map is there and
    // watched every frame for opening.
    void WatchChest() {
        if (!InGame()) return;
        if (GameManager::MapNum != chestMap) {
            chestMap = GameManager::MapNum;
            chest = {};
            chestLooked = false;
        }
        if (!chestLooked) {
            if (engine::SceneObject* root = rt->FindIncludingInactive("Map_" + std::to_string(chestMap) + "_(Clone)")) {
                chestLooked = true;
                engine::SceneObject* c = root->FindChild("Chest");
                if (c && c->GetComponent<engine::Animator>()) chest = c->GetHandle();
                lidOpen = c && c->GetComponent<engine::Animator>() && c->GetComponent<engine::Animator>()->GetBool("IsOpen");
            }
        }
        engine::SceneObject* c = chest.Get();
        if (!c || lidOpen) return;
        if (c->GetComponent<engine::Animator>()->GetBool("IsOpen")) {
            lidOpen = true;
            chestTextDue = frames.size() + static_cast<size_t>(std::ceil(Chest::OPEN_DELAY_SECONDS * 60.0)) + 2;
        }
    }

    fs::path data;
    int chestMap = -1;
    bool chestLooked = false, lidOpen = false;
    engine::ObjectHandle chest;
    size_t chestTextDue = 0;
};

// Runs idle frames until the cell has lain still (unfrozen) for STILL_FRAMES; false when
// it does not within maxFrames, dies, falls or the game scene is left.
bool UntilStill(Game& game, int maxFrames) {
    Vec2 last = game.Player().Position();
    int still = 0;
    for (int i = 0; i < maxFrames; ++i) {
        game.Idle(1);
        if (!game.InGame() || game.GameOver()) return false;
        const Vec2 now = game.Player().Position();
        if (now.y < FALL_Y) return false;
        if (game.Frozen()) continue;
        still = Vec2::Distance(now, last) < STILL_DISTANCE ? still + 1 : 0;
        last = now;
        if (still >= STILL_FRAMES) return true;
    }
    return false;
}

// A press, a straight-up drag and a release at a rest: whether the cell launched (the
// launch takes its cost from health at once).
bool ProbeLaunches(Game& game) {
    const float before = GameManager::Health;
    const int hits = game.hits.Hits;
    game.Drag(DragEnd(90.0f, PROBE_PULL));
    return GameManager::Health < before - 0.5f && game.hits.Hits == hits;
}

std::string RestWords(Game& game) {
    const std::string ground = game.GroundUnder();
    const bool invincible = game.Invincible();
    if (game.TouchingRiver() && !ground.empty()) return "held where a river meets the ground";
    if (game.TouchingRiver()) return "held in a river";
    if (ground.empty()) return invincible ? "wedged off the ground, invincible" : "wedged off the ground";
    if (invincible) return ground == "Bottom" ? "invincible on soft ground" : "invincible on solid ground";
    return "on the ground but no launch happens";
}

std::string PlaceText(Game& game) {
    const Vec2 p = game.Player().Position();
    return "on map " + std::to_string(GameManager::MapNum) + " at (" + Number(p.x) + ", " + Number(p.y) + ")";
}

// Whether the cell put on a spot stands there: at rest, unhurt, able to launch.
bool Stands(Game& game, int map, Vec2 spot) {
    return UntilStill(game, START_FRAMES) && !game.Invincible() && game.hits.Hits == 0 && GameManager::MapNum == map &&
           !game.GroundUnder().empty() && Vec2::Distance(game.Player().Position(), spot) <= 1.0f;
}

// One launch from where the cell stands, followed until it rests (and a launch from
// there is tried) or the trial ends otherwise.
Trial Follow(Game& game, const Aim& aim) {
    Trial t;
    game.Idle(aim.Wait);
    const float before = GameManager::Health;
    game.Drag(DragEnd(aim.Angle, aim.Pull));
    t.Launched = GameManager::Health < before;

    Vec2 last = game.Player().Position();
    int still = 0;
    int probes = 0;
    for (int i = 0; i < FOLLOW_FRAMES; ++i) {
        if (!game.InGame() || StoryManager::IsEndingCredit) {
            t.Result = End::Ended;
            t.What = "an ending's credit rolled";
            break;
        }
        if (game.GameOver()) {
            t.Result = End::Died;
            t.What = "health ran out " + PlaceText(game) + " after " + std::to_string(game.hits.Hits) + " hits";
            break;
        }
        const Vec2 now = game.Player().Position();
        if (now.y < FALL_Y) {
            t.Result = End::Fell;
            t.What = "fell out of the world " + PlaceText(game);
            break;
        }
        if (!game.Frozen()) {
            still = Vec2::Distance(now, last) < STILL_DISTANCE ? still + 1 : 0;
            last = now;
        }
        if (still >= STILL_FRAMES && !game.Frozen() && game.ActivePath("StoryWindow").empty() &&
            game.ActivePath("MessageWindow").empty()) {
            const std::string words = RestWords(game);
            const std::string place = PlaceText(game);
            t.Map = GameManager::MapNum;
            t.Rest = now;
            if (ProbeLaunches(game)) {
                t.Result = End::Rests;
                t.What = "rests " + place;
                break;
            }
            if (++probes >= PROBES) {
                t.Result = End::Trapped;
                t.What = words + " " + place + ": no launch for " + std::to_string(PROBES * PROBE_EVERY / 60) + " s";
                break;
            }
            game.Idle(PROBE_EVERY - 3);
            last = game.Player().Position();
            still = Vec2::Distance(last, now) < STILL_DISTANCE * PROBE_EVERY ? STILL_FRAMES : 0;
            continue;
        }
        game.Idle(1);
        if (std::getenv("PLAYTEST_TRACE") && i % 30 == 0)
            std::fprintf(stderr, "frame %d: %s v (%.2f, %.2f) %s ground %s\n", i, PlaceText(game).c_str(), game.Body().Velocity().x,
                         game.Body().Velocity().y, game.Invincible() ? "invincible" : "", game.GroundUnder().c_str());
        if (i == FOLLOW_FRAMES - 1) {
            t.Result = End::Restless;
            t.What = "still moving after " + std::to_string(FOLLOW_FRAMES / 60) + " s " + PlaceText(game);
        }
    }
    if (t.Result != End::Rests && t.Result != End::Trapped) {
        t.Map = GameManager::MapNum;
        if (game.InGame()) t.Rest = game.Player().Position();
    }
    t.Hits = game.hits.Hits;
    t.Health = GameManager::Health;
    t.Frames = std::move(game.frames);
    return t;
}

// A trial as a child writes it back: the frames from `from` on.
void PutTrial(Wire& w, const Trial& t, size_t from, bool frames) {
    w.Put(static_cast<int>(t.Result));
    w.PutText(t.What);
    w.Put(t.Map);
    w.Put(t.Rest.x);
    w.Put(t.Rest.y);
    w.Put(t.Hits);
    w.Put(t.Health);
    w.Put(t.Launched);
    w.PutFrames(frames ? t.Frames : std::vector<engine::FrameInput>{}, frames ? from : 0);
}
Trial GetTrial(Wire& w, const std::vector<engine::FrameInput>& before) {
    Trial t;
    t.Result = static_cast<End>(w.Get<int>());
    t.What = w.GetText();
    t.Map = w.Get<int>();
    t.Rest.x = w.Get<float>();
    t.Rest.y = w.Get<float>();
    t.Hits = w.Get<int>();
    t.Health = w.Get<float>();
    t.Launched = w.Get<bool>();
    std::vector<engine::FrameInput> after;
    w.GetFrames(after);
    if (!after.empty()) {
        t.Frames = before;
        t.Frames.insert(t.Frames.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
    }
    return t;
}

}  // namespace

std::string Describe(const Aim& aim) {
    std::string s = "angle " + Number(aim.Angle) + " pull " + Number(aim.Pull);
    if (aim.Wait > 0) s += " after " + std::to_string(aim.Wait) + " frames";
    return s;
}

std::string Describe(const Spot& spot) {
    return spot.Kind + " (" + Number(spot.Position.x) + ", " + Number(spot.Position.y) + ")";
}

Grid CiGrid() {
    Grid g;
    g.Spacing = 3.0f;
    g.Angles = {15, 40, 65, 90, 115, 140, 165};
    g.Pulls = {40, 200, 340, 483};
    g.Waits = {0};
    return g;
}

Grid DenseGrid() {
    Grid g;
    g.Spacing = 1.0f;
    for (float a = -20; a <= 200.0f; a += 10.0f) g.Angles.push_back(a);
    g.Pulls = {40, 90, 140, 190, 240, 290, 340, 390, 440, 483, 700};
    g.Waits = {0, 60};
    return g;
}

bool IsFailure(End end) { return end == End::Trapped || end == End::Fell || end == End::Died || end == End::Restless; }

const char* Name(End end) {
    switch (end) {
        case End::Rests: return "rests";
        case End::Ended: return "ending";
        case End::Trapped: return "trapped";
        case End::Fell: return "fell out of the world";
        case End::Died: return "died";
        case End::Restless: return "never rests";
        case End::BadSpot: return "no place to stand";
    }
    return "?";
}

Playtester::Playtester(fs::path contentDir) : content(std::move(contentDir)) {
    app::RegisterAllComponents();
    scratch = FreshFolder(fs::temp_directory_path(), "slingcell-playtest");
    sceneText = ReadAll(content / "scenes" / "GameScene.json");
}

Playtester::~Playtester() {
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

fs::path Playtester::SpotContent(int map, Vec2 spot) {
    const std::string key = std::to_string(map) + " " + Number(spot.x) + " " + Number(spot.y);
    if (auto it = spotContents.find(key); it != spotContents.end()) return it->second;
    const fs::path dir = FreshFolder(scratch, "content");
    for (const auto& entry : fs::directory_iterator(content))
        if (entry.path().filename() != "scenes") fs::create_symlink(fs::absolute(entry.path()), dir / entry.path().filename());
    fs::create_directories(dir / "scenes");
    for (const auto& entry : fs::directory_iterator(content / "scenes"))
        if (entry.path().filename() != "GameScene.json")
            fs::create_symlink(fs::absolute(entry.path()), dir / "scenes" / entry.path().filename());
    std::string scene = sceneText;
    // The whole number, whichever map the content's own run starts on.
    const std::string start = "\"StartMapNum\": ";
    const size_t at = scene.find(start);
    const size_t digits = at == std::string::npos ? at : scene.find_first_not_of("0123456789", at + start.size());
    if (digits == std::string::npos || digits == at + start.size())
        throw std::runtime_error("the game scene has no \"StartMapNum\" to start elsewhere");
    scene.replace(at, digits - at, start + std::to_string(map));
    // The player's place: the first "position" after the object named "Player".
    const size_t player = scene.find("\"name\": \"Player\"");
    const size_t open = player == std::string::npos ? player : scene.find("\"position\"", player);
    const size_t from = open == std::string::npos ? open : scene.find('[', open);
    const size_t to = from == std::string::npos ? from : scene.find(']', from);
    if (to == std::string::npos) throw std::runtime_error("the game scene does not say where the player starts");
    scene.replace(from, to + 1 - from, "[" + Number(spot.x) + ", " + Number(spot.y) + "]");
    // Without the account client: it would start the local server in every one of the
    // thousands of games, and no gameplay depends on it.
    RemoveRootObject(scene, "PlayfabManager");
    std::ofstream(dir / "scenes" / "GameScene.json", std::ios::binary) << scene;
    spotContents.emplace(key, dir);
    return dir;
}

Trial Playtester::Launch(int map, Vec2 spot, const Aim& aim) {
    Game game(SpotContent(map, spot), scratch);
    if (!Stands(game, map, spot)) {
        Trial t;
        t.Result = End::BadSpot;
        t.What = "the cell put there does not stand " + PlaceText(game);
        t.Frames = std::move(game.frames);
        return t;
    }
    return Follow(game, aim);
}

std::vector<Trial> Playtester::LaunchAll(int map, Vec2 spot, const std::vector<Aim>& aims) {
    std::vector<Trial> trials;
    Game game(SpotContent(map, spot), scratch);
    if (!Stands(game, map, spot)) {
        Trial t;
        t.Result = End::BadSpot;
        t.What = "the cell put there does not stand " + PlaceText(game);
        trials.assign(aims.size(), t);
        return trials;
    }
    const size_t standing = game.frames.size();
    // Room for a launch's frames, so that the copy does not move them all.
    int longestWait = 0;
    for (const Aim& aim : aims) longestWait = std::max(longestWait, aim.Wait);
    game.frames.reserve(standing + static_cast<size_t>(longestWait + FOLLOW_FRAMES + (PROBES + 1) * PROBE_EVERY + 8));
    for (const Aim& aim : aims) {
        // Only a failure's frames come back: they are what its replay shows.
        std::optional<Wire> answer = InChild([&](Wire& w) {
            const Trial t = Follow(game, aim);
            PutTrial(w, t, standing, IsFailure(t.Result));
        });
        trials.push_back(answer ? GetTrial(*answer, game.frames) : Launch(map, spot, aim));
    }
    return trials;
}

std::string Playtester::WriteReplay(const Trial& trial, int map, Vec2 spot, const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path spotContent = SpotContent(map, spot);
    // A content folder that outlives the search: links to the real content and the scene.
    const fs::path kept = fs::absolute(dir / "content");
    std::error_code ec;
    fs::remove_all(kept, ec);
    fs::create_directories(kept / "scenes");
    for (const auto& entry : fs::directory_iterator(content))
        if (entry.path().filename() != "scenes") fs::create_symlink(fs::absolute(entry.path()), kept / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(content / "scenes"))
        if (entry.path().filename() != "GameScene.json")
            fs::create_symlink(fs::absolute(entry.path()), kept / "scenes" / entry.path().filename());
    fs::copy_file(spotContent / "scenes" / "GameScene.json", kept / "scenes" / "GameScene.json", fs::copy_options::overwrite_existing);
    const fs::path replay = fs::absolute(dir / "replay.jsonl");
    {
        engine::ReplayWriter writer(replay, slingcell::app::APP_NAME, engine::ReplayHeader{"GameScene", {}});
        writer.WriteAll(trial.Frames);
    }
    const std::string command = "slingcell --content " + kept.string() + " --replay " + replay.string();
    std::ofstream(dir / "README") << trial.What << "\n" << command << "\n";
    return command;
}

// ---- spots ----

std::vector<Spot> Playtester::Spots(int map, const Grid& grid, const std::vector<Vec2>& routeRests) {
    std::vector<Spot> candidates;
    // Entry points (where a neighbour's line puts the cell) and the start point.
    Game game(SpotContent(map, {-6.0f, -3.2f}), scratch);
    game.Idle(2);
    engine::PhysicsWorld& world = engine::PhysicsWorld::Of(*game.rt);
    const engine::ProjectSettings& project = game.rt->Project();
    const uint32_t ground = project.LayerMask({"Cliff", "Bottom"});
    const uint32_t solid = project.LayerMask({"Cliff", "Bottom", "Enemy", "Hazard"});
    const float radius = game.PlayerRadius();
    // The resting centre of a cell dropped at x from just above `top`, if it meets ground.
    auto surface = [&](float x, float top) -> std::optional<Vec2> {
        auto hit = world.CircleCast({x, top + 0.5f + radius}, radius, {0.0f, -1.0f}, 1.0f + radius, ground);
        if (!hit || hit->Distance <= 0.0f) return std::nullopt;
        // Nothing that hurts or stands in the way where the cell would be.
        auto blocked = world.CircleCast(hit->Point + Vec2{0.0f, 0.05f}, radius, {0.0f, 1.0f}, 0.01f, solid);
        if (blocked && blocked->Distance <= 0.0f) return std::nullopt;
        return hit->Point + Vec2{0.0f, 0.02f};
    };
    auto drop = [&](float x) -> std::optional<Vec2> {
        auto hit = world.CircleCast({x, 15.5f}, radius, {0.0f, -1.0f}, 30.0f, ground);
        if (!hit) return std::nullopt;
        return hit->Point + Vec2{0.0f, 0.02f};
    };
    if (map > 1)
        if (auto p = drop(-30.5f)) candidates.push_back({*p, "entry"});
    if (auto p = drop(30.5f)) candidates.push_back({*p, "entry"});
    candidates.push_back({{-6.0f, -3.2f}, "start"});
    for (Vec2 r : routeRests) candidates.push_back({r + Vec2{0.0f, 0.02f}, "route"});
    // The tops of the grounds: every grid.Spacing units along each.
    world.ForEachColliderBounds([&](const engine::Collider& collider, Vec2 lower, Vec2 upper) {
        if (collider.IsTrigger || (world.LayerCategory(collider.Object().Layer()) & ground) == 0) return;
        const float left = std::max(lower.x, -31.0f) + radius;
        const float right = std::min(upper.x, 31.0f) - radius;
        if (right < left || upper.y > 16.0f) return;
        const int n = std::max(1, static_cast<int>(std::floor((right - left) / grid.Spacing)) + 1);
        const float step = n > 1 ? (right - left) / static_cast<float>(n - 1) : 0.0f;
        for (int i = 0; i < n; ++i) {
            const float x = n > 1 ? left + step * static_cast<float>(i) : (left + right) * 0.5f;
            if (auto p = surface(x, upper.y)) candidates.push_back({*p, "ground"});
        }
    });
    // Each kept once (the first of those closer than half a unit), and only where a cell
    // put there stands.
    std::vector<Spot> spots;
    for (const Spot& c : candidates) {
        if (std::any_of(spots.begin(), spots.end(), [&](const Spot& s) { return Vec2::Distance(s.Position, c.Position) < 0.5f; }))
            continue;
        Game probe(SpotContent(map, c.Position), scratch);
        if (!UntilStill(probe, START_FRAMES) || probe.Invincible() || probe.hits.Hits > 0 || GameManager::MapNum != map ||
            probe.GroundUnder().empty() || Vec2::Distance(probe.Player().Position(), c.Position) > 1.0f)
            continue;
        spots.push_back(c);
    }
    return spots;
}

std::map<int, std::vector<Vec2>> RouteRests(const fs::path& content, const fs::path& replay) {
    std::map<int, std::vector<Vec2>> rests;
    if (!fs::exists(replay)) return rests;
    const engine::Replay recorded = engine::Replay::Load(replay, slingcell::app::APP_NAME);
    app::RegisterAllComponents();
    const fs::path scratch = FreshFolder(fs::temp_directory_path(), "slingcell-playtest-route");
    {
        Game game(content, scratch);
        bool wasDown = false;
        for (const engine::FrameInput& f : recorded.Frames) {
            if (f.MouseDown && !wasDown && game.InGame() && game.Controller().IsGrounded())
                rests[GameManager::MapNum].push_back(game.Player().Position());
            wasDown = f.MouseDown;
            game.rt->RunFrame(f);
        }
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return rests;
}

// ---- the trap search ----

std::vector<TrapFinding> SearchTraps(Playtester& tester, int map, const Grid& grid, const std::vector<Vec2>& routeRests,
                                     SearchStats* stats) {
    std::vector<TrapFinding> found;
    const std::vector<Spot> spots = tester.Spots(map, grid, routeRests);
    if (stats) stats->Spots += static_cast<int>(spots.size());
    std::vector<Aim> aims;
    for (int wait : grid.Waits)
        for (float angle : grid.Angles)
            for (float pull : grid.Pulls) aims.push_back(Aim{angle, pull, wait});
    for (const Spot& spot : spots) {
        std::vector<Trial> trials = tester.LaunchAll(map, spot.Position, aims);
        for (size_t i = 0; i < aims.size(); ++i) {
            if (stats) ++stats->Trials;
            if (IsFailure(trials[i].Result)) found.push_back({map, spot, aims[i], std::move(trials[i])});
        }
    }
    return found;
}

std::string Describe(const TrapFinding& f) {
    return "map " + std::to_string(f.Map) + ", from " + Describe(f.From) + ", " + Describe(f.With) + ": " + Name(f.Outcome.Result) +
           ", " + f.Outcome.What;
}

// ---- the route's figures ----

std::map<int, RouteFigures> MeasureRoute(const fs::path& content, const fs::path& replay) {
    std::map<int, RouteFigures> figures;
    const engine::Replay recorded = engine::Replay::Load(replay, slingcell::app::APP_NAME);
    app::RegisterAllComponents();
    const fs::path scratch = FreshFolder(fs::temp_directory_path(), "slingcell-playtest-route");
    {
        Game game(content, scratch);
        int map = 0;
        float health = GameManager::Health;
        bool wasDown = false;
        for (const engine::FrameInput& f : recorded.Frames) {
            const bool release = wasDown && !f.MouseDown;
            const int hits = game.hits.Hits;
            wasDown = f.MouseDown;
            game.rt->RunFrame(f);
            if (!game.InGame()) break;
            if (GameManager::MapNum != map) {
                map = GameManager::MapNum;
                figures[map].Map = map;
                figures[map].ArrivalHealth = health;
                figures[map].LowestHealth = health;
            }
            RouteFigures& r = figures[map];
            const float change = GameManager::Health - health;
            if (change < 0.0f) r.Spent -= change;
            if (change > 0.0f) r.Gained += change;
            if (release && change < 0.0f && game.hits.Hits == hits) ++r.Launches;
            health = GameManager::Health;
            r.LowestHealth = std::min(r.LowestHealth, health);
        }
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return figures;
}

// ---- routes ----

std::vector<RouteStep> LoadRoute(const fs::path& file) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(ReadAll(file));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
    if (!doc.is_object() || !doc.contains("steps") || !doc["steps"].is_array() || doc["steps"].empty())
        throw std::runtime_error(file.string() + ": expected {\"steps\": [...]} with at least one step");
    std::vector<RouteStep> steps;
    for (const nlohmann::json& j : doc["steps"]) {
        RouteStep s;
        try {
            s.What = j.at("what").get<std::string>();
            if (j.contains("rest")) {
                s.MinX = j["rest"].at(0).get<float>();
                s.MaxX = j["rest"].at(1).get<float>();
            }
            s.Cross = j.value("cross", false);
            s.Ending = j.value("ending", false);
            s.Kill = j.value("kill", std::string());
            s.Take = j.value("take", std::string());
            s.Open = j.value("open", std::string());
            s.Timed = j.value("timed", false);
            if (j.contains("angles")) s.Angles = j["angles"].get<std::vector<float>>();
        } catch (const nlohmann::json::exception& e) {
            throw std::runtime_error(file.string() + ": step " + std::to_string(steps.size() + 1) + ": " + e.what());
        }
        if (!s.Cross && !s.Ending && !j.contains("rest"))
            throw std::runtime_error(file.string() + ": step \"" + s.What + "\" needs \"rest\", \"cross\" or \"ending\"");
        if (s.Angles.empty()) throw std::runtime_error(file.string() + ": step \"" + s.What + "\" has no angles");
        steps.push_back(std::move(s));
    }
    return steps;
}

// ---- the noisy player ----

namespace {

constexpr float MIN_DRAG = 64.0f;   // just beyond the dead zone
constexpr float MAX_DRAG = 483.0f;  // full strength
constexpr int SETTLE_FRAMES = 60 * 20;

// A game of a trial so far: the content it started on, its health, its frames.
struct Session {
    fs::path Content;
    float Health = 100.0f;
    std::vector<engine::FrameInput> Frames;
};

// Whether the step's goals hold in the game now (the cell at rest on `map`).
bool StepDone(Game& game, int map, const RouteStep& step) {
    engine::SceneObject* root = game.rt->FindIncludingInactive("Map_" + std::to_string(map) + "_(Clone)");
    auto inMap = [&](const std::string& name) { return root ? root->FindChild(name) : nullptr; };
    if (!step.Kill.empty()) {
        engine::SceneObject* virus = inMap(step.Kill);
        if (virus && !virus->IsDestroying()) {
            engine::SceneObject* sprite = virus->FindChild("Virus_Sprite");
            if (sprite && sprite->ActiveSelf()) return false;
        }
    }
    if (!step.Take.empty()) {
        engine::SceneObject* cell = inMap(step.Take);
        if (cell && !cell->IsDestroying()) return false;
    }
    if (!step.Open.empty()) {
        engine::SceneObject* chest = inMap(step.Open);
        auto* animator = chest ? chest->GetComponent<engine::Animator>() : nullptr;
        if (!animator || !animator->GetBool("IsOpen")) return false;
    }
    const float x = game.Player().Position().x;
    return x >= step.MinX && x <= step.MaxX;
}

enum class Settle { Rests, Crossed, Back, Died, Ended, Stuck };

// Where a launch came down in a river, if it did: the current carries the cell back
// from there, so where it rests says nothing about how far the launch flew.
struct RiverLanding {
    bool Carried = false;
    float X = 0.0f;
};

// Idle frames until the cell lies still (dialogs clicked away), or it leaves the map,
// dies or an ending starts. A chest whose lid opened shows its text a moment later, and
// the text stops play: a launch pressed just then is lost. So a rest only counts once
// the text has come and gone, as a player waits for it and closes it before aiming.
Settle SettleAfterLaunch(Game& game, int map, RiverLanding* landing = nullptr) {
    Vec2 last = game.Player().Position();
    int still = 0;
    for (int i = 0; i < SETTLE_FRAMES; ++i) {
        game.Idle(1);
        if (landing && !landing->Carried && game.InGame() && RiverGround::Carries(game.Body())) {
            landing->Carried = true;
            landing->X = game.Player().Position().x;
        }
        if (!game.InGame() || StoryManager::IsEndingCredit) return Settle::Ended;
        if (game.GameOver()) return Settle::Died;
        if (GameManager::MapNum > map) return Settle::Crossed;
        if (GameManager::MapNum < map) return Settle::Back;
        const Vec2 now = game.Player().Position();
        if (now.y < FALL_Y) return Settle::Stuck;
        if (game.Frozen()) continue;
        still = Vec2::Distance(now, last) < STILL_DISTANCE ? still + 1 : 0;
        last = now;
        if (still >= STILL_FRAMES && !game.ChestTextDue() && game.ActivePath("MessageWindow").empty() && game.ActivePath("StoryWindow").empty())
            return Settle::Rests;
    }
    return Settle::Stuck;
}

// Whether the cell at rest can launch again soon: on the player layer and grounded
// within four seconds (the end of invincibility comes a quarter second after soft
// ground), without being thrown anywhere.
bool FreeWithin(Game& game, int map) {
    for (int i = 0; i < PROBES * PROBE_EVERY; ++i) {
        if (!game.Invincible() && !game.GroundUnder().empty()) return true;
        game.Idle(1);
        if (GameManager::MapNum != map || game.GameOver()) return false;
    }
    return false;
}

struct Planned {
    Aim With;
    bool Done = false;   // does the step (else only gets closer)
};

class Planner {
public:
    Planner(const fs::path& scratch, int map, bool runUps) : scratch(scratch), map(map), runUps(runUps) {}

    // The launch the route planner would make from the session's state: for each wait
    // and angle, the shortest drag that does the step (a search over the drag length),
    // then steep launches up along a wall. When no launch does the step, the safe launch
    // that ends closest to the step's window; when none gets closer, a launch to a place
    // from which one does the step, the nearest such place first (a hop back from the foot
    // of a wall for a run-up, as a player backs off); failing that, the safe launch that
    // ends farthest from here.
    std::optional<Planned> Plan(const Session& s, const RouteStep& step, float hereX) {
        allDied = false;
        Found found = Find(s, step, hereX, /*places=*/true);
        if (found.Done) return found.Done;
        if (found.Progress) return found.Progress;
        std::stable_sort(found.Places.begin(), found.Places.end(), [&](const Place& a, const Place& b) {
            return std::fabs(a.RestX - hereX) < std::fabs(b.RestX - hereX);
        });
        for (size_t i = 0; runUps && i < found.Places.size() && i < PLACES_LOOKED_AT; ++i) {
            Place& place = found.Places[i];
            const Session there{s.Content, s.Health, std::move(place.Frames)};
            if (Find(there, step, place.RestX, /*places=*/false).Done) return Planned{place.With, false};
        }
        if (found.Fallback) return found.Fallback;
        // Nothing safe at all: when every launch tried killed the cell or left it less
        // health than the cheapest launch costs (the next one kills it), it was as good as dead.
        const auto spent = static_cast<int>(std::count_if(found.Left.begin(), found.Left.end(), [&](float left) { return left <= found.LeastCost; }));
        allDied = found.Tries > 0 && found.Deaths + spent == found.Tries;
        if (std::getenv("PLAYTEST_TRACE"))
            std::fprintf(stderr, "    nothing safe: %d tries, %d deaths, %zu places\n", found.Tries, found.Deaths, found.Places.size());
        return std::nullopt;
    }

    // Whether the last Plan that found nothing found only launches that kill.
    [[nodiscard]] bool AllDied() const { return allDied; }

private:
    static constexpr size_t PLACES_LOOKED_AT = 4;

    // A safe rest a launch reaches, with the frames up to it, to plan on from.
    struct Place {
        Aim With;
        float RestX = 0.0f;
        std::vector<engine::FrameInput> Frames;
    };
    struct Found {
        std::optional<Planned> Done, Progress, Fallback;
        std::vector<Place> Places;
        int Tries = 0, Deaths = 0;
        float LeastCost = 1e9f;          // the cheapest launch's cost
        std::vector<float> Left;         // health left by the launches that did not kill
    };

    Found Find(const Session& s, const RouteStep& step, float hereX, bool places) {
        base.reset();
        struct Done {
            std::unique_ptr<Game>& Base;
            ~Done() { Base.reset(); }
        } done{base};
        Found found;
        float progressGap = 1e9f, fallbackDistance = 0.0f;
        auto consider = [&](const Aim& aim, Outcome& o) {
            ++found.Tries;
            if (o.Died) ++found.Deaths;
            else found.Left.push_back(o.Left);
            if (o.Cost > 0.0f) found.LeastCost = std::min(found.LeastCost, o.Cost);
            if (!o.Safe || o.Ok) return;
            const float gap = Gap(step, o.RestX);
            const float moved = std::fabs(o.RestX - hereX);
            // Closer to the step's window (the finish line for a crossing) by at least
            // half a unit than here.
            if (gap < progressGap && gap < Gap(step, hereX) - 0.5f) {
                found.Progress = Planned{aim, false};
                progressGap = gap;
            }
            // Failing all else, a safe launch elsewhere: the farthest from here.
            if (moved > 0.5f && moved > fallbackDistance) {
                found.Fallback = Planned{aim, false};
                fallbackDistance = moved;
            }
            if (places && moved > 0.5f &&
                std::none_of(found.Places.begin(), found.Places.end(), [&](const Place& p) { return std::fabs(p.RestX - o.RestX) < 0.5f; }))
                found.Places.push_back(Place{aim, o.RestX, std::move(o.Frames)});
        };
        const std::vector<int> waits = step.Timed ? std::vector<int>{0, 30, 60, 90, 120, 150} : std::vector<int>{0};
        // The route's angles first; then the same turned round, to go back for what a
        // launch flew past.
        std::vector<float> angles = step.Angles;
        for (float a : step.Angles) angles.push_back(180.0f - a);
        // Last, steep launches: at the foot of a wall, where the route's angles run into
        // it, a player jumps up along it.
        const size_t routeAngles = angles.size();
        for (float a : {85.0f, 95.0f, 80.0f, 100.0f, 75.0f, 105.0f})
            if (std::find(angles.begin(), angles.end(), a) == angles.end()) angles.push_back(a);
        for (int wait : waits) {
            for (size_t k = 0; k < angles.size(); ++k) {
                const float angle = angles[k];
                const float dir = angle > 90.0f ? -1.0f : 1.0f;
                const float farEnd = dir > 0 ? step.MaxX : -step.MinX;
                // A launch away from the step's window can only get the cell somewhere
                // else to try again from (out of a pit it lies in against the far wall,
                // say): no drag length does the step, so a few are tried, short to full.
                const bool away = step.Cross ? dir < 0 : dir > 0 ? step.MaxX <= hereX : step.MinX >= hereX;
                // A steep launch is not searched either (which way the cell goes along a
                // wall is no measure of the pull).
                const bool steep = k >= routeAngles;
                if (away && !places) continue;
                if (away || steep) {
                    constexpr std::array<float, 5> AWAY_PULLS{MIN_DRAG, 160.0f, 260.0f, 370.0f, MAX_DRAG};
                    constexpr std::array<float, 4> STEEP_PULLS{120.0f, 240.0f, 360.0f, MAX_DRAG};
                    const auto pulls = away ? std::vector<float>(AWAY_PULLS.begin(), AWAY_PULLS.end())
                                            : std::vector<float>(STEEP_PULLS.begin(), STEEP_PULLS.end());
                    for (const float pull : pulls) {
                        const Aim aim{angle, pull, wait};
                        Outcome o = Try(s, step, aim, places);
                        if (o.Ok) {
                            found.Done = Planned{aim, true};
                            return found;
                        }
                        consider(aim, o);
                    }
                    continue;
                }
                float lo = MIN_DRAG, hi = MAX_DRAG;
                std::optional<Planned> best;
                for (int i = 0; i < 8 && hi - lo > 6.0f; ++i) {
                    const float pull = i == 0 ? lo : (lo + hi) * 0.5f;
                    const Aim aim{angle, pull, wait};
                    Outcome o = Try(s, step, aim, places);
                    // How far the launch went: where it rests, or where it came down in a
                    // river that carried it back.
                    const float reach = dir * (o.RiverX ? *o.RiverX : o.RestX);
                    const bool ok = o.Ok, crossed = o.Crossed;
                    consider(aim, o);
                    if (ok) {
                        best = Planned{aim, true};
                        hi = pull;
                    } else if (crossed || (!step.Cross && reach > farEnd)) {
                        hi = pull;
                    } else {
                        lo = pull;
                    }
                    if (i == 0 && best) break;
                }
                if (best) {
                    found.Done = best;
                    return found;
                }
            }
        }
        return found;
    }

private:
    // How far x is from where the step wants the cell.
    static float Gap(const RouteStep& step, float x) {
        const float lo = step.Cross ? 31.0f : step.MinX;
        const float hi = step.Cross ? 1e9f : step.MaxX;
        return x < lo ? lo - x : x > hi ? x - hi : 0.0f;
    }

    struct Outcome {
        bool Ok = false, Safe = false, Crossed = false, Died = false;
        float RestX = 0.0f;
        std::optional<float> RiverX;   // where it came down in a river
        float Cost = 0.0f;             // what the launch took from health
        float Left = 0.0f;             // health left where it ended
        std::vector<engine::FrameInput> Frames;   // up to the rest, when kept
    };

    // A launch tried on the session's game: on a copy of `base` (the session's game,
    // made once for all the launches tried from there) in a child process, or, where no
    // child can be made, on a game made afresh from the session's frames.
    Outcome Try(const Session& s, const RouteStep& step, const Aim& aim, bool keepFrames) {
        if (!base) {
            base = std::make_unique<Game>(s.Content, scratch, s.Health);
            base->Replay(s.Frames);
        }
        const size_t from = base->frames.size();
        // Room for the launch's frames, so that the copy does not move them all.
        base->frames.reserve(from + static_cast<size_t>(aim.Wait + SETTLE_FRAMES + 8));
        std::optional<Wire> answer = InChild([&](Wire& w) {
            const Outcome o = Play(*base, step, aim, keepFrames);
            w.Put(o.Ok);
            w.Put(o.Safe);
            w.Put(o.Crossed);
            w.Put(o.Died);
            w.Put(o.RestX);
            w.Put(o.RiverX.has_value());
            w.Put(o.RiverX.value_or(0.0f));
            w.Put(o.Cost);
            w.Put(o.Left);
            w.PutFrames(o.Frames, from);
        });
        if (answer) {
            Outcome o;
            o.Ok = answer->Get<bool>();
            o.Safe = answer->Get<bool>();
            o.Crossed = answer->Get<bool>();
            o.Died = answer->Get<bool>();
            o.RestX = answer->Get<float>();
            const bool river = answer->Get<bool>();
            const float riverX = answer->Get<float>();
            if (river) o.RiverX = riverX;
            o.Cost = answer->Get<float>();
            o.Left = answer->Get<float>();
            std::vector<engine::FrameInput> after;
            answer->GetFrames(after);
            if (!after.empty()) {
                o.Frames = s.Frames;
                o.Frames.insert(o.Frames.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
            }
            return o;
        }
        base.reset();   // one game at a time
        Game game(s.Content, scratch, s.Health);
        game.Replay(s.Frames);
        return Play(game, step, aim, keepFrames);
    }

    // The launch played on `game` (the session's game) and judged.
    Outcome Play(Game& game, const RouteStep& step, const Aim& aim, bool keepFrames) {
        Outcome o;
        const int hits = game.hits.Hits;
        game.Idle(aim.Wait);
        const float before = GameManager::Health;
        game.Drag(DragEnd(aim.Angle, aim.Pull));
        o.Cost = before - GameManager::Health;
        RiverLanding landing;
        const Settle settled = SettleAfterLaunch(game, map, &landing);
        o.Left = GameManager::Health;
        if (landing.Carried) o.RiverX = landing.X;
        o.Crossed = settled == Settle::Crossed;
        o.Died = settled == Settle::Died;
        if (settled == Settle::Crossed) {
            o.Ok = step.Cross || step.Ending;
            o.Safe = false;
            return o;
        }
        if (settled == Settle::Ended) {
            // The run is over: on the last map an ending is what every step leads to.
            o.Ok = true;
            return o;
        }
        if (std::getenv("PLAYTEST_TRACE") && std::string(std::getenv("PLAYTEST_TRACE")) == "2")
            std::fprintf(stderr, "    try %s: %d %s health %.2f hits %d%s\n", Describe(aim).c_str(), static_cast<int>(settled),
                         PlaceText(game).c_str(), static_cast<double>(GameManager::Health), game.hits.Hits - hits,
                         game.Invincible() ? " invincible" : "");
        if (settled != Settle::Rests) return o;
        o.RestX = game.Player().Position().x;
        o.Safe = !game.Invincible() && game.hits.Hits == hits;
        if (o.Safe && keepFrames) o.Frames = std::move(game.frames);
        if (!o.Safe || step.Cross || step.Ending) return o;
        o.Ok = StepDone(game, map, step);
        return o;
    }

    std::unique_ptr<Game> base;   // the game of the session being planned on
    fs::path scratch;
    int map;
    bool runUps = true;
    bool allDied = false;
};

// A plan made, for the trials after that reach the same game state.
struct CachedPlan {
    size_t Step = 0;
    float Health = 0.0f;
    std::vector<engine::FrameInput> Frames;
    std::optional<Planned> Plan;
    bool AllDied = false;
};
constexpr size_t PLANS_KEPT = 64;

bool SameFrames(const std::vector<engine::FrameInput>& a, const std::vector<engine::FrameInput>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = a.size(); i-- > 0;) {
        const engine::FrameInput& x = a[i];
        const engine::FrameInput& y = b[i];
        if (x.FrameTime != y.FrameTime || x.MousePosition.x != y.MousePosition.x || x.MousePosition.y != y.MousePosition.y ||
            x.MouseDown != y.MouseDown || x.Clicks != y.Clicks)
            return false;
    }
    return true;
}

}  // namespace

NoisyFigures MeasureNoisy(Playtester& tester, int map, const std::vector<RouteStep>& steps, float arrivalHealth, int routeLaunches,
                          const NoisyOptions& options) {
    NoisyFigures figures;
    figures.Map = map;
    const int budget = options.Budget > 0 ? options.Budget : std::max(6, 3 * routeLaunches);
    const fs::path scratch = tester.SpotContent(map, {0.0f, 0.0f}).parent_path();
    // The left entry, where a run arrives; the first map has none and starts at the start point.
    Vec2 entry = options.Start.value_or(Vec2{-6.0f, -3.2f});
    if (map > 1 && !options.Start) {
        const std::vector<Spot> probe = tester.Spots(map, Grid{1000.0f, {}, {}, {}}, {});
        for (const Spot& spot : probe)
            if (spot.Kind == "entry" && spot.Position.x < 0.0f) entry = spot.Position;
    }
    Planner planner(scratch, map, options.RunUps);
    std::vector<CachedPlan> plans;
    const int last = options.To > 0 ? std::min(options.To, options.Trials) : options.Trials;
    for (int trial = std::max(0, options.From - 1); trial < last; ++trial) {
        std::mt19937 random(options.Seed * 100003u + static_cast<unsigned>(map) * 1009u + static_cast<unsigned>(trial));
        std::normal_distribution<float> noise(0.0f, options.Noise);
        // One game at a time: the game keeps its run in static state, so the live game
        // is made again from its frames after each plan.
        Session session{tester.SpotContent(map, entry), arrivalHealth, {}};
        auto live = std::make_unique<Game>(session.Content, scratch, arrivalHealth);
        const bool rested = UntilStill(*live, START_FRAMES);
        if (!live->InGame() || StoryManager::IsEndingCredit) {
            // The last map's arrival starts the normal ending when a lore chest is closed.
            ++figures.Completed;
            ++figures.Trials;
            continue;
        }
        // A chest the cell was put by opens: its text comes and goes before the first aim.
        for (int i = 0; rested && i < START_FRAMES && (live->ChestTextDue() || !live->ActivePath("MessageWindow").empty()); ++i)
            live->Idle(1);
        if (!rested) {
            if (std::getenv("PLAYTEST_TRACE")) std::fprintf(stderr, "map %d: no rest at the entry %s\n", map, PlaceText(*live).c_str());
            ++figures.Lost;
            ++figures.Trials;
            continue;
        }
        size_t step = std::min(options.FirstStep, steps.size());
        int launches = 0;
        enum { Going, Completed, Died, Trapped, OutOfLaunches, Lost } result = Going;
        while (result == Going) {
            // Skip what is done already (a launch can do more than its step).
            while (step < steps.size() && !steps[step].Cross && !steps[step].Ending && StepDone(*live, map, steps[step])) ++step;
            if (step >= steps.size() || steps[step].Ending) {
                result = Completed;
                break;
            }
            if (launches >= budget) {
                result = OutOfLaunches;
                break;
            }
            session.Frames = live->frames;
            const std::string place = PlaceText(*live);
            const float hereX = live->Player().Position().x;
            live.reset();
            // The plan from the same game state (the same frames from the same start and
            // health) is the same: every trial's first plan from the entry, say.
            auto cached = std::find_if(plans.begin(), plans.end(), [&](const CachedPlan& c) {
                return c.Step == step && c.Health == session.Health && SameFrames(c.Frames, session.Frames);
            });
            if (cached == plans.end()) {
                const std::optional<Planned> planned = planner.Plan(session, steps[step], hereX);
                plans.push_back(CachedPlan{step, session.Health, session.Frames, planned, planner.AllDied()});
                if (plans.size() > PLANS_KEPT) plans.erase(plans.begin());
                cached = std::prev(plans.end());
            }
            const std::optional<Planned> plan = cached->Plan;
            const bool allDied = cached->AllDied;
            if (!plan) {
                if (std::getenv("PLAYTEST_TRACE"))
                    std::fprintf(stderr, "map %d trial %d step %zu \"%s\": no launch found %s\n", map, trial + 1, step + 1, steps[step].What.c_str(),
                                 place.c_str());
                result = allDied ? Died : Lost;
                break;
            }
            live = std::make_unique<Game>(session.Content, scratch, session.Health);
            live->Replay(session.Frames);
            const Vec2 end = DragEnd(plan->With.Angle, plan->With.Pull) + Vec2{noise(random), noise(random)};
            live->Idle(plan->With.Wait);
            live->Drag(end);
            ++launches;
            const Settle settled = SettleAfterLaunch(*live, map);
            if (std::getenv("PLAYTEST_TRACE"))
                std::fprintf(stderr, "map %d trial %d step %zu \"%s\": %s%s -> %d %s health %.1f\n", map, trial + 1, step + 1, steps[step].What.c_str(),
                             Describe(plan->With).c_str(), plan->Done ? "" : " (closer)", static_cast<int>(settled), PlaceText(*live).c_str(),
                             static_cast<double>(GameManager::Health));
            switch (settled) {
                case Settle::Crossed: result = Completed; break;
                case Settle::Ended: result = Completed; break;
                case Settle::Died: result = Died; break;
                case Settle::Back: result = Lost; break;
                case Settle::Stuck: result = Trapped; break;
                case Settle::Rests:
                    if (!FreeWithin(*live, map)) result = live->GameOver() ? Died : Trapped;
                    break;
            }
        }
        ++figures.Trials;
        if (options.Played) options.Played->push_back(live ? std::move(live->frames) : std::move(session.Frames));
        switch (result) {
            case Completed: ++figures.Completed; figures.Launches += launches; break;
            case Died: ++figures.Died; break;
            case Trapped: ++figures.Trapped; break;
            case OutOfLaunches: ++figures.OutOfLaunches; break;
            default: ++figures.Lost; break;
        }
    }
    return figures;
}

}  // namespace slingcell::playtest
