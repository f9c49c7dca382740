// The map checker on small chains of fixture maps, each breaking one rule, and on the
// game's own maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "app/GameSetup.h"
#include "tools/mapcheck/MapChecker.h"

namespace fs = std::filesystem;

namespace slingcell::test {
namespace {

// A content folder of links to the real one, with these fixture maps as its maps.
class ChainFolder {
public:
    explicit ChainFolder(const std::map<int, std::string>& maps) {
        std::random_device rd;
        // The random number keeps this folder apart from those of other cases and of test runs
        // going on at the same time.
        dir = fs::temp_directory_path() / ("slingcell-mapcheck-" + std::to_string(rd()));
        fs::create_directories(dir / "maps");
        // "maps" is left out because it already exists here as a real directory, so a link of that
        // name would fail. It has to be a directory of its own, since the fixture links are
        // created inside it.
        for (const auto& entry : fs::directory_iterator(SLINGCELL_TEST_CONTENT))
            if (entry.path().filename() != "maps") fs::create_symlink(entry.path(), dir / entry.path().filename());
        // The key becomes the number in the file name and the value picks the fixture, so one
        // fixture can stand at several places: {2, "Chest0"} and {3, "Chest0"} give Map_2_.tmj and
        // Map_3_.tmj, both linked to Chest0.tmj.
        for (const auto& [n, fixture] : maps)
            fs::create_symlink(fs::path(SLINGCELL_WORLD_FIXTURES) / "mapcheck" / (fixture + ".tmj"),
                               dir / "maps" / ("Map_" + std::to_string(n) + "_.tmj"));
    }
    ~ChainFolder() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        // Removing the tree deletes the links themselves and does not follow them, so the real
        // content and the fixtures stay.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// Runs the checker on a temporary chain. The folder is removed on return, after the check is done,
// so callers have only the report to work with. An endMap of 0 leaves the last map to be read from
// the game scene.
MapChecker::Report CheckChain(const std::map<int, std::string>& maps, int endMap = 0) {
    app::RegisterAllComponents();
    ChainFolder folder(maps);
    MapChecker::Options options;
    options.ContentDir = folder.dir;
    options.EndMapNum = endMap;
    return MapChecker::Check(options);
}

// Puts a newline after each line, the last one too, so one search covers the whole report and can
// also demand that a message ends where expected.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// While the highest map (2) is below the end map (51), a missing next map and chests not yet
// placed are notes, and the report still passes.
TEST(MapCheck, AGoodChainPassesAndReportsWhatIsStillToCome) {
    MapChecker::Report report = CheckChain({{1, "First"}, {2, "Middle"}});
    EXPECT_TRUE(report.Ok()) << Joined(report.Errors);
    EXPECT_EQ(report.HighestMap, 2);
    EXPECT_EQ(report.EndMapNum, 51) << "read from the game scene";
    const std::string notes = Joined(report.Notes);
    EXPECT_NE(notes.find("Map_2_: its finish line leads to Map_3_, not made yet"), std::string::npos) << notes;
    // The comma after "lore chest 1" is part of the search: it shows that the list goes on to
    // further chests.
    EXPECT_NE(notes.find("the special chest (-1), lore chest 0, lore chest 1,"), std::string::npos) << notes;
}

TEST(MapCheck, EachBrokenRuleIsReportedWithItsMapAndObject) {
    struct Case {
        const char* rule;
        std::map<int, std::string> maps;
        // A piece of the message, not the whole: it may stop in the middle of a number, as "(x =
        // 0" does, so the fixture's exact figure need not be repeated.
        std::string expected;
    };
    // Apart from the first case, map 1 is the sound "First" fixture, so the fault sits further
    // along the chain.
    const Case cases[] = {
        {"map 1 has a left line", {{1, "Middle"}}, "Map_1_: map 1 has no left line"},
        {"a hole in the chain", {{1, "First"}, {3, "Middle"}}, "Map_2_ is missing"},
        {"a left line over the entry point", {{1, "First"}, {2, "CloseLine"}}, "Map_2_: the left line reaches x = -29.8"},
        {"a line that stops below the top", {{1, "First"}, {2, "ShortLine"}}, "Map_2_: line \"Map_2_/FinishLine\" ends at y = 10"},
        {"a block at the entry", {{1, "First"}, {2, "BlockedEntry"}}, "Map_2_: \"Map_2_/Ground\" stands in the way of the player entering from Map_1_ at x = -30.5"},
        {"a block at the start point", {{1, "First"}, {2, "BlockedStart"}}, "Map_2_: \"Map_2_/Ground\" covers the start point (-6, -3.2)"},
        {"a pit without a floor", {{1, "First"}, {2, "Pit"}}, "Map_2_: no ground under x = 0.13"},
        {"a seventh virus", {{1, "First"}, {2, "VirusSix"}}, "Map_2_: virus \"Virus (6)\": viruses are named \"Virus (0)\" to \"Virus (5)\""},
        {"viruses without a wall", {{1, "First"}, {2, "NoWall"}}, "Map_2_: it has viruses but no \"MaceWall\""},
        {"a wall without viruses", {{1, "First"}, {2, "LonelyWall"}}, "Map_2_: it has a mace wall but no virus to open it"},
        {"a ground 1e9 pixels wide (a slip in Tiled)", {{1, "First"}, {2, "HugeGround"}}, "of 1e+09 x 272 pixels reaches too far"},
        {"a chest twice", {{1, "First"}, {2, "Chest0"}, {3, "Chest0"}}, "chest 0 is placed more than once: Map_2_ \"Map_2_/Chest\", Map_3_ \"Map_3_/Chest\""},
        {"a chest index out of range", {{1, "First"}, {2, "Chest11"}}, "Map_2_ \"Map_2_/Chest\": chest index 11 is outside 0..10"},
        {"the special chest early", {{1, "First"}, {2, "FinalChestEarly"}}, "the special chest (-1) belongs on the last map, Map_51_"},
        {"the wrong season", {{1, "First"}, {2, "Autumn"}}, "Map_2_: season \"autumn\", but map 2 belongs to spring"},
        {"a saw running backwards", {{1, "First"}, {2, "BackwardSaw"}}, "Map_2_: object \"Map_2_/Saw\": a moving saw needs EndPos.x greater than StartPos.x"},
        {"a river without its soft bank", {{1, "First"}, {2, "HardBank"}},
         "Map_2_: river \"Map_2_/River\" has no soft bottom ground at its left end (x = 0"},
        {"a turned plank across the entry", {{1, "First"}, {2, "TiltedEntry"}}, "Map_2_: \"Map_2_/Plank\" stands in the way of the player entering from Map_1_ at x = -30.5"},
        {"a map beyond the last", {{1, "First"}, {2, "Middle"}, {52, "Middle"}}, "Map_52_: above the last map 51"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        MapChecker::Report report = CheckChain(c.maps);
        // Both checks are needed: this one shows that the run failed, the next that the expected
        // rule is among the errors and not just a note.
        EXPECT_FALSE(report.Ok());
        EXPECT_NE(Joined(report.Errors).find(c.expected), std::string::npos) << Joined(report.Errors);
    }
}

TEST(MapCheck, APolygonGroundIsMeasuredByItsShapeNotItsBounds) {
    // A ramp that begins to rise just right of the entry column: its bounds cover the
    // column, its shape leaves it clear; the floor beside the lines is the ramp's foot.
    MapChecker::Report report = CheckChain({{1, "First"}, {2, "RampEntry"}, {3, "Middle"}});
    // Measuring by bounds would report the ramp as standing in the player's way at the entry, as
    // it does for "BlockedEntry" and "TiltedEntry".
    EXPECT_TRUE(report.Ok()) << Joined(report.Errors);
}

// An end map of 2 makes "Last" the final map, which turns the chest notes of the first test into
// errors.
TEST(MapCheck, OnceTheLastMapExistsEveryChestMustBePlaced) {
    MapChecker::Report report = CheckChain({{1, "First"}, {2, "Last"}}, /*endMap=*/2);
    const std::string errors = Joined(report.Errors);
    for (int index = 0; index <= 10; ++index)
        EXPECT_NE(errors.find("lore chest " + std::to_string(index) + " is on no map\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("the special chest (-1) is on no map"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("finish line"), std::string::npos) << "the last map needs none";
}

TEST(MapCheck, TheGamesMapsPass) {
    app::RegisterAllComponents();
    MapChecker::Options options;
    options.ContentDir = SLINGCELL_TEST_CONTENT;
    MapChecker::Report report = MapChecker::Check(options);
    EXPECT_TRUE(report.Ok()) << Joined(report.Errors);
    // A lower bound lets maps be added without touching this test, while a folder with too few
    // maps cannot pass for lack of anything to check.
    EXPECT_GE(report.HighestMap, 10);
}

}  // namespace
}  // namespace slingcell::test
