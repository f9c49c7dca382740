/*
 * Reads a content folder and turns broken map rules into messages in a report, without starting
 * the game. Checker::Run loads the project settings, resources and phrases, settles the last map
 * number and start point, then loads the numbered map files in order. Loading flattens the object
 * tree of a map into world-space colliders, lines and chests, and the checks then work on those
 * lists; the virus check goes back to the stored description. Loading has to finish for the whole
 * set before checking starts, because a map is also tested against the exits of its neighbours.
 * Errors mean a broken rule and notes mean pending or unreadable content, and a failed load of one
 * map does not stop the others.
 */
#include "tools/mapcheck/MapChecker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "engine/core/LoadError.h"
#include "engine/core/ObjectDesc.h"
#include "engine/core/Project.h"
#include "engine/core/Registry.h"
#include "engine/core/Resources.h"
#include "engine/physics/Collider.h"
#include "engine/platform/Localization.h"
#include "world/Chest.h"
#include "world/MapLine.h"
#include "world/TiledMapLoader.h"
#include "world/TranslateSaw.h"

namespace fs = std::filesystem;

namespace slingcell {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
// Heights and sides equal within this much count as meeting, not overlapping.
constexpr float TOLERANCE = 0.05f;

// Starts inverted (minimum +INF, maximum -INF), so the first Add sets both corners, and a box that
// got no point is recognised by x0 > x1. Callers use that test to spot a line without an area or a
// collider without points.
struct Box {
    float x0 = INF, y0 = INF, x1 = -INF, y1 = -INF;
    void Add(engine::Vec2 p) {
        x0 = std::min(x0, p.x); y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x); y1 = std::max(y1, p.y);
    }
    // The comparisons are strict, so boxes that merely share an edge do not overlap: x ranges 0..1
    // and 1..2 give false. CoversX includes both ends instead, so two grounds meeting at an x
    // leave no gap there.
    [[nodiscard]] bool Overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    [[nodiscard]] bool CoversX(float x) const { return x0 <= x && x <= x1; }
};

// Rounds to hundredths for messages, so that float noise stays out of them: 30.200001 prints as
// 30.2.
std::string Num(float v) {
    std::ostringstream s;
    s << std::round(v * 100.0f) / 100.0f;
    return s.str();
}

// An object's world transform: world = M * local, M = [a c tx; b d ty].
struct Transform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    [[nodiscard]] engine::Vec2 Apply(engine::Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Composes this transform, the parent's, with the object's own local one. The translation is
    // the object's position sent through the parent: a parent at (10, 0) with scale 2 puts a child
    // at (3, 0) on x = 2 * 3 + 10 = 16.
    [[nodiscard]] Transform Then(const engine::ObjectDesc& o) const {
        const float r = o.Rotation * engine::DEG_TO_RAD;
        const float cs = std::cos(r), sn = std::sin(r);
        // Local matrix: translate * rotate * scale.
        const float la = cs * o.Scale.x, lb = sn * o.Scale.x, lc = -sn * o.Scale.y, ld = cs * o.Scale.y;
        Transform t;
        t.a = a * la + c * lb;
        t.b = b * la + d * lb;
        t.c = a * lc + c * ld;
        t.d = b * lc + d * ld;
        const engine::Vec2 p = Apply(o.Position);
        t.tx = p.x;
        t.ty = p.y;
        return t;
    }
    // The columns of the matrix are the images of the local x and y axes, so their lengths are the
    // scales along them. A circle's radius is multiplied by the larger, since its measure here is
    // a single radius.
    [[nodiscard]] float MaxScale() const {
        return std::max(std::sqrt(a * a + b * b), std::sqrt(c * c + d * d));
    }
};

// References are not resolved when measuring: no field the checker reads is one.
class NoReferences final : public engine::RefResolver {
public:
    engine::SceneObject* Resolve(std::string_view) const override { return nullptr; }
    // A component that asks for the runtime while its fields are applied stops the check with a
    // logic_error. The handlers in this checker catch LoadError and do not hide it.
    engine::Runtime& GetRuntime() const override { throw std::logic_error("the map checker runs without a runtime"); }
};

// A component of a description, built on its own with the description's fields.
std::unique_ptr<engine::Component> Materialize(const engine::ComponentDesc& c) {
    static const NoReferences resolver;
    std::unique_ptr<engine::Component> component = c.Type->Create();
    for (const auto& [field, value] : c.Fields) (void)field->Apply(*component, value, resolver);
    return component;
}

// A collider's outline in world units: its corners (a box's four turned with its
// object, a polygon's own), or none for a circle, which its bounds stand for.
struct Outline {
    std::vector<engine::Vec2> Corners;

    // The highest point of the outline over x, or -INF when x is outside it.
    [[nodiscard]] float TopAt(float x) const {
        float top = -INF;
        for (size_t i = 0, n = Corners.size(); i < n; ++i) {
            // The modulo joins the last corner back to the first, so the closing edge is measured
            // too.
            const engine::Vec2 a = Corners[i], b = Corners[(i + 1) % n];
            if (x < std::min(a.x, b.x) || x > std::max(a.x, b.x)) continue;
            // Interpolates along the edge: from (0, 0) to (4, 2), x = 1 gives 0.5. A vertical edge
            // would divide by zero, so its higher end is taken instead.
            top = std::max(top, a.x == b.x ? std::max(a.y, b.y) : a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x));
        }
        return top;
    }
    // Whether the outline (convex) and the box share more than an edge.
    [[nodiscard]] bool Overlaps(const Box& box) const {
        const std::vector<engine::Vec2> boxCorners{{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
        auto separated = [&](engine::Vec2 axis) {
            float lo1 = INF, hi1 = -INF, lo2 = INF, hi2 = -INF;
            for (engine::Vec2 p : Corners) { const float d = engine::Vec2::Dot(p, axis); lo1 = std::min(lo1, d); hi1 = std::max(hi1, d); }
            for (engine::Vec2 p : boxCorners) { const float d = engine::Vec2::Dot(p, axis); lo2 = std::min(lo2, d); hi2 = std::max(hi2, d); }
            // Projections that overlap by no more than 1e-4 still count as apart, so shapes
            // resting against one another do not collide through rounding.
            return hi1 <= lo2 + 1e-4f || hi2 <= lo1 + 1e-4f;
        };
        // The box's own two normals come first; they are cheap and settle most distant pairs
        // before the outline's edges are walked.
        if (separated({1, 0}) || separated({0, 1})) return false;
        for (size_t i = 0, n = Corners.size(); i < n; ++i) {
            const engine::Vec2 e = Corners[(i + 1) % n] - Corners[i];
            // Normalizing the edge normal makes the projections true distances, so the 1e-4 margin
            // means the same for long and short edges.
            if (separated(engine::Vec2{-e.y, e.x}.Normalized())) return false;
        }
        return true;
    }
};

// One measured collider. Bounds is filled for each shape kind, while Shape has corners for boxes
// and polygons alone; tests that need the exact outline fall back to Bounds when there are fewer
// than three corners.
struct Solid {
    Box Bounds;
    Outline Shape;
    int Layer = 0;
    bool Trigger = false;
    bool River = false;
    std::string Path;
};

// What the checks need from one map. Loaded stays false when the loader fails; the entry still
// sits in the table of maps, so its number counts as present, but its contents are not checked.
struct MapData {
    int Number = 0;
    std::string Name;   // "Map_7_"
    TiledMapInfo Info;
    std::vector<Solid> Colliders;
    struct Line {
        bool IsFinishLine = false;
        Box Bounds;
        std::string Path;
    };
    std::vector<Line> Lines;
    struct ChestAt {
        int Index = 0;
        std::string Path;
    };
    std::vector<ChestAt> Chests;
    bool Loaded = false;
};

// Holds references to the caller's options and report, so both must outlive it. It is meant for
// one Run, which fills the tables in stages that later checks read.
class Checker {
public:
    Checker(const MapChecker::Options& options, MapChecker::Report& report) : options(options), report(report) {}

    void Run() {
        const fs::path content = options.ContentDir;
        try {
            // Without project settings there are no layers to judge colliders by, so a failure
            // here ends the run, with the report's map numbers still 0.
            project = engine::ProjectSettings::Load(content / "project.json");
        } catch (const engine::LoadError& e) {
            Error(e.what());
            return;
        }
        resources = std::make_unique<engine::Resources>(content, project);
        std::string phraseError;
        // A phrase file that fails to load is reported but does not end the run, so the geometry
        // of the maps is still checked.
        if (!phrases.Load(content / "locale" / "ko.json", &phraseError)) Error(phraseError);
        ReadScene();
        // Stored before the maps are looked for, so the report has the last map number even when
        // the folder turns out empty.
        report.EndMapNum = endMap;

        // Map files present, by number.
        std::map<int, fs::path> files;
        const std::regex pattern(R"(Map_([0-9]+)_\.tmj)");
        if (fs::is_directory(content / "maps")) {
            for (const auto& entry : fs::directory_iterator(content / "maps")) {
                std::smatch m;
                const std::string name = entry.path().filename().string();
                if (entry.path().extension() != ".tmj") continue;
                // A leading zero is refused along with names that do not match, so Map_0_ and
                // Map_07_ are both errors. This gives a number a single spelling, and two files
                // cannot claim the same entry.
                if (!std::regex_match(name, m, pattern) || m[1].str().front() == '0') {
                    Error("maps/" + name + ": a map file is named Map_N_.tmj with N from 1");
                    continue;
                }
                files[std::stoi(m[1].str())] = entry.path();
            }
        }
        if (files.empty()) {
            Error("no maps in " + (content / "maps").string());
            return;
        }
        // The map is ordered by number, so its last key is the highest map present.
        report.HighestMap = files.rbegin()->first;
        for (auto& [n, file] : files) {
            // A map above the last one is reported but still loaded and checked like the rest.
            if (n > endMap) Error("Map_" + std::to_string(n) + "_: above the last map " + std::to_string(endMap) + ", no line can lead to it");
            maps[n] = Load(n, file);
        }
        // Looks for holes below the highest number: with files 1, 2 and 4, map 3 is missing.
        // Numbers above the highest are pending content and are not errors here.
        for (int n = 1; n < report.HighestMap; ++n)
            if (!files.count(n)) Error("Map_" + std::to_string(n) + "_ is missing: lines of the maps around it lead to it");

        // Runs as a second pass because CheckMap reads maps n - 1 and n + 1 from the same table;
        // checking while loading would skip the entry test from the next map.
        for (auto& [n, map] : maps)
            if (map.Loaded) CheckMap(map);
        CheckChests();
    }

private:
    void Error(const std::string& message) { report.Errors.push_back(message); }
    void Error(const MapData& map, const std::string& message) { Error(map.Name + ": " + message); }
    void Note(const std::string& message) { report.Notes.push_back(message); }

    // Values given in the options win, and the scene is read just for what they leave out. A scene
    // that cannot be read gives a note instead of an error; the last map then falls back to 51,
    // and an unset start point skips the start check.
    void ReadScene() {
        endMap = options.EndMapNum;
        std::optional<engine::Vec2> start = options.StartPoint;
        if (endMap <= 0 || !start) {
            try {
                auto scene = resources->Scene("GameScene");
                for (const engine::ObjectDesc& o : scene->Roots) {
                    if (o.Name == "Player" && !start) start = o.Position;
                    for (const engine::ComponentDesc& c : o.Components) {
                        // The type is compared by name, and once a positive last map is known,
                        // further GameManager components are passed over.
                        if (c.Type->Name != "GameManager" || endMap > 0) continue;
                        for (const auto& [field, value] : c.Fields)
                            if (field->Name == "EndMapNum" && value.AsNumber()) endMap = static_cast<int>(*value.AsNumber());
                    }
                }
            } catch (const engine::LoadError& e) {
                Note(std::string("the game scene could not be read, so its start point and last map are not checked: ") + e.what());
            }
        }
        if (endMap <= 0) endMap = 51;
        startPoint = start;
    }

    MapData Load(int n, const fs::path& file) {
        MapData map;
        map.Number = n;
        map.Name = "Map_" + std::to_string(n) + "_";
        std::shared_ptr<const engine::FileDesc> desc;
        try {
            // The loader fills Info with the size and season that CheckMap compares, and the
            // resulting description is kept in rootDesc for the virus check.
            desc = TiledMapLoader::Load(file, map.Name, *resources, project, &map.Info);
        } catch (const engine::LoadError& e) {
            Error(e.what());
            return map;
        }
        map.Loaded = true;
        const engine::ObjectDesc& root = desc->Roots.front();
        Collect(map, root, Transform{}, "");
        // A line's area is the trigger collider of its object.
        for (MapData::Line& line : map.Lines)
            for (const Solid& s : map.Colliders)
                if (s.Trigger && s.Path == line.Path) { line.Bounds = s.Bounds; break; }
        rootDesc[n] = desc;
        return map;
    }

    // Walks the tree from parent to child, carrying the world transform and a slash-separated
    // path. The path names the object in messages and ties lines to their triggers.
    void Collect(MapData& map, const engine::ObjectDesc& o, const Transform& parent, const std::string& parentPath) {
        const Transform t = parent.Then(o);
        const std::string path = parentPath.empty() ? o.Name : parentPath + "/" + o.Name;
        for (const engine::ComponentDesc& c : o.Components) {
            std::unique_ptr<engine::Component> component = Materialize(c);
            if (auto* collider = dynamic_cast<engine::Collider*>(component.get())) {
                Solid s;
                s.Layer = o.Layer;
                s.Trigger = collider->IsTrigger;
                s.Path = path;
                engine::Collider::Geometry g;
                collider->LocalGeometry(g);
                const engine::Vec2 off = collider->Offset;
                if (g.Shape == engine::Collider::Geometry::Kind::Box) {
                    const engine::Vec2 h = g.HalfExtents;
                    // The corners go round the box in order, because Outline treats neighbouring
                    // entries as edges. Each is transformed on its own, so a turned box keeps its
                    // true outline while Bounds holds the upright box around it.
                    for (engine::Vec2 corner : {engine::Vec2{-h.x, -h.y}, engine::Vec2{h.x, -h.y}, engine::Vec2{h.x, h.y}, engine::Vec2{-h.x, h.y}}) {
                        s.Bounds.Add(t.Apply(off + corner));
                        s.Shape.Corners.push_back(t.Apply(off + corner));
                    }
                } else if (g.Shape == engine::Collider::Geometry::Kind::Circle) {
                    const engine::Vec2 centre = t.Apply(off);
                    const float r = g.Radius * t.MaxScale();
                    s.Bounds.Add({centre.x - r, centre.y - r});
                    s.Bounds.Add({centre.x + r, centre.y + r});
                } else {
                    for (engine::Vec2 p : g.Points) {
                        s.Bounds.Add(t.Apply(off + p));
                        // Shapes that are not polygons add to the bounds but get no outline: their
                        // points need not close into a convex shape, which the overlap test
                        // requires.
                        if (g.Shape == engine::Collider::Geometry::Kind::Polygon) s.Shape.Corners.push_back(t.Apply(off + p));
                    }
                }
                // The river mark comes from a sibling component on the same object, found by type
                // name, so it does not depend on the order of the components.
                for (const engine::ComponentDesc& other : o.Components) s.River = s.River || other.Type->Name == "RiverGround";
                // A shape without points leaves the box inverted and is dropped, so later checks
                // can rely on a real x range.
                if (s.Bounds.x0 <= s.Bounds.x1) map.Colliders.push_back(s);
            }
            if (auto* line = dynamic_cast<MapLine*>(component.get())) {
                MapData::Line l;
                l.IsFinishLine = line->IsFinishLine;
                l.Path = path;
                map.Lines.push_back(l);
            }
            if (auto* chest = dynamic_cast<Chest*>(component.get())) map.Chests.push_back({chest->ChestIndex, path});
            if (auto* saw = dynamic_cast<TranslateSaw*>(component.get()))
                if (saw->EndPos.x <= saw->StartPos.x)
                    Error(map, "object \"" + path + "\": a moving saw needs EndPos.x greater than StartPos.x (it turns only at ends in x)");
        }
        for (const engine::ObjectDesc& child : o.Children) Collect(map, child, t, path);
    }

    // Solid means that the player's layer collides with it, as the project's collision settings
    // have it. If the project has no Player layer, nothing is solid.
    [[nodiscard]] bool IsSolid(const Solid& s) const {
        const int player = project.LayerIndex("Player");
        return !s.Trigger && player >= 0 && project.LayersCollide(s.Layer, player);
    }
    // Ground is decided by layer name and not by collision with the player, so it is a different
    // set from IsSolid. The floor, pit and surface checks use this one.
    [[nodiscard]] bool IsGround(const Solid& s) const {
        if (s.Trigger) return false;
        const std::string_view layer = project.LayerName(s.Layer);
        return layer == "Cliff" || layer == "Bottom" || layer == "Hazard";
    }

    // The top of a solid over x: of its outline where it has one (a slope is lower than
    // the top of its bounds), else of its bounds.
    [[nodiscard]] static float TopAt(const Solid& s, float x) {
        // -INF means there is nothing over x, and it passes through the maximum in SurfaceBelow
        // without effect.
        if (!s.Bounds.CoversX(x)) return -INF;
        return s.Shape.Corners.size() >= 3 ? s.Shape.TopAt(x) : s.Bounds.y1;
    }

    // The top of the highest ground under x whose top is at most y.
    [[nodiscard]] float SurfaceBelow(const MapData& map, float x, float y) const {
        float best = -INF;
        for (const Solid& s : map.Colliders) {
            if (!IsGround(s)) continue;
            const float top = TopAt(s, x);
            // The tolerance keeps a surface level with y in the running. Tops above y are ignored,
            // so a ledge overhead is not taken for the floor.
            if (top > -INF && top <= y + TOLERANCE) best = std::max(best, top);
        }
        return best;
    }

    // Compares the cheap upright boxes first, then the outline where there is one, so the empty
    // corner beside a slope does not count as blocked. The pointer refers into the map's collider
    // list and is valid while that list is unchanged.
    [[nodiscard]] const Solid* FirstSolidIn(const MapData& map, const Box& area) const {
        for (const Solid& s : map.Colliders)
            if (IsSolid(s) && s.Bounds.Overlaps(area) && (s.Shape.Corners.size() < 3 || s.Shape.Overlaps(area))) return &s;
        return nullptr;
    }

    void CheckMap(const MapData& map) {
        const int n = map.Number;
        const float halfW = MapChecker::MAP_WIDTH * 0.5f, halfH = MapChecker::MAP_HEIGHT * 0.5f;
        if (std::fabs(map.Info.Width - MapChecker::MAP_WIDTH) > TOLERANCE || std::fabs(map.Info.Height - MapChecker::MAP_HEIGHT) > TOLERANCE)
            Error(map, "the map is " + Num(map.Info.Width) + " x " + Num(map.Info.Height) + " units; every map is 64 x 32 (x from -32 to 32)");
        const std::string season = n <= 20 ? "spring" : n <= 36 ? "autumn" : n <= 45 ? "winter" : "final";
        if (map.Info.Season != season) Error(map, "season \"" + map.Info.Season + "\", but map " + std::to_string(n) + " belongs to " + season);
        if (!phrases.Find("Story" + std::to_string(n))) Error(map, "the phrase \"Story" + std::to_string(n) + "\" is missing from locale/ko.json");

        const MapData::Line* right = nullptr;
        const MapData::Line* left = nullptr;
        for (const MapData::Line& line : map.Lines) {
            // The slot is a reference to one of the two pointers, so the assignment below sets
            // right or left itself. The first usable line of a kind is kept, and a second one is
            // reported against it.
            const MapData::Line*& slot = line.IsFinishLine ? right : left;
            if (line.Bounds.x0 > line.Bounds.x1) {
                Error(map, "line \"" + line.Path + "\" has no trigger area");
                // A line without an area does not fill its slot, so the map may also be reported
                // as having no line on that side.
                continue;
            }
            if (slot) Error(map, std::string("more than one ") + (line.IsFinishLine ? "finish line" : "left line") + " (\"" + slot->Path + "\", \"" + line.Path + "\")");
            else slot = &line;
        }
        if (n == 1 && left) Error(map, "map 1 has no left line: there is no map 0");
        if (n > 1 && !left) Error(map, "no left line back to Map_" + std::to_string(n - 1) + "_");
        if (n < endMap && !right) Error(map, "no finish line to Map_" + std::to_string(n + 1) + "_");
        if (right && n >= endMap) Note(map.Name + ": the finish line of the last map leads nowhere (the game ignores it)");
        // Looks in the table and not at Loaded, so a next map that failed to load is not called
        // pending; its own error already covers it.
        if (right && n < endMap && !maps.count(n + 1)) Note(map.Name + ": its finish line leads to Map_" + std::to_string(n + 1) + "_, not made yet (pending)");

        // 30.5 - 0.3 = 30.2: the left line may reach to x = -30.2 at most and the finish line may
        // start at 30.2 at the earliest. A line beyond that would touch the player on arrival.
        const float clearance = MapChecker::ENTRY_X - MapChecker::PLAYER_RADIUS;
        if (left && left->Bounds.x1 > -clearance)
            Error(map, "the left line reaches x = " + Num(left->Bounds.x1) + "; it must stay left of " + Num(-clearance) + " so the player entering at x = -30.5 is clear of it");
        if (right && right->Bounds.x0 < clearance)
            Error(map, "the finish line reaches x = " + Num(right->Bounds.x0) + "; it must stay right of " + Num(clearance) + " so the player entering at x = 30.5 is clear of it");
        for (const MapData::Line* line : {left, right}) {
            if (!line) continue;
            if (line->Bounds.y1 < halfH - TOLERANCE)
                Error(map, "line \"" + line->Path + "\" ends at y = " + Num(line->Bounds.y1) + "; it must reach the top of the map (y = " + Num(halfH) + ") so no jump passes over it");
            // The floor is measured one player radius before the line, on the side the player
            // comes from: a finish line starting at x = 31 is measured at 30.7.
            const float x = line->IsFinishLine ? line->Bounds.x0 - MapChecker::PLAYER_RADIUS : line->Bounds.x1 + MapChecker::PLAYER_RADIUS;
            const float floor = SurfaceBelow(map, x, line->Bounds.y1);
            // The line may begin up to one radius above the floor, the height of the player's
            // centre when it rolls there. With a floor at -10, a start at -9.7 passes and one at
            // -9 does not. Where no floor is found, this check is skipped.
            if (floor > -INF && line->Bounds.y0 > floor + MapChecker::PLAYER_RADIUS)
                Error(map, "line \"" + line->Path + "\" starts at y = " + Num(line->Bounds.y0) + ", above the floor beside it (y = " + Num(floor) + "): a cell rolling along the floor would pass under it");
        }

        // Ends without a line are walled from the floor up to the top of the map.
        for (bool atRight : {false, true}) {
            // An end needs a wall just when it has no line and none is due: the left end of map 1
            // and the right end of the last map. A line that is due but absent has already been
            // reported above.
            if (atRight ? (right != nullptr || n < endMap) : (left != nullptr || n > 1)) continue;
            const float edgeX = atRight ? halfW - 0.25f : -halfW + 0.25f;
            const float spawnX = atRight ? MapChecker::ENTRY_X : -MapChecker::ENTRY_X;
            const float floor = SurfaceBelow(map, spawnX, halfH);
            std::vector<std::pair<float, float>> spans;
            for (const Solid& s : map.Colliders)
                if (IsSolid(s) && s.Bounds.CoversX(edgeX)) spans.emplace_back(s.Bounds.y0, s.Bounds.y1);
            // Sorting by lower end lets one sweep join the spans. For -16..-4, -4..10 and 9..16
            // the joined run grows to -16..16.
            std::sort(spans.begin(), spans.end());
            bool walled = false;
            float from = INF, to = -INF;
            for (auto [a, b] : spans) {
                // A gap wider than the tolerance starts a new run; otherwise the run is extended.
                // Taking the larger top matters when a short span lies inside a taller one.
                if (a > to + TOLERANCE) { from = a; to = b; } else { to = std::max(to, b); }
                // The wall counts once a single unbroken run covers the floor and the top of the
                // map. With no floor under the entry point, floor is -INF, no run reaches it, and
                // the end is reported.
                if (from <= floor + TOLERANCE && to >= halfH - TOLERANCE) walled = true;
            }
            if (!walled)
                Error(map, std::string("the ") + (atRight ? "right" : "left") + " end has no line, so it needs a wall at x = " + Num(edgeX) + " from the floor to the top of the map (y = " + Num(halfH) + ")");
        }

        // Ground under every x: a pit without a floor would swallow the cell for ever.
        for (float x = -halfW + 0.125f; x < halfW; x += 0.25f) {
            bool covered = false;
            for (const Solid& s : map.Colliders) covered = covered || (IsGround(s) && s.Bounds.CoversX(x));
            if (!covered) {
                Error(map, "no ground under x = " + Num(x) + ": every pit needs a floor");
                break;
            }
        }

        // Entering from the neighbours: at x = -30.5 from the previous map's finish line,
        // at 30.5 from the next map's left line, at any height that line lets through.
        for (bool fromPrevious : {true, false}) {
            auto neighbour = maps.find(fromPrevious ? n - 1 : n + 1);
            if (neighbour == maps.end() || !neighbour->second.Loaded) continue;
            const MapData& other = neighbour->second;
            for (const MapData::Line& line : other.Lines) {
                // From the previous map the player leaves through a finish line, from the next map
                // through a left line. Lines without an area are passed over, as they have no
                // heights to carry across.
                if (line.IsFinishLine != fromPrevious || line.Bounds.x0 > line.Bounds.x1) continue;
                const float x = fromPrevious ? line.Bounds.x0 - MapChecker::PLAYER_RADIUS : line.Bounds.x1 + MapChecker::PLAYER_RADIUS;
                // The player cannot cross below the floor beside the line nor below the line
                // itself, so the higher of the two is the lowest exit height.
                const float exitFloor = std::max(SurfaceBelow(other, x, line.Bounds.y1), line.Bounds.y0);
                const float spawnX = fromPrevious ? -MapChecker::ENTRY_X : MapChecker::ENTRY_X;
                Box column;
                // The column is as wide as the player, -30.8 to -30.2 at the left entry. It starts
                // a tolerance above the exit floor so that ground level with it does not count as
                // an obstacle.
                column.Add({spawnX - MapChecker::PLAYER_RADIUS, exitFloor + TOLERANCE});
                column.Add({spawnX + MapChecker::PLAYER_RADIUS, line.Bounds.y1 + 2.0f * MapChecker::PLAYER_RADIUS});
                if (const Solid* s = FirstSolidIn(map, column))
                    Error(map, "\"" + s->Path + "\" stands in the way of the player entering from " + other.Name + " at x = " + Num(spawnX) +
                                   " (heights " + Num(exitFloor) + " to " + Num(line.Bounds.y1) + " must be clear)");
            }
        }

        // Where a run begins on this map (the first map, or a saved stage).
        if (startPoint) {
            Box start;
            // The bottom is raised by the tolerance, so a player standing exactly on the ground is
            // not reported as covered by it.
            start.Add({startPoint->x - MapChecker::PLAYER_RADIUS, startPoint->y - MapChecker::PLAYER_RADIUS + TOLERANCE});
            start.Add({startPoint->x + MapChecker::PLAYER_RADIUS, startPoint->y + MapChecker::PLAYER_RADIUS});
            if (const Solid* s = FirstSolidIn(map, start))
                Error(map, "\"" + s->Path + "\" covers the start point (" + Num(startPoint->x) + ", " + Num(startPoint->y) + ") where a run begins");
            for (const MapData::Line& line : map.Lines)
                if (line.Bounds.Overlaps(start)) Error(map, "line \"" + line.Path + "\" covers the start point where a run begins");
        }

        // A river carries the cell left until a soft ground stops it: without one level
        // with its surface at its left end, the cell would be held against a wall for ever.
        for (const Solid& river : map.Colliders) {
            if (!river.River || river.Trigger) continue;
            bool soft = false;
            for (const Solid& s : map.Colliders)
                soft = soft || (!s.Trigger && project.LayerName(s.Layer) == "Bottom" &&
                                std::fabs(TopAt(s, river.Bounds.x0 - 0.1f) - river.Bounds.y1) <= TOLERANCE);
            if (!soft)
                Error(map, "river \"" + river.Path + "\" has no soft bottom ground at its left end (x = " + Num(river.Bounds.x0) +
                               ", level with its surface y = " + Num(river.Bounds.y1) + ") to free the cell it carries");
        }

        CheckViruses(map);
    }

    void CheckViruses(const MapData& map) {
        // CheckMap runs for loaded maps alone, and loading stores the description, so the entry
        // exists here. The loop below visits direct children of the root; viruses nested deeper
        // are not counted.
        const engine::ObjectDesc& root = rootDesc[map.Number]->Roots.front();
        static const std::regex virusName(R"(Virus \(([0-9]+)\))");
        std::set<int> seen;
        int walls = 0;
        for (const engine::ObjectDesc& child : root.Children) {
            bool isVirus = false, isWall = false;
            for (const engine::ComponentDesc& c : child.Components) {
                isVirus = isVirus || c.Type->Name == "Virus";
                isWall = isWall || c.Type->Name == "MaceWall";
            }
            if (isWall) {
                ++walls;
                if (child.Name != "MaceWall") Error(map, "the mace wall \"" + child.Name + "\" must be named \"MaceWall\" for the map to open it");
            }
            if (!isVirus) continue;
            std::smatch m;
            // The length test comes before the conversion, so a name such as "Virus (12)" is
            // refused without being converted, and stoi sees a single digit.
            if (!std::regex_match(child.Name, m, virusName) || m[1].str().size() > 1 || std::stoi(m[1].str()) > 5) {
                Error(map, "virus \"" + child.Name + "\": viruses are named \"Virus (0)\" to \"Virus (5)\" (only those six are counted)");
                continue;
            }
            if (!seen.insert(std::stoi(m[1].str())).second) Error(map, "two viruses are named \"" + child.Name + "\"");
            bool hasSprite = false;
            for (const engine::ObjectDesc& part : child.Children) hasSprite = hasSprite || part.Name == "Virus_Sprite";
            if (!hasSprite) Error(map, "virus \"" + child.Name + "\" has no child \"Virus_Sprite\"");
        }
        // The set holds validly named viruses alone. A map whose viruses are all misnamed
        // therefore counts as having none here, and its mace wall is reported as well.
        if (!seen.empty() && walls == 0) Error(map, "it has viruses but no \"MaceWall\" to open");
        if (seen.empty() && walls > 0) Error(map, "it has a mace wall but no virus to open it: it would never open");
        if (walls > 1) Error(map, "more than one mace wall; the map opens only \"MaceWall\"");
    }

    void CheckChests() {
        std::map<int, std::vector<std::string>> where;
        for (const auto& [n, map] : maps) {
            for (const MapData::ChestAt& chest : map.Chests) {
                const std::string at = map.Name + " \"" + chest.Path + "\"";
                if (chest.Index == Chest::SPECIAL_CHEST) {
                    // A special chest on the wrong map is still recorded below, so it is not also
                    // reported as absent.
                    if (n != endMap) Error(at + ": the special chest (-1) belongs on the last map, Map_" + std::to_string(endMap) + "_");
                } else if (chest.Index < 0 || chest.Index >= MapChecker::LORE_CHESTS) {
                    Error(at + ": chest index " + std::to_string(chest.Index) + " is outside 0..10 (or -1 for the special chest)");
                    continue;
                }
                where[chest.Index].push_back(at);
            }
        }
        for (const auto& [index, places] : where) {
            if (places.size() < 2) continue;
            std::string list;
            for (const std::string& p : places) list += (list.empty() ? "" : ", ") + p;
            Error("chest " + std::to_string(index) + " is placed more than once: " + list);
        }
        // Until the last map exists, chests that are on no map are collected into one pending
        // note; from then on each is an error of its own.
        const bool complete = report.HighestMap >= endMap;
        std::string pending;
        // Starting at the special index and running up to the lore count needs -1 to sit directly
        // below 0, so that the loop covers the special chest and lore chests 0 to 10.
        for (int index = Chest::SPECIAL_CHEST; index < MapChecker::LORE_CHESTS; ++index) {
            if (where.count(index)) continue;
            const std::string what = index == Chest::SPECIAL_CHEST ? std::string("the special chest (-1)") : "lore chest " + std::to_string(index);
            if (complete) Error(what + " is on no map");
            else pending += (pending.empty() ? "" : ", ") + what;
        }
        if (!pending.empty())
            Note(pending + ": on no map yet (maps up to " + std::to_string(report.HighestMap) + " of " + std::to_string(endMap) + " are made)");
        if (auto text = phrases.Find("Chest")) {
            // Counts separators and adds one, so eleven lines need ten line breaks. A break after
            // the last line would count as a further line.
            const auto lines = static_cast<int>(std::count(text->begin(), text->end(), '\n')) + 1;
            if (lines < MapChecker::LORE_CHESTS) Error("the phrase \"Chest\" has " + std::to_string(lines) + " lines; the lore chests need 11");
        } else {
            Error("the phrase \"Chest\" is missing from locale/ko.json");
        }
    }

    const MapChecker::Options& options;
    MapChecker::Report& report;
    engine::ProjectSettings project;
    std::unique_ptr<engine::Resources> resources;
    engine::Localization phrases;
    int endMap = 51;
    std::optional<engine::Vec2> startPoint;
    std::map<int, MapData> maps;
    // Shared ownership keeps the parsed descriptions alive after Load returns, since CheckViruses
    // holds references into them.
    std::map<int, std::shared_ptr<const engine::FileDesc>> rootDesc;
};

}  // namespace

// The report is filled through the reference held by the temporary Checker, which is gone before
// the report is returned.
MapChecker::Report MapChecker::Check(const Options& options) {
    Report report;
    Checker(options, report).Run();
    return report;
}

}  // namespace slingcell
