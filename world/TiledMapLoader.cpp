// Tiled JSON maps into object descriptions. The only file of the world module that
// parses JSON.
#include "world/TiledMapLoader.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <map>
#include <sstream>

#include "engine/core/JsonReader.h"
#include "engine/core/LoadError.h"
#include "engine/core/Math.h"
#include "engine/core/Project.h"
#include "engine/core/Registry.h"
#include "world/PolygonShape.h"
#include "world/SpriteTiler.h"

namespace slingcell {

using engine::JsonValue;

namespace {

using engine::DEG_TO_RAD;
// Objects of this class only mark a place for other objects' properties to refer to.
constexpr std::string_view MARK_CLASS = "Mark";

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Replaces every "{season}" in s.
std::string WithSeason(std::string s, const std::string& season) {
    static constexpr std::string_view TOKEN = "{season}";
    // The search goes on behind the inserted text, so a season name that itself held the token
    // could not make the loop endless.
    for (size_t at = s.find(TOKEN); at != std::string::npos; at = s.find(TOKEN, at + season.size()))
        s.replace(at, TOKEN.size(), season);
    return s;
}

// Rewrites strings in place and descends into lists of any depth; numbers, bools and strings
// without a brace stay untouched.
void ApplySeason(engine::Value& v, const std::string& season) {
    if (const std::string* s = v.AsString()) {
        if (s->find('{') != std::string::npos) v = engine::Value(WithSeason(*s, season));
    } else if (v.AsList()) {
        for (engine::Value& e : std::get<engine::ValueList>(v.data)) ApplySeason(e, season);
    }
}

// Covers the whole tree of the prefab, since children have sprites of their own.
void ApplySeason(engine::ObjectDesc& d, const std::string& season) {
    for (engine::ComponentDesc& c : d.Components)
        for (auto& [field, value] : c.Fields) ApplySeason(value, season);
    for (engine::ObjectDesc& child : d.Children) ApplySeason(child, season);
}

// Sets (or replaces) one field of a component description; false when the type has no
// such field.
bool SetField(engine::ComponentDesc& c, std::string_view name, engine::Value value, std::string& error) {
    // False means only that the field does not exist. A value the field refuses returns true with
    // error filled and the description unchanged, so a caller has to look at error too. Each call
    // that finds the field writes error anew.
    const engine::FieldInfo* field = c.Type->FindField(name);
    if (!field) return false;
    error = field->Check(value);
    if (!error.empty()) return true;
    for (auto& [f, v] : c.Fields) {
        if (f == field) {
            v = std::move(value);
            return true;
        }
    }
    c.Fields.emplace_back(field, std::move(value));
    return true;
}

// The first component of that type, or null. The pointer leads into d.Components and is good only
// until that vector changes.
engine::ComponentDesc* FindComponent(engine::ObjectDesc& d, std::string_view type) {
    for (engine::ComponentDesc& c : d.Components)
        if (c.Type->Name == type) return &c;
    return nullptr;
}

// One Tiled object as read from the file, in Tiled's pixels (y down).
struct TiledObject {
    // Stays 0 when the file gives no id; such an object cannot be referred to.
    int Id = 0;
    std::string Name;
    std::string Class;
    std::string Layer;
    float X = 0, Y = 0, Width = 0, Height = 0, Rotation = 0;
    bool Point = false;
    bool Ellipse = false;
    std::vector<engine::Vec2> Polygon;   // corners in pixels from (X, Y), before the rotation
    // Kept aside until every layer has been read, because a property may refer to an object that
    // comes later in the file.
    std::optional<JsonValue> Properties;
};

// Reads one map in two passes. ReadMap comes first, since it sets the scale, the half sizes and
// the season that later steps use. ReadLayers then gathers the objects of all layers into one flat
// list, and only after that does BuildObject turn them into descriptions. Anything the game cannot
// represent ends the load with a LoadError that names the place.
class MapParser {
public:
    // Only references are stored, so the file name, the prefabs and the project settings have to
    // outlive the parser.
    MapParser(const std::string& file, engine::Resources& prefabs, const engine::ProjectSettings& project)
        : file(file), prefabs(prefabs), project(project) {}

    std::shared_ptr<const engine::FileDesc> Run(std::string_view text, const std::string& rootName) {
        const engine::JsonDocument doc = engine::JsonDocument::Parse(text, file);
        const JsonValue j = doc.Root();
        if (!j.IsObject()) Fail("a Tiled map is a JSON object");
        ReadMap(j);

        auto desc = std::make_shared<engine::FileDesc>();
        desc->File = file;
        // The root is the only element ever added to Roots, so this reference stays valid while
        // its children are filled in.
        engine::ObjectDesc& root = desc->Roots.emplace_back();
        root.Name = rootName;
        const engine::ComponentType* manager = engine::Registry::Global().Find("MapManager");
        if (!manager) Fail("the component MapManager is not registered (world components missing)");
        root.Components.push_back(engine::ComponentDesc{manager, true, {}});

        ReadLayers(j, "");
        // Starts only when the list is complete, so references work in both directions. Marks get
        // no child object but stay in the list, where other objects' properties find them.
        for (const TiledObject& o : objects)
            if (o.Class != MARK_CLASS) root.Children.push_back(BuildObject(o));
        return desc;
    }

    [[nodiscard]] TiledMapInfo Info() const {
        // Meaningful only after Run: before it, the sizes are 0 and the season is empty.
        return {halfWidthPx * 2.0f / ppu, halfHeightPx * 2.0f / ppu, ppu, season};
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { throw engine::LoadError(file + ": " + what); }

    // Names an object the way the map maker sees it, for example: object 12 "Gate" (class MapLine)
    // in layer "Things". Name and class are left out when empty.
    [[nodiscard]] static std::string Where(const TiledObject& o) {
        std::string where = "object " + std::to_string(o.Id);
        if (!o.Name.empty()) where += " " + Quote(o.Name);
        if (!o.Class.empty()) where += " (class " + o.Class + ")";
        return where + " in layer " + Quote(o.Layer);
    }

    [[noreturn]] void Fail(const TiledObject& o, const std::string& what) const { Fail(Where(o) + ": " + what); }

    void ReadMap(const JsonValue& j) {
        // A missing orientation reads as "" and is refused as well.
        if (j.StringOr("orientation", "") != "orthogonal") Fail("\"orientation\": the game reads orthogonal maps only");
        if (j.BoolOr("infinite", false)) Fail("\"infinite\": the map must have a fixed size (uncheck Infinite in the map properties)");
        const int tw = j.Member("tilewidth").Int(1, TiledMapLoader::MAX_TILE_PIXELS);
        const int th = j.Member("tileheight").Int(1, TiledMapLoader::MAX_TILE_PIXELS);
        if (tw != th) Fail("\"tilewidth\" and \"tileheight\" must be equal: the tile size is the pixels per world unit");
        // One tile is one world unit, so with tiles of 32 pixels a ground 64 pixels wide becomes 2
        // units wide.
        ppu = static_cast<float>(tw);
        const int w = j.Member("width").Int(1, TiledMapLoader::MAX_MAP_TILES);
        const int h = j.Member("height").Int(1, TiledMapLoader::MAX_MAP_TILES);
        // The middle of the map becomes the world's origin, which is why half sizes are kept. 40
        // tiles of 32 pixels give 640.
        halfWidthPx = static_cast<float>(w * tw) * 0.5f;
        halfHeightPx = static_cast<float>(h * th) * 0.5f;
        if (auto properties = j.Find("properties")) {
            properties->ForEachEntry([&](size_t, const JsonValue& entry) {
                const std::string& name = entry.Member("name").String();
                if (name != "Season") return;
                const std::string value = entry.At("map property " + Quote(name)).StringOr("value", "");
                if (value.empty()) Fail("map property \"Season\": expected a season name (spring, autumn, winter, final)");
                season = value;
            });
        }
        // Checked before the objects are built, because the season is put into the strings of
        // every prefab they use.
        if (season.empty()) Fail("the map needs the string property \"Season\" (spring, autumn, winter or final)");
    }

    // Walks nested groups by calling itself. The joined path serves the messages only; ReadObjects
    // gets the bare layer name, so a layer "Cliff" inside a group still makes grounds.
    void ReadLayers(const JsonValue& holder, const std::string& prefix) {
        auto layers = holder.Find("layers");
        if (!layers) return;
        layers->ForEachEntry([&](size_t, const JsonValue& entry) {
            if (!entry.IsObject()) entry.Fail("every layer is an object");
            const std::string name = entry.StringOr("name", "");
            const std::string type = entry.StringOr("type", "");
            const std::string path = prefix.empty() ? name : prefix + "/" + name;
            const JsonValue layer = entry.At("layer " + Quote(path));
            if (type == "group") {
                ReadLayers(layer, path);
            } else if (type == "objectgroup") {
                ReadObjects(layer, name);
            } else if (type == "tilelayer") {
                // New maps come with an empty tile layer; tiles themselves are not drawn.
                if (auto data = layer.Find("data"); data && data->IsList())
                    data->ForEachEntry([&](size_t, const JsonValue& tile) {
                        // 0 is Tiled's empty cell, so a blank tile layer passes and the first tile
                        // painted into it stops the load.
                        if (!tile.IsNumber() || tile.Number() != 0.0) layer.Fail("tiles are not drawn by the game; place objects instead");
                    });
                if (layer.Has("chunks")) layer.Fail("tile chunks are not supported");
            } else {
                layer.Fail(type.empty() ? std::string("a layer without a type") : type + " layers are not supported");
            }
        });
    }

    void ReadObjects(const JsonValue& layer, const std::string& name) {
        auto list = layer.Find("objects");
        if (!list) return;
        // Added to each object's position as it is read, so everything later works in pixels of
        // the map and can forget the layer's offset.
        const float ox = layer.FloatOr("offsetx", 0.0f), oy = layer.FloatOr("offsety", 0.0f);
        list->ForEachEntry([&](size_t, const JsonValue& entry) {
            if (!entry.IsObject()) entry.Fail("every object is a JSON object");
            // Tested before the object is added and counted over all layers together, so the list
            // never grows past MAX_OBJECTS.
            if (objects.size() >= TiledMapLoader::MAX_OBJECTS)
                entry.Fail("more than " + std::to_string(TiledMapLoader::MAX_OBJECTS) + " objects in one map");
            TiledObject o;
            o.Layer = name;
            if (auto id = entry.Find("id")) o.Id = id->Int(0, INT32_MAX);
            // From here on the object is named by its id, as Tiled shows it.
            const JsonValue j = entry.At("object " + std::to_string(o.Id) + " in layer " + Quote(name));
            o.Name = j.StringOr("name", "");
            // Tiled 1.9 saved the class as "class"; earlier and later versions as "type".
            o.Class = j.StringOr("type", "");
            if (o.Class.empty()) o.Class = j.StringOr("class", "");
            o.X = j.FloatOr("x", 0.0f) + ox;
            o.Y = j.FloatOr("y", 0.0f) + oy;
            o.Width = j.FloatOr("width", 0.0f);
            o.Height = j.FloatOr("height", 0.0f);
            o.Rotation = j.FloatOr("rotation", 0.0f);
            o.Point = j.BoolOr("point", false);
            o.Ellipse = j.BoolOr("ellipse", false);
            // Kinds of objects the game has no counterpart for stop the load, rather than leaving
            // a gap in the map that nobody notices.
            if (j.Has("gid")) Fail(o, "tile objects are not supported; use a rectangle or a point");
            if (j.Has("text")) Fail(o, "text objects are not supported");
            if (j.Has("polyline")) Fail(o, "polylines are not supported; draw a closed polygon, a rectangle or a point");
            if (auto poly = j.Find("polygon")) {
                if (!poly->IsList()) Fail(o, "\"polygon\": expected a list of {x, y}");
                // Refuses an overlong list before any corner is copied. Problem checks the count
                // again later, together with the shape.
                if (poly->Size() > polygon::MAX_POINTS)
                    Fail(o, "\"polygon\": a polygon has at most " + std::to_string(polygon::MAX_POINTS) + " corners");
                poly->ForEachEntry([&](size_t, const JsonValue& p) {
                    if (!p.IsObject() || !p.Has("x") || !p.Has("y")) Fail(o, "\"polygon\": every corner is {x, y} in pixels");
                    o.Polygon.push_back({p.Member("x").Float(), p.Member("y").Float()});
                });
                if (o.Polygon.empty()) Fail(o, "\"polygon\": a polygon needs at least 3 corners");
            }
            if (j.Has("template")) Fail(o, "Tiled object templates (.tx) are not supported; use the class");
            // Has to follow the reading of the polygon, because its corners are checked along with
            // the box.
            CheckExtent(o);
            if (auto p = j.Find("properties")) {
                if (!p->IsList()) p->Fail("expected a list of {name, type, value}");
                o.Properties = *p;
            }
            // Stores an index and not a pointer, because the vector may move its elements as it
            // grows. The index is taken before push_back and so is that of the object about to be
            // added. If an id came twice, the later object would win.
            if (o.Id != 0) byId[o.Id] = objects.size();
            objects.push_back(std::move(o));
        });
    }

    // A slip in Tiled (a ground 1e9 pixels wide) would have the game build millions of
    // tiles: every object lies within one map's width left or right of the map and one
    // map's height above or below it.
    void CheckExtent(const TiledObject& o) const {
        const float w = halfWidthPx * 2.0f, h = halfHeightPx * 2.0f;
        // In pixels from the map's top-left corner. A map of 1280 x 640 allows x from -1280 to
        // 2560 and y from -640 to 1280.
        auto within = [&](float x, float y) { return x >= -w && x <= 2.0f * w && y >= -h && y <= 2.0f * h; };
        // Negative sizes are refused too. For a point or a polygon, which usually has no width or
        // height, both tests look at the same spot.
        bool inside = o.Width >= 0.0f && o.Height >= 0.0f && within(o.X, o.Y) && within(o.X + o.Width, o.Y + o.Height);
        for (engine::Vec2 p : o.Polygon) {
            if (!within(o.X + p.x, o.Y + p.y))
                Fail(o, "the polygon's corner (" + Pixels(o.X + p.x) + ", " + Pixels(o.Y + p.y) +
                            ") reaches too far: objects lie within one map's width or height of the map (x from " + Pixels(-w) +
                            " to " + Pixels(2.0f * w) + ", y from " + Pixels(-h) + " to " + Pixels(2.0f * h) + ")");
        }
        if (!inside)
            Fail(o, "the box from (" + Pixels(o.X) + ", " + Pixels(o.Y) + ") of " + Pixels(o.Width) + " x " + Pixels(o.Height) +
                        " pixels reaches too far: objects lie within one map's width or height of the map (x from " +
                        Pixels(-w) + " to " + Pixels(2.0f * w) + ", y from " + Pixels(-h) + " to " + Pixels(2.0f * h) + ")");
    }

    // A stream writes 1280 where std::to_string would write 1280.000000, which keeps the messages
    // readable.
    static std::string Pixels(float v) {
        std::ostringstream s;
        s << v;
        return s.str();
    }

    [[nodiscard]] bool IsSized(const TiledObject& o) const {
        // Objects for which this is false keep the size their prefab gives them. A rectangle
        // without width or height counts as a mere place.
        return !o.Point && o.Polygon.empty() && o.Width > 0 && o.Height > 0;
    }

    // A polygon's corners in world units, counter-clockwise (Tiled turns them clockwise
    // on screen about the object's position).
    [[nodiscard]] std::vector<engine::Vec2> WorldPolygon(const TiledObject& o) const {
        const float a = o.Rotation * DEG_TO_RAD;
        std::vector<engine::Vec2> out;
        for (engine::Vec2 p : o.Polygon) {
            // The ordinary rotation formula, applied while y still points down, turns clockwise on
            // screen as Tiled does. It therefore has to run before y is flipped.
            const float px = o.X + p.x * std::cos(a) - p.y * std::sin(a);
            const float py = o.Y + p.x * std::sin(a) + p.y * std::cos(a);
            // Moves the origin to the map's middle, flips y and scales. On a map of 1280 x 640
            // pixels with 32 per unit, (960, 160) becomes (10, 5).
            out.push_back({(px - halfWidthPx) / ppu, (halfHeightPx - py) / ppu});
        }
        // The order is settled only now, because flipping y reverses the direction in which the
        // corners run.
        return polygon::CounterClockwise(std::move(out));
    }

    // The object's anchor in world units: a point, or the centre of its box.
    [[nodiscard]] engine::Vec2 WorldAnchor(const TiledObject& o) const {
        // Uses the turned corners, so the anchor is the middle of the box around the polygon as it
        // finally lies.
        if (!o.Polygon.empty()) return PolygonCentre(WorldPolygon(o));
        float px = o.X, py = o.Y;
        if (IsSized(o)) {
            // Tiled turns a box clockwise (on screen, y down) about its top-left corner.
            const float a = o.Rotation * DEG_TO_RAD;
            const float hx = o.Width * 0.5f, hy = o.Height * 0.5f;
            // Turns the way from corner to centre. A box at (0, 0) of 64 x 32 turned by 90 degrees
            // has its centre at (-16, 32).
            px += hx * std::cos(a) - hy * std::sin(a);
            py += hx * std::sin(a) + hy * std::cos(a);
        }
        return {(px - halfWidthPx) / ppu, (halfHeightPx - py) / ppu};
    }

    // The centre of the box around the corners: a polygon ground's position.
    static engine::Vec2 PolygonCentre(const std::vector<engine::Vec2>& points) {
        // Needs at least one corner; WorldAnchor asks only when the object has a polygon.
        engine::Vec2 lo = points.front(), hi = points.front();
        for (engine::Vec2 p : points) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        return (lo + hi) * 0.5f;
    }

    // The names are compared exactly, case included. BuildObject looks up the same names as
    // project layers, so a change here needs one there too.
    [[nodiscard]] bool IsGroundLayer(const std::string& layer) const { return layer == "Cliff" || layer == "Bottom"; }

    // Turns one Tiled object into a copy of its prefab and adapts it step by step: place, season,
    // size or polygon, and the object's own properties last. The order matters, since a later step
    // overwrites what an earlier one set.
    engine::ObjectDesc BuildObject(const TiledObject& o) {
        std::string cls = o.Class;
        const bool ground = IsGroundLayer(o.Layer);
        // Checked first, so that a polygon on any other layer or with a class gets this message
        // and not one about a missing class or prefab.
        if (!o.Polygon.empty() && (!ground || !cls.empty()))
            Fail(o, "a polygon is a ground: draw it without a class in the layer \"Cliff\" or \"Bottom\"");
        if (cls.empty()) {
            if (!ground) Fail(o, "has no class: set it to a prefab of content/templates/World (Virus, Cell, MapLine, ...)");
            if ((!IsSized(o) || o.Ellipse) && o.Polygon.empty()) Fail(o, "a ground is a rectangle with a width and a height, or a polygon");
            // An object drawn on a ground layer without a class gets its prefab from the layer
            // alone. With a class it uses that prefab, but still takes the ground's layer below.
            cls = o.Layer == "Cliff" ? "Ground" : "BottomGround";
        }
        const std::string templatePath = std::string(TiledMapLoader::PREFAB_PREFIX) + cls;
        std::shared_ptr<const engine::FileDesc> prefab;
        try {
            prefab = prefabs.Template(templatePath);
        } catch (const engine::LoadError& e) {
            const std::string what = e.what();
            // Tells a misspelt class from a damaged prefab by how the message begins, so this text
            // has to agree with the one Template throws.
            if (what.rfind("no template at", 0) == 0)
                Fail(o, "class " + Quote(cls) + " names no prefab (content/templates/" + templatePath + ".json)");
            Fail(o, "prefab " + Quote(templatePath) + " is broken: " + what);
        }
        // A copy: the prefab is shared by all objects of the class and must not change. Only its
        // first root is used.
        engine::ObjectDesc d = prefab->Roots.front();
        if (!o.Name.empty()) d.Name = o.Name;
        d.Position = WorldAnchor(o);
        // Tiled counts degrees clockwise and the world counter-clockwise, so 30 becomes -30.
        d.Rotation = -o.Rotation;
        if (ground) d.Layer = project.LayerIndex(o.Layer);
        // Runs before the properties are applied; their strings get the season in ToValue instead.
        ApplySeason(d, season);
        if (IsSized(o)) ApplySize(o, d);
        if (!o.Polygon.empty()) {
            d.Rotation = 0.0f;   // the corners are turned already
            ApplyPolygon(o, d);
        }
        // Comes last, so that a value written on the object in Tiled wins over the prefab's and
        // over the size taken from the drawing.
        if (o.Properties)
            o.Properties->ForEachEntry([&](size_t, const JsonValue& p) { ApplyProperty(o, d, p); });
        return d;
    }

    // Reaches the root's own components, not those of its children. At 32 pixels per unit, a box
    // of 64 x 32 gives Size (2, 1) and a circle Radius 0.5, half of the shorter side.
    void ApplySize(const TiledObject& o, engine::ObjectDesc& d) const {
        const float w = o.Width / ppu, h = o.Height / ppu;
        std::string error;
        for (engine::ComponentDesc& c : d.Components) {
            if (c.Type->Name == "BoxCollider" || c.Type->Name == "SpriteRenderer")
                SetField(c, "Size", engine::Value(engine::ValueList{engine::Value(double(w)), engine::Value(double(h))}), error);
            else if (c.Type->Name == "CircleCollider")
                SetField(c, "Radius", engine::Value(double(std::min(w, h) * 0.5f)), error);
            if (!error.empty()) Fail(o, "size: " + error);
        }
    }

    // A polygon ground: its box collider becomes convex polygon colliders covering the
    // polygon, its sprite the polygon's fill, and its upward faces get the ground's top
    // tiles, as a rectangle ground's top row (SpriteTiler) would.
    void ApplyPolygon(const TiledObject& o, engine::ObjectDesc& d) const {
        const std::vector<engine::Vec2> world = WorldPolygon(o);
        // Must pass before anything is cut: Triangulate expects a simple polygon, and the face
        // loop below divides by edge lengths that Problem has shown to be at least MIN_EDGE.
        if (const std::string problem = polygon::Problem(world); !problem.empty()) Fail(o, "polygon: " + problem);
        std::vector<engine::Vec2> local;
        // Colliders and sprites are placed relative to their object, whose position is the centre
        // of the box around the corners.
        for (engine::Vec2 p : world) local.push_back(p - d.Position);
        auto points = [](const std::vector<engine::Vec2>& list) {
            engine::ValueList v;
            for (engine::Vec2 p : list) v.emplace_back(engine::ValueList{engine::Value(double(p.x)), engine::Value(double(p.y))});
            return engine::Value(std::move(v));
        };
        const engine::ComponentType* polygonCollider = engine::Registry::Global().Find("PolygonCollider");
        if (!polygonCollider) Fail(o, "the component PolygonCollider is not registered (physics components missing)");

        // The tiler's look, read from the prefab (its defaults where the prefab is silent).
        SpriteTiler look;
        // Collected in a new list because one box may turn into several colliders; adding them to
        // d.Components inside the loop would invalidate its references.
        std::vector<engine::ComponentDesc> components;
        for (const engine::ComponentDesc& c : d.Components)
            if (c.Type->Name == "SpriteTiler")
                for (const auto& [field, value] : c.Fields) {
                    // Null for a value that is no number, in which case the field keeps the
                    // tiler's default.
                    const double* n = value.AsNumber();
                    if (field->Name == "TileLength" && n) look.TileLength = float(*n);
                    if (field->Name == "CapDepth" && n) look.CapDepth = float(*n);
                    if (field->Name == "Overhang" && n) look.Overhang = float(*n);
                    if (field->Name == "FillSprite" && value.AsString()) look.FillSprite = *value.AsString();
                }
        std::string capSprite;
        // Stay null when the prefab does not set them; the top tiles then leave the field out and
        // get the renderer's default.
        engine::Value capColor, capOrder;
        std::string error;
        for (engine::ComponentDesc& c : d.Components) {
            // Left out of the result, since at creation it would lay a rectangle's row of tiles
            // over the polygon.
            if (c.Type->Name == "SpriteTiler") continue;
            if (c.Type->Name == "BoxCollider") {
                // One polygon collider per convex piece, with the box's other settings.
                for (const std::vector<engine::Vec2>& piece : polygon::ConvexPieces(local)) {
                    engine::ComponentDesc pc{polygonCollider, c.Enabled, {}};
                    // Carries the box's settings over to each piece. Those a polygon collider does
                    // not have are dropped, as SetField then returns false without an error.
                    for (const auto& [field, value] : c.Fields)
                        if (field->Name != "Size") SetField(pc, field->Name, value, error);
                    SetField(pc, "Points", points(piece), error);
                    if (!error.empty()) Fail(o, "polygon: " + error);
                    components.push_back(std::move(pc));
                }
                continue;
            }
            if (c.Type->Name == "SpriteRenderer") {
                for (const auto& [field, value] : c.Fields) {
                    if (field->Name == "Sprite" && value.AsString()) capSprite = *value.AsString();
                    if (field->Name == "Color") capColor = value;
                    if (field->Name == "Order") capOrder = value;
                }
                // The box around the corners gives the renderer its Size, while Triangles holds
                // the real outline.
                engine::Vec2 lo = local.front(), hi = local.front();
                for (engine::Vec2 p : local) {
                    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
                    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
                }
                // The prefab's sprite is the top tile and was noted above, so the renderer can
                // take the fill. Without a fill it keeps its sprite.
                if (!look.FillSprite.empty()) SetField(c, "Sprite", engine::Value(look.FillSprite), error);
                SetField(c, "Size", engine::Value(engine::ValueList{engine::Value(double(hi.x - lo.x)), engine::Value(double(hi.y - lo.y))}), error);
                SetField(c, "Triangles", points(polygon::Triangulate(local)), error);
                if (!error.empty()) Fail(o, "polygon: " + error);
            }
            // Leaves c emptied, so nothing may read d.Components until the new list replaces it
            // after the loop.
            components.push_back(std::move(c));
        }
        d.Components = std::move(components);
        // Without a sprite or a depth there is nothing to put on the faces; colliders and fill are
        // complete by now.
        if (capSprite.empty() || look.CapDepth <= 0.0f) return;

        // Top tiles along every face that looks up (steeper than 60 degrees is a wall).
        const engine::ComponentType* renderer = engine::Registry::Global().Find("SpriteRenderer");
        for (size_t i = 0, n = local.size(); i < n; ++i) {
            const engine::Vec2 a = local[i], b = local[(i + 1) % n];
            const engine::Vec2 along = b - a;
            const float length = along.Length();
            // On a counter-clockwise ring the outside lies to the right of each edge. The edge
            // from (2, 0) to (0, 0) has along (-2, 0) and so the normal (0, 1), straight up.
            const engine::Vec2 normal = engine::Vec2{along.y, -along.x} / length;   // outwards
            // For a normal of length 1, y is the cosine of the slope, and 0.5 belongs to 60
            // degrees. Walls and undersides fall out here.
            if (normal.y < 0.5f) continue;
            // A whole number of tiles is stretched to fit: 5 units in tiles of 2 give 3 tiles of
            // about 1.67. The lower bound of 0.1 keeps a tile length of 0 from dividing by zero.
            const int count = std::max(1, int(std::lround(length / std::max(0.1f, look.TileLength))));
            const float step = length / float(count);
            const float depth = look.CapDepth;
            for (int k = 0; k < count; ++k) {
                const engine::Vec2 mid = a + along * ((float(k) + 0.5f) / float(count));
                engine::ObjectDesc tile;
                tile.Name = "Top_" + std::to_string(i) + "_" + std::to_string(k);
                tile.Tag = d.Tag;
                tile.Layer = d.Layer;
                // Puts the tile's upper edge Overhang outside the face. With Overhang 0.2 and
                // depth 1 the centre lies 0.3 inside, so the tile reaches from 0.8 inside to 0.2
                // outside.
                tile.Position = mid + normal * (look.Overhang - depth * 0.5f);
                // Counter-clockwise, a face that looks up runs right to left: the tile
                // is turned by the face's angle read left to right, so it stays upright.
                tile.Rotation = std::atan2(-along.y, -along.x) * engine::RAD_TO_DEG;
                engine::ComponentDesc r{renderer, true, {}};
                SetField(r, "Sprite", engine::Value(capSprite), error);
                // The extra 0.04 makes neighbouring tiles overlap, so no gap shows between them.
                SetField(r, "Size", engine::Value(engine::ValueList{engine::Value(double(step + 0.04f)), engine::Value(double(depth))}), error);
                if (!capColor.IsNull()) SetField(r, "Color", capColor, error);
                if (!capOrder.IsNull()) SetField(r, "Order", capOrder, error);
                if (!error.empty()) Fail(o, "polygon: " + error);
                tile.Components.push_back(std::move(r));
                d.Children.push_back(std::move(tile));
            }
        }
    }

    // A property's value as a field value: numbers, bools, strings, "x, y" vectors,
    // references to another object (its anchor), Tiled colours (#AARRGGBB) as #RRGGBBAA.
    engine::Value ToValue(const TiledObject& o, const std::string& name, const JsonValue& property, const engine::FieldInfo* field) {
        const JsonValue p = property.At(Where(o) + ": property " + Quote(name));
        const std::string type = p.StringOr("type", "string");
        auto found = p.Find("value");
        if (!found) Fail(o, "property " + Quote(name) + ": has no value");
        const JsonValue& v = *found;
        // A plain string can stand for a vector only when the field wants one. For tag, layer and
        // active there is no field, so their strings stay strings.
        const bool wantsVector = field && field->Kind.find("vector") != std::string::npos;
        if (type == "bool" && v.IsBool()) return engine::Value(v.Bool());
        if ((type == "int" || type == "float") && v.IsNumber()) return engine::Value(v.Number());
        if (type == "object" && v.IsNumber()) {
            // Id 0 is never entered in byId, so a reference left empty in Tiled, which it saves as
            // 0, ends in the message below.
            const int id = v.Int(0, INT32_MAX);
            auto it = byId.find(id);
            if (it == byId.end()) Fail(o, "property " + Quote(name) + ": refers to object " + std::to_string(id) + ", which is not in the map");
            // Gives the place of the other object, not a link to it: a point's position or the
            // centre of a box or polygon, in world units.
            const engine::Vec2 at = WorldAnchor(objects[it->second]);
            return engine::Value(engine::ValueList{engine::Value(double(at.x)), engine::Value(double(at.y))});
        }
        if (type == "color" && v.IsString()) {
            std::string c = v.String();
            // Moves the alpha from the front to the back: "#80FF0000" becomes "#FF000080". A
            // colour of seven characters has no alpha and passes unchanged.
            if (c.size() == 9 && c[0] == '#') c = "#" + c.substr(3) + c.substr(1, 2);
            return engine::Value(c);
        }
        if (type == "class" && v.IsObject()) {
            auto x = v.Find("x"), y = v.Find("y");
            // A class value with numeric x and y is taken as a vector, with its numbers
            // unconverted, so they are in world units and not in pixels.
            if (x && y && x->IsNumber() && y->IsNumber()) return engine::Value(engine::ValueList{engine::Value(x->Number()), engine::Value(y->Number())});
            Fail(o, "property " + Quote(name) + ": a class value must have the members x and y");
        }
        if ((type == "string" || type == "file") && v.IsString()) {
            const std::string s = v.String();
            if (wantsVector) {
                float x = 0, y = 0;
                char comma = 0;
                std::istringstream in(s);
                // "3, -1.5" gives the vector (3, -1.5). Blanks around the parts are allowed, but
                // nothing may follow, so "1, 2 3" is refused.
                if (in >> x >> comma >> y && comma == ',' && (in >> std::ws).eof())
                    return engine::Value(engine::ValueList{engine::Value(double(x)), engine::Value(double(y))});
                Fail(o, "property " + Quote(name) + ": expected \"x, y\" in world units, got " + Quote(s));
            }
            return engine::Value(WithSeason(s, season));
        }
        // Reached when type and value disagree, such as an int that holds a string, and for
        // property types not handled above.
        Fail(o, "property " + Quote(name) + ": a " + type + " property with a value of the wrong kind");
    }

    void ApplyProperty(const TiledObject& o, engine::ObjectDesc& d, const JsonValue& p) {
        if (!p.IsObject() || !p.Has("name") || !p.Member("name").IsString())
            Fail(o, "\"properties\": expected a list of {name, type, value}");
        const std::string name = p.Member("name").String();

        // These three belong to the object itself and are taken before any component is searched.
        // A component field with such a name can be reached only in the form "Component.layer".
        if (name == "tag" || name == "layer" || name == "active") {
            engine::Value v = ToValue(o, name, p, nullptr);
            if (name == "active") {
                if (!v.AsBool()) Fail(o, "property \"active\": expected a bool");
                d.Active = *v.AsBool();
            } else if (!v.AsString()) {
                Fail(o, "property " + Quote(name) + ": expected a string");
            } else if (name == "tag") {
                if (!project.HasTag(*v.AsString())) Fail(o, "property \"tag\": unknown tag " + Quote(*v.AsString()) + " (tags are listed in project.json)");
                d.Tag = *v.AsString();
            } else {
                const int layer = project.LayerIndex(*v.AsString());
                // LayerIndex answers an unknown name with a negative number, which must not get
                // into the description.
                if (layer < 0) Fail(o, "property \"layer\": unknown layer " + Quote(*v.AsString()) + " (layers are listed in project.json)");
                d.Layer = layer;
            }
            return;
        }

        // "Component.Field", or "Field" when exactly one component of the root has it.
        engine::ComponentDesc* target = nullptr;
        std::string fieldName = name;
        // Only the first dot separates: "BoxCollider.Size" splits into the component BoxCollider
        // and the field Size.
        if (size_t dot = name.find('.'); dot != std::string::npos) {
            const std::string type = name.substr(0, dot);
            fieldName = name.substr(dot + 1);
            target = FindComponent(d, type);
            if (!target) Fail(o, "property " + Quote(name) + ": the prefab has no component " + type);
            if (!target->Type->FindField(fieldName)) Fail(o, "property " + Quote(name) + ": " + type + " has no field " + Quote(fieldName));
        } else {
            // Looks at every component and does not stop at the first hit, because a second one
            // makes the short name ambiguous and has to be refused.
            for (engine::ComponentDesc& c : d.Components) {
                if (!c.Type->FindField(fieldName)) continue;
                if (target) Fail(o, "property " + Quote(name) + ": both " + target->Type->Name + " and " + c.Type->Name + " have it; write \"Component." + name + "\"");
                target = &c;
            }
            if (!target) Fail(o, "property " + Quote(name) + ": no component of the prefab has a field of that name");
        }
        // Cannot be null here, since both branches above have made sure that the field exists. For
        // the same reason the result of SetField needs no check, only error does.
        const engine::FieldInfo* field = target->Type->FindField(fieldName);
        std::string error;
        SetField(*target, fieldName, ToValue(o, name, p, field), error);
        if (!error.empty()) Fail(o, "property " + Quote(name) + ": " + error);
    }

    const std::string& file;
    engine::Resources& prefabs;
    const engine::ProjectSettings& project;
    // A starting value only; ReadMap replaces it with the map's tile size before anything is
    // converted.
    float ppu = 32.0f;
    float halfWidthPx = 0.0f;
    float halfHeightPx = 0.0f;
    std::string season;
    std::vector<TiledObject> objects;
    // From a Tiled id to the index in objects. Objects without an id are missing here.
    std::map<int, size_t> byId;
};

}  // namespace

std::shared_ptr<const engine::FileDesc> TiledMapLoader::Parse(std::string_view text, const std::string& fileName,
                                                              const std::string& rootName, engine::Resources& prefabs,
                                                              const engine::ProjectSettings& project, TiledMapInfo* info) {
    // Each map gets a parser of its own, so no season, scale or object list carries over. Since a
    // failure throws, info is written only after the whole map has been read.
    MapParser parser(fileName, prefabs, project);
    auto desc = parser.Run(text, rootName);
    if (info) *info = parser.Info();
    return desc;
}

std::shared_ptr<const engine::FileDesc> TiledMapLoader::Load(const std::filesystem::path& file, const std::string& rootName,
                                                             engine::Resources& prefabs,
                                                             const engine::ProjectSettings& project, TiledMapInfo* info) {
    return Parse(engine::ReadDataFile(file), file.string(), rootName, prefabs, project, info);
}

engine::Resources::TemplateSource TiledMapLoader::Source(std::filesystem::path mapsDir, engine::Resources& prefabs,
                                                         const engine::ProjectSettings& project) {
    // The returned function owns its copy of mapsDir but holds prefabs and project by reference,
    // so both have to outlive it.
    return [mapsDir = std::move(mapsDir), &prefabs, &project](std::string_view path) -> std::shared_ptr<const engine::FileDesc> {
        const std::string_view prefix = MAP_PREFIX;
        // Null says that the path is not one of this source's maps. A path that is a map's but has
        // no file throws instead, so the message can name the missing file.
        if (path.substr(0, prefix.size()) != prefix) return nullptr;
        const std::string name(path.substr(prefix.size()));
        // Maps lie directly in mapsDir, so an empty name or one with a slash is not a map's name.
        if (name.empty() || name.find('/') != std::string::npos) return nullptr;
        const std::filesystem::path file = mapsDir / (name + EXTENSION);
        if (!std::filesystem::exists(file)) throw engine::LoadError(file.string() + ": no such map file (the map \"" + name + "\" is made in Tiled as this file)");
        // The map's name also becomes the name of its root object, and the map's sizes are not
        // asked for here.
        return Load(file, name, prefabs, project);
    };
}

}  // namespace slingcell
