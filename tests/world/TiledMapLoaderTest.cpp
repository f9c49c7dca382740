// The Tiled loader on maps written out here: where objects land and what they carry,
// and the message a broken map gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/GameSetup.h"
#include "engine/core/LoadError.h"
#include "engine/core/ObjectDesc.h"
#include "engine/core/Project.h"
#include "engine/core/Registry.h"
#include "engine/core/Resources.h"
#include "world/TiledMapLoader.h"

namespace slingcell::test {
namespace {

// A 64 x 32 map of 32-pixel tiles (world (0, 0) at its centre, pixel (1024, 512)).
std::string MapText(const std::string& objects, const std::string& season = R"("spring")",
                    const std::string& extraLayers = "", const std::string& orientation = "orthogonal") {
    // Season goes in as raw JSON, so a caller brings its own quotes and can also pass a bare 5 to
    // get a number. extraLayers stands directly before the "Objects" layer, so it has to end with
    // a comma when it isn't empty. With this size, pixel (px, py) lands at world ((px - 1024) /
    // 32, (512 - py) / 32), which is where the expected places below come from.
    return R"({"type": "map", "orientation": ")" + orientation + R"(", "infinite": false,
      "width": 64, "height": 32, "tilewidth": 32, "tileheight": 32,
      "properties": [{"name": "Season", "type": "string", "value": )" + season + R"(}],
      "layers": [)" + extraLayers + R"({"type": "objectgroup", "name": "Objects", "objects": [)" + objects + R"(]}]})";
}

// Parses map text held in memory against the real project settings and prefabs, so layer numbers,
// prefab parts and field names in the checks are those of the test content and change with it.
class Loader : public ::testing::Test {
protected:
    // The settings are loaded before the prefab store, which is built from them.
    Loader() {
        app::RegisterAllComponents();
        project = engine::ProjectSettings::Load(std::string(SLINGCELL_TEST_CONTENT) + "/project.json");
        prefabs = std::make_unique<engine::Resources>(SLINGCELL_TEST_CONTENT, project);
    }
    // The file name passed here is what error messages start with, and the map name becomes the
    // root object's name; the tests expect both literally. Callers keep the returned pointer for
    // as long as they use references into the description.
    std::shared_ptr<const engine::FileDesc> Parse(const std::string& text) {
        return TiledMapLoader::Parse(text, "Map_9_.tmj", "Map_9_", *prefabs, project);
    }
    // Turns a refusal into text to search. Only LoadError is caught, so an exception of another
    // kind leaves the helper and fails the test by itself.
    std::string ErrorOf(const std::string& text) {
        try {
            Parse(text);
        } catch (const engine::LoadError& e) {
            return e.what();
        }
        // A map that loads by mistake gives this text, which holds none of the expected messages,
        // so the search for one fails and prints it.
        return "(no error)";
    }
    // Declared ahead of prefabs, so it is built first and destroyed last.
    engine::ProjectSettings project;
    std::unique_ptr<engine::Resources> prefabs;
};

// Looks through the components in order and returns the first field that matches both names, or
// null. The pointer leads into the object's own description, so it must not outlive that.
const engine::Value* FieldOf(const engine::ObjectDesc& o, const std::string& component, const std::string& field) {
    for (const engine::ComponentDesc& c : o.Components)
        if (c.Type->Name == component)
            for (const auto& [f, v] : c.Fields)
                if (f->Name == field) return &v;
    return nullptr;
}

// Expects a non-null value that is a list of at least two numbers; it checks neither. The numbers
// are narrowed to float, so exact comparisons suit values such as 0.5 that a float holds exactly.
engine::Vec2 VecOf(const engine::Value* v) {
    const auto& list = *v->AsList();
    return {static_cast<float>(*list[0].AsNumber()), static_cast<float>(*list[1].AsNumber())};
}

// Five objects cover the ways of placing and filling in: a point, an unnamed rectangle, a turned
// rectangle, a point with overridden fields, and a mark that serves only as the target of a
// reference.
TEST_F(Loader, ObjectsBecomeChildrenOfTheManagedRootAtTheirWorldPlaces) {
    // The saw's EndPos refers to object 5, which is listed after it, so a reference must resolve
    // whatever the order of the objects in the file.
    const std::string objects = R"json(
      {"id": 1, "name": "Virus (0)", "type": "Virus", "x": 1056, "y": 448, "width": 0, "height": 0, "point": true},
      {"id": 2, "name": "", "type": "MapLine", "x": 2016, "y": 0, "width": 32, "height": 640,
       "properties": [{"name": "IsFinishLine", "type": "bool", "value": true}]},
      {"id": 3, "name": "Tilted", "type": "Ground", "x": 1024, "y": 512, "width": 128, "height": 64, "rotation": 90},
      {"id": 4, "name": "Saw", "type": "TranslateSaw", "x": 1024, "y": 512, "width": 0, "height": 0, "point": true,
       "properties": [{"name": "StartPos", "type": "string", "value": "-5, 0.5"},
                      {"name": "EndPos", "type": "object", "value": 5},
                      {"name": "TranslateSaw.Speed", "type": "float", "value": 2.5},
                      {"name": "tag", "type": "string", "value": "Enemy"}]},
      {"id": 5, "name": "End", "type": "Mark", "x": 1184, "y": 448, "width": 0, "height": 0, "point": true})json";
    auto desc = Parse(MapText(objects));
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(desc->Roots.size(), 1u);
    const engine::ObjectDesc& root = desc->Roots.front();
    EXPECT_EQ(root.Name, "Map_9_");
    ASSERT_EQ(root.Components.size(), 1u);
    EXPECT_EQ(root.Components[0].Type->Name, "MapManager");
    ASSERT_EQ(root.Children.size(), 4u) << "the mark is not built";

    const engine::ObjectDesc& virus = root.Children[0];
    EXPECT_EQ(virus.Name, "Virus (0)");
    // Pixel (1056, 448) is 32 right of and 64 above the centre, so (32 / 32, 64 / 32) = (1, 2). A
    // point has no size to take half of.
    EXPECT_EQ(virus.Position, (engine::Vec2{1.0f, 2.0f}));
    // The map text gives the virus neither a layer nor a child, so this and the sprite child below
    // come from the prefab its class names.
    EXPECT_EQ(virus.Layer, project.LayerIndex("Pickup"));
    ASSERT_EQ(virus.Children.size(), 1u);
    EXPECT_EQ(virus.Children[0].Name, "Virus_Sprite");

    // A rectangle: placed at its centre and sized by it; the prefab's name when unnamed.
    const engine::ObjectDesc& line = root.Children[1];
    EXPECT_EQ(line.Name, "MapLine");
    // The rectangle's centre is pixel (2016 + 16, 0 + 320) = (2032, 320), which gives (1008 / 32,
    // 192 / 32) = (31.5, 6).
    EXPECT_EQ(line.Position, (engine::Vec2{31.5f, 6.0f}));
    // 32 x 640 pixels at 32 pixels to the unit. The size reaches the collider's own field.
    EXPECT_EQ(VecOf(FieldOf(line, "BoxCollider", "Size")), (engine::Vec2{1.0f, 20.0f}));
    EXPECT_EQ(*FieldOf(line, "MapLine", "IsFinishLine")->AsBool(), true);

    // Tiled turns a box clockwise about its top-left corner (y down); the world turns
    // counter-clockwise (y up): a 4 x 2 box at the centre turned by 90 has its centre
    // 1 unit left of and 2 units below the corner.
    const engine::ObjectDesc& tilted = root.Children[2];
    // The corner is at world (0, 0) and the unturned centre at (2, -1). A quarter turn clockwise
    // takes (x, y) to (y, -x), hence (-1, -2). The comparison allows a small error because the
    // sine and cosine of 90 degrees in radians are not exact in floating point.
    EXPECT_NEAR(tilted.Position.x, -1.0f, 1e-5f);
    EXPECT_NEAR(tilted.Position.y, -2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(tilted.Rotation, -90.0f);
    // The object names no sprite; "spring" is MapText's default season, and both the edge sprite
    // and the fill sprite have to follow it.
    EXPECT_EQ(*FieldOf(tilted, "SpriteRenderer", "Sprite")->AsString(), "sprites/ground_spring.svg") << "the map's season";
    EXPECT_EQ(*FieldOf(tilted, "SpriteTiler", "FillSprite")->AsString(), "sprites/ground_fill_spring.svg");

    const engine::ObjectDesc& saw = root.Children[3];
    // A vector written as text is already in world units and isn't converted from pixels, unlike
    // the object's own x and y.
    EXPECT_EQ(VecOf(FieldOf(saw, "TranslateSaw", "StartPos")), (engine::Vec2{-5.0f, 0.5f}));
    // The mark's pixel (1184, 448) is converted like any place: (160 / 32, 64 / 32) = (5, 2).
    EXPECT_EQ(VecOf(FieldOf(saw, "TranslateSaw", "EndPos")), (engine::Vec2{5.0f, 2.0f})) << "the mark's place";
    // Written as "TranslateSaw.Speed" in the map, while StartPos and EndPos above are bare: both
    // spellings must reach the component's field.
    EXPECT_DOUBLE_EQ(*FieldOf(saw, "TranslateSaw", "Speed")->AsNumber(), 2.5);
    // The property "tag" sets the object itself and isn't looked up among the component fields.
    EXPECT_EQ(saw.Tag, "Enemy");
}

// Neither object name nor class is given here, so the layer's name alone decides what is built,
// its name, its physics layer and its sprite.
TEST_F(Loader, AGroundLayerMakesGroundsOfBareRectanglesOnItsOwnPhysicsLayer) {
    // The tile layer holds only zeros, which means no tile is painted, and has to be accepted. The
    // same kind of layer with a 5 in it is refused in the broken-map cases below.
    const std::string layers = R"({"type": "objectgroup", "name": "Bottom", "objects": [
      {"id": 7, "name": "", "type": "", "x": 0, "y": 640, "width": 2048, "height": 64}]},
      {"type": "tilelayer", "name": "Tile Layer 1", "data": [0, 0, 0, 0]},)";
    auto desc = Parse(MapText("", R"("autumn")", layers));
    // The extra layers come before "Objects", which is empty here, so the ground is the first
    // child.
    const engine::ObjectDesc& ground = desc->Roots.front().Children.at(0);
    EXPECT_EQ(ground.Name, "BottomGround");
    EXPECT_EQ(ground.Layer, project.LayerIndex("Bottom"));
    // Its centre is pixel (1024, 672), which is 160 below the map's centre: (0, -160 / 32) = (0,
    // -5).
    EXPECT_EQ(ground.Position, (engine::Vec2{0.0f, -5.0f}));
    EXPECT_EQ(VecOf(FieldOf(ground, "BoxCollider", "Size")), (engine::Vec2{64.0f, 2.0f}));
    EXPECT_EQ(*FieldOf(ground, "SpriteRenderer", "Sprite")->AsString(), "sprites/bottomground_autumn.svg");
}

// Each case puts one fault into an otherwise minimal map and looks for the message that leads an
// author to it.
TEST_F(Loader, ABrokenMapNamesTheFileTheObjectAndTheProblem) {
    // An object with id 4 at pixel (64, 64), a point unless shape says otherwise. props is the
    // inside of the JSON list, and the key is left out altogether when it is empty.
    auto object = [](const std::string& type, const std::string& props, const std::string& shape = R"("width": 0, "height": 0, "point": true)") {
        return R"({"id": 4, "name": "Thing", "type": ")" + type + R"(", "x": 64, "y": 64, )" + shape +
               (props.empty() ? "" : R"(, "properties": [)" + props + "]") + "}";
    };
    // expected is only a part of the message: cases that begin with the file name also check how
    // the message starts, the others just the part that matters to them.
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // In the first case "oops" follows two spaces on the second line, hence 2:3. The numeric cases
    // sit just past different limits: 1e309 is beyond a double, while 1e39 is a fine double but
    // beyond a float (about 3.4e38). In the million-tile case the pattern starts at the quote, so
    // "tilewidth" doesn't match, and with no objects in the map only the map's own width is
    // replaced.
    const Case cases[] = {
        {"not JSON", "{\"type\": \"map\",\n  oops}", "Map_9_.tmj:2:3: not valid JSON"},
        {"an isometric map", MapText("", R"("spring")", "", "isometric"), "Map_9_.tmj: \"orientation\": the game reads orthogonal maps only"},
        {"no season", MapText("", "\"\""), "Map_9_.tmj: map property \"Season\": expected a season name"},
        {"an unknown class", MapText(object("Virsu", "")),
         "Map_9_.tmj: object 4 \"Thing\" (class Virsu) in layer \"Objects\": class \"Virsu\" names no prefab (content/templates/World/Virsu.json)"},
        {"no class", MapText(object("", "")), "object 4 \"Thing\" in layer \"Objects\": has no class"},
        {"an unknown field", MapText(object("TranslateSaw", R"({"name": "Sped", "type": "float", "value": 1})")),
         "object 4 \"Thing\" (class TranslateSaw) in layer \"Objects\": property \"Sped\": no component of the prefab has a field of that name"},
        {"a value of the wrong type", MapText(object("TranslateSaw", R"({"name": "Speed", "type": "string", "value": "fast"})")),
         "property \"Speed\": expected a number, got string"},
        {"a malformed vector", MapText(object("TranslateSaw", R"({"name": "StartPos", "type": "string", "value": "5; 2"})")),
         "property \"StartPos\": expected \"x, y\" in world units, got \"5; 2\""},
        {"a reference to nothing", MapText(object("TranslateSaw", R"({"name": "EndPos", "type": "object", "value": 99})")),
         "property \"EndPos\": refers to object 99, which is not in the map"},
        {"a field two components have", MapText(object("Ground", R"({"name": "Size", "type": "string", "value": "1, 1"})", R"("width": 32, "height": 32)")),
         "property \"Size\": both BoxCollider and SpriteRenderer have it; write \"Component.Size\""},
        {"an unknown layer", MapText(object("Virus", R"({"name": "layer", "type": "string", "value": "Lava"})")),
         "property \"layer\": unknown layer \"Lava\""},
        {"a tile object", MapText(R"({"id": 4, "name": "", "type": "Virus", "x": 0, "y": 0, "gid": 3})"), "object 4 (class Virus) in layer \"Objects\": tile objects are not supported"},
        // Numbers and kinds the JSON library would have reported in its own words, or
        // converted without a defined result.
        {"a number beyond a double", MapText(object("Virus", "", R"("width": 0, "height": 0, "point": true, "rotation": 1e309)")),
         "Map_9_.tmj: object 4 in layer \"Objects\": \"rotation\": expected a number within the range of a double (about 1.8e308), got 1e309"},
        {"a name that is a number", MapText(R"({"id": 4, "name": 12, "type": "Virus", "x": 0, "y": 0, "point": true})"),
         "Map_9_.tmj: object 4 in layer \"Objects\": \"name\": expected a string, got 12"},
        {"point as a number", MapText(R"({"id": 4, "name": "", "type": "Virus", "x": 0, "y": 0, "point": 1})"),
         "Map_9_.tmj: object 4 in layer \"Objects\": \"point\": expected true or false, got 1"},
        {"an id beyond int", MapText(R"({"id": 5e77, "name": "", "type": "Virus", "x": 0, "y": 0, "point": true})"),
         "Map_9_.tmj: layer \"Objects\": \"objects\"[0]: \"id\": expected a whole number from 0 to 2147483647, got 5e+77"},
        {"a reference beyond int", MapText(object("TranslateSaw", R"({"name": "EndPos", "type": "object", "value": 5e77})")),
         "object 4 \"Thing\" (class TranslateSaw) in layer \"Objects\": property \"EndPos\": \"value\": expected a whole number"},
        {"a field beyond a float", MapText(object("TranslateSaw", R"({"name": "Speed", "type": "float", "value": 1e39})")),
         "property \"Speed\": expected a number within the range of a float"},
        {"a season that is a number", MapText("", "5"), "Map_9_.tmj: map property \"Season\": \"value\": expected a string, got 5"},
        // Sizes no map can mean.
        {"a ground 1e9 pixels wide", MapText("", R"("spring")",
             R"({"type": "objectgroup", "name": "Cliff", "objects": [{"id": 2, "name": "", "type": "", "x": 0, "y": 900, "width": 1e9, "height": 64}]},)"),
         "Map_9_.tmj: object 2 in layer \"Cliff\": the box from (0, 900) of 1e+09 x 64 pixels reaches too far"},
        {"a mace wall far below", MapText(object("MaceWall", "", R"("width": 64, "height": 640000)")),
         "object 4 \"Thing\" (class MaceWall) in layer \"Objects\": the box from (64, 64) of 64 x 640000 pixels reaches too far"},
        {"a map a million tiles wide", std::regex_replace(MapText(""), std::regex(R"("width": 64)"), R"("width": 1000000)"),
         "Map_9_.tmj: \"width\": expected a whole number from 1 to 1024, got 1000000"},
        {"a painted tile layer", MapText("", R"("spring")", R"({"type": "tilelayer", "name": "Deco", "data": [0, 5]},)"),
         "layer \"Deco\": tiles are not drawn by the game; place objects instead"},
    };
    // The checks are not fatal, so one wrong message doesn't hide the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = ErrorOf(c.text);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    // A ground gets its size from its rectangle, so a bare point in a ground layer, though fine
    // for a classed object elsewhere, has nothing to be built from.
    const std::string pointGround = MapText("", R"("spring")",
        R"({"type": "objectgroup", "name": "Cliff", "objects": [{"id": 2, "name": "", "type": "", "x": 0, "y": 0, "point": true}]},)");
    EXPECT_NE(ErrorOf(pointGround).find("object 2 in layer \"Cliff\": a ground is a rectangle"), std::string::npos) << ErrorOf(pointGround);

    // The loop runs up to and including MAX_OBJECTS, which makes one object too many. Ids start at
    // 1 and differ, so the count is the only thing wrong.
    std::string many;
    for (size_t i = 0; i <= TiledMapLoader::MAX_OBJECTS; ++i)
        many += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(i + 1) + R"(, "type": "Mark", "x": 0, "y": 0, "point": true})";
    // Counted from 0, index 4096 is the 4097th object, the first over the limit. The number is
    // spelled out here, so changing MAX_OBJECTS means changing this text too.
    EXPECT_NE(ErrorOf(MapText(many)).find("Map_9_.tmj: layer \"Objects\": \"objects\"[4096]: more than 4096 objects in one map"), std::string::npos)
        << ErrorOf(MapText(many));
}

// A source answers in three ways: null for a path it doesn't serve, a description for a map that
// exists, and an exception for a map path without a file.
TEST_F(Loader, AMapComesOnlyFromItsTiledFileAndAMissingOneIsNamed) {
    const std::filesystem::path maps = std::filesystem::path(SLINGCELL_TEST_CONTENT) / "maps";
    engine::Resources::TemplateSource source = TiledMapLoader::Source(maps, *prefabs, project);
    EXPECT_EQ(source("World/Virus"), nullptr) << "other paths are left to other sources";
    ASSERT_NE(source("Map/Map_1_"), nullptr);
    try {
        // Returning null would fail here as well: the next line is reached whenever nothing is
        // thrown.
        source("Map/Map_99_");
        ADD_FAILURE() << "a missing map was served";
    } catch (const engine::LoadError& e) {
        // Position 0 means the message must begin with the full path of the file that was looked
        // for.
        EXPECT_EQ(std::string(e.what()).find((maps / "Map_99_.tmj").string() + ": no such map file"), 0u) << e.what();
    }
}

// A Cliff layer holding these objects, ahead of the map's "Objects" layer.
std::string CliffMap(const std::string& objects) {
    // The comma at the end joins this layer to the "Objects" layer that MapText writes after it.
    // That one stays empty, so the first object given here becomes the root's first child.
    return MapText("", R"("spring")", R"({"type": "objectgroup", "name": "Cliff", "objects": [)" + objects + "]},");
}

// A polygon object at pixel (x, y) with these corners (pixels from there).
std::string PolygonObject(const std::string& type, const std::string& corners, float rotation = 0.0f) {
    // The place is fixed at pixel (1024, 624), which is world (0, -3.5). Width and height are 0,
    // so the size can only come from the corners.
    return R"({"id": 2, "name": "Hill", "type": ")" + type + R"(", "x": 1024, "y": 624, "width": 0, "height": 0, "rotation": )" +
           std::to_string(rotation) + R"(, "polygon": [)" + corners + "]}";
}

// Needs the corners counter-clockwise; a clockwise piece would turn its own inside away. An empty
// list lets every point through.
bool Inside(engine::Vec2 p, const std::vector<engine::Vec2>& convex) {
    for (size_t i = 0; i < convex.size(); ++i) {
        const engine::Vec2 a = convex[i], b = convex[(i + 1) % convex.size()];
        // The cross product of the edge with the way to p is negative when p lies right of the
        // edge, thus outside. For the edge (0, 0) to (1, 0), p = (0.5, 0.2) gives 0.2 and passes.
        // A point on the edge gives 0 and counts as inside.
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0) return false;
    }
    return true;
}

// Keeps the order of the corners, which the checks of turning direction and area depend on.
std::vector<engine::Vec2> PointsOf(const engine::Value& v) {
    std::vector<engine::Vec2> out;
    for (const engine::Value& p : *v.AsList()) out.push_back(VecOf(&p));
    return out;
}

// Checks the cut into convex pieces by what it must keep, not by one particular cut: each piece
// convex, the total area, and probe points in and around the shape.
TEST_F(Loader, AConcavePolygonGroundIsSolidExactlyWhereItsShapeIs) {
    // A ramp from (2, -3.5) up to a ledge with a notch (world units; Tiled draws y down):
    // (2,-3.5) (10,-3.5) (10,-1.5) (8,-1.5) (8,-0.5) (5,-0.5).
    const std::string corners =
        R"({"x": 64, "y": 0}, {"x": 320, "y": 0}, {"x": 320, "y": -64}, {"x": 256, "y": -64}, {"x": 256, "y": -96}, {"x": 160, "y": -96})";
    auto desc = Parse(CliffMap(PolygonObject("", corners)));
    const engine::ObjectDesc& hill = desc->Roots.front().Children.at(0);
    EXPECT_EQ(hill.Name, "Hill");
    EXPECT_EQ(hill.Layer, project.LayerIndex("Cliff"));
    EXPECT_EQ(hill.Position, (engine::Vec2{6.0f, -2.0f}));   // the centre of the box around it
    EXPECT_FLOAT_EQ(hill.Rotation, 0.0f);

    // One entry for each PolygonCollider's Points, measured from the hill's own position.
    std::vector<std::vector<engine::Vec2>> pieces;
    for (const engine::ComponentDesc& c : hill.Components) {
        EXPECT_NE(c.Type->Name, "BoxCollider");
        EXPECT_NE(c.Type->Name, "SpriteTiler");
        if (c.Type->Name != "PolygonCollider") continue;
        for (const auto& [f, v] : c.Fields)
            if (f->Name == "Points") pieces.push_back(PointsOf(v));
    }
    ASSERT_GE(pieces.size(), 2u) << "a concave polygon needs more than one convex piece";
    float area = 0;
    for (const auto& piece : pieces) {
        EXPECT_GE(piece.size(), 3u);
        EXPECT_LE(piece.size(), 8u);
        for (size_t i = 0; i < piece.size(); ++i) {
            const engine::Vec2 a = piece[i], b = piece[(i + 1) % piece.size()], c = piece[(i + 2) % piece.size()];
            // The turn from one edge to the next must be strictly to the left at every corner, so
            // three corners in a line fail as well as a dent or a clockwise piece.
            EXPECT_GT((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x), 0.0f) << "a piece is not convex and counter-clockwise";
            // Half the cross product of successive corners, summed round a counter-clockwise
            // piece, is its area. It doesn't depend on where the origin lies, so the pieces' local
            // points serve.
            area += 0.5f * (a.x * b.y - b.x * a.y);
        }
    }
    // The sum alone would miss an overlap that makes up for an equal gap elsewhere; the probes
    // below look at particular places.
    EXPECT_NEAR(area, 4.5f + 9.0f + 4.0f, 1e-3f);   // the slope's 3 x 3 / 2, the column 3 x 3, the ledge 2 x 2
    // Solid under the slope, the top and the ledge; empty above the slope, left of its
    // foot and in the notch itself (which the polygon's hull would fill).
    const struct { engine::Vec2 world; bool solid; } probes[] = {
        {{3.0f, -2.7f}, true}, {{3.0f, -2.3f}, false}, {{2.5f, -3.3f}, true}, {{1.5f, -3.0f}, false},
        {{7.0f, -0.7f}, true}, {{9.0f, -1.7f}, true}, {{9.0f, -1.2f}, false}, {{9.9f, -3.4f}, true}};
    // At x = 3 the slope is at y = -2.5, so the first two probes lie 0.2 below and above it. The
    // notch probe (9, -1.2) becomes (3, 0.8) from the hill's centre, above the ledge at 0.5.
    for (const auto& p : probes) {
        bool inside = false;
        for (const auto& piece : pieces) inside = inside || Inside(p.world - hill.Position, piece);
        EXPECT_EQ(inside, p.solid) << "at (" << p.world.x << ", " << p.world.y << ")";
    }
    // The fill is drawn inside the polygon only, over the box around it; the top row of
    // tiles follows the faces that look up (slope, step top and ledge), not the walls.
    const engine::Value* triangles = FieldOf(hill, "SpriteRenderer", "Triangles");
    // Fatal, as the next line reads through the pointer.
    ASSERT_NE(triangles, nullptr);
    // A simple polygon of 6 corners is cut into 6 - 2 = 4 triangles, stored as one flat list of 3
    // corners each.
    EXPECT_EQ(triangles->AsList()->size(), 3u * 4u);
    EXPECT_EQ(VecOf(FieldOf(hill, "SpriteRenderer", "Size")), (engine::Vec2{8.0f, 3.0f}));
    std::set<std::string> faces;
    // Cuts the last underscore and what follows from the tile's name, so the tiles along one face
    // fall together in the set.
    for (const engine::ObjectDesc& tile : hill.Children) faces.insert(tile.Name.substr(0, tile.Name.rfind('_')));
    // Edges count from 0 in the order the corners are drawn: 2 is the ledge from x 10 to 8, 4 the
    // top from 8 to 5, 5 the slope from 5 to 2. The underside (0) and the walls (1 and 3) get no
    // tiles.
    EXPECT_EQ(faces, (std::set<std::string>{"Top_2", "Top_4", "Top_5"}));
}

TEST_F(Loader, APolygonTurnsAboutItsFirstCornerAsTiledShowsIt) {
    // A right triangle with its right angle at the object's place, turned 90 degrees
    // clockwise on screen: its leg along +x (screen) then points down.
    const std::string corners = R"({"x": 0, "y": 0}, {"x": 64, "y": 0}, {"x": 0, "y": -64})";
    auto desc = Parse(CliffMap(PolygonObject("", corners, 90.0f)));
    const engine::ObjectDesc& hill = desc->Roots.front().Children.at(0);
    // Corners in world: (0, -3.5), (0, -5.5), (2, -3.5): the box centre is (1, -4.5).
    EXPECT_NEAR(hill.Position.x, 1.0f, 1e-4f);
    // Unturned, the centre would be (1, -2.5), and turned the other way (-1, -2.5), so x shows the
    // direction of the turn and y that it took place.
    EXPECT_NEAR(hill.Position.y, -4.5f, 1e-4f);
}

TEST_F(Loader, APolygonThatIsNoGroundOrNoShapeIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::string text;
        const char* expected;
    };
    // A good shape, so that the cases using it are refused for their class or their layer and not
    // for their corners.
    const std::string triangle = R"({"x": 0, "y": 0}, {"x": 64, "y": 0}, {"x": 0, "y": -64})";
    // In the first case edge 0 runs from (0, 0) to (64, -64) and edge 2 from (64, 0) to (0, -64),
    // meeting at (32, -32). The repeated corner is only near, half a pixel off, so equality alone
    // wouldn't find it. 1e9 fits a float and is refused for its distance, 1e39 already when the
    // number is read.
    const Case cases[] = {
        {"edges that cross", CliffMap(PolygonObject("", R"({"x": 0, "y": 0}, {"x": 64, "y": -64}, {"x": 64, "y": 0}, {"x": 0, "y": -64})")),
         "object 2 \"Hill\" in layer \"Cliff\": polygon: its edges 0 and 2 cross"},
        {"two corners", CliffMap(PolygonObject("", R"({"x": 0, "y": 0}, {"x": 64, "y": 0})")), "polygon: a polygon needs at least 3 corners"},
        {"a repeated corner", CliffMap(PolygonObject("", R"({"x": 0, "y": 0}, {"x": 64, "y": 0}, {"x": 64.5, "y": 0}, {"x": 0, "y": -64})")),
         "polygon: corners 1 and 2 are closer than"},
        {"all on one line", CliffMap(PolygonObject("", R"({"x": 0, "y": 0}, {"x": 64, "y": 0}, {"x": 128, "y": 0})")), "polygon: a polygon needs an area"},
        {"a corner 1e9 pixels away", CliffMap(PolygonObject("", R"({"x": 0, "y": 0}, {"x": 1e9, "y": 0}, {"x": 0, "y": -64})")),
         "object 2 \"Hill\" in layer \"Cliff\": the polygon's corner (1e+09, "},
        {"a corner beyond a float", CliffMap(PolygonObject("", R"({"x": 0, "y": 0}, {"x": 1e39, "y": 0}, {"x": 0, "y": -64})")),
         "\"polygon\"[1]: \"x\": expected a number within the range of a float"},
        {"a corner that is no point", CliffMap(PolygonObject("", R"({"x": 0}, {"x": 64, "y": 0}, {"x": 0, "y": -64})")),
         "\"polygon\": every corner is {x, y} in pixels"},
        {"a polygon with a class", CliffMap(PolygonObject("Virus", triangle)),
         "(class Virus) in layer \"Cliff\": a polygon is a ground: draw it without a class in the layer \"Cliff\" or \"Bottom\""},
        {"a polygon outside the ground layers", MapText(PolygonObject("", triangle)),
         "in layer \"Objects\": a polygon is a ground"},
        {"a polyline", CliffMap(R"({"id": 2, "name": "", "type": "", "x": 0, "y": 0, "polyline": [{"x": 0, "y": 0}, {"x": 64, "y": 0}]})"),
         "object 2 in layer \"Cliff\": polylines are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = ErrorOf(c.text);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace slingcell::test
