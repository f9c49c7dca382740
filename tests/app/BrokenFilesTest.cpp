// The program itself, run as a child process on a content folder of its own with one
// file broken or missing: it exits with status 1 and a message naming the file and,
// where there is one, the object and the field, never the JSON library's own text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using slingcell::test::ChildProcess;
using slingcell::test::ReadFile;
using slingcell::test::TempDir;

// Binary mode keeps the bytes exactly as given. The temporary stream is closed at the end of the
// statement, so the text is on disk before a child process reads it.
void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A content folder of links to the real content, its maps folder linked map by map, so
// that a test can replace or remove one file.
class Content {
public:
    // The two subfolders are created as real directories and only their entries are links. If the
    // folder itself were a link, replacing a file in it would change the real content.
    Content() {
        const fs::path real = SLINGCELL_CONTENT;
        for (const auto& entry : fs::directory_iterator(real))
            if (entry.path().filename() != "maps" && entry.path().filename() != "locale") fs::create_symlink(entry.path(), dir / entry.path().filename().string());
        for (const char* sub : {"maps", "locale"}) {
            fs::create_directory(dir / sub);
            for (const auto& entry : fs::directory_iterator(real / sub)) fs::create_symlink(entry.path(), dir / sub / entry.path().filename().string());
        }
    }
    // Replaces a linked file by text of its own.
    void Write(const std::string& name, const std::string& text) {
        // The link has to go first: opening it for writing would follow it and overwrite the real
        // content file.
        fs::remove(dir / name);
        WriteFile(dir / name, text);
    }
    // Deletes the link alone, since fs::remove does not follow symlinks.
    void Remove(const std::string& name) { fs::remove(dir / name); }
    [[nodiscard]] fs::path Path() const { return dir.Path(); }
    [[nodiscard]] fs::path operator/(const std::string& name) const { return dir / name; }

private:
    TempDir dir;
};

struct Outcome {
    // Stays -1 when the child could not be started, which no case accepts as a status.
    int Status = -1;
    std::string Output;   // stdout and stderr together
};

// slingcell --headless with HOME in a folder of the test's own.
Outcome RunGame(const fs::path& content, std::vector<std::string> args) {
    TempDir home;
    const fs::path output = home / "output.txt";
    // The shell takes the output path as $1, shifts it away and redirects both streams there. With
    // exec the game takes the shell's place, so the status waited for is the game's own. Passing
    // paths as arguments keeps spaces in them harmless, and XDG_DATA_HOME is unset so that a value
    // from the caller's environment cannot reach the game.
    std::vector<std::string> command = {"/bin/sh", "-c", "out=\"$1\"; shift; exec \"$@\" > \"$out\" 2>&1", "sh", output.string(),
                                        "/usr/bin/env", "-u", "XDG_DATA_HOME", "HOME=" + home.Path().string(),
                                        "SDL_AUDIODRIVER=dummy", SLINGCELL_BINARY, "--headless", "--content", content.string()};
    command.insert(command.end(), args.begin(), args.end());
    ChildProcess game(std::move(command));
    if (!game.Started()) return {};
    Outcome o;
    o.Status = game.Wait();
    // Read only after Wait, when the output is complete, and before home goes out of scope.
    o.Output = ReadFile(output);
    return o;
}

// The first map's text with the first match of pattern replaced.
std::string FirstMapWith(const std::string& pattern, const std::string& replacement) {
    // The replacement may use groups: the id case matches an id of 1 followed by an empty name,
    // and $1 puts that name back behind the new id. A pattern that matches nothing leaves the text
    // equal, which fails here instead of running the game on an intact map.
    const std::string text = ReadFile(fs::path(SLINGCELL_CONTENT) / "maps" / "Map_1_.tmj");
    std::string changed = std::regex_replace(text, std::regex(pattern), replacement, std::regex_constants::format_first_only);
    EXPECT_NE(changed, text) << "the first map no longer has " << pattern;
    return changed;
}

TEST(BrokenFiles, EachGivesStatusOneAndAMessageNamingTheFileTheObjectAndTheField) {
    struct Case {
        const char* what;
        std::function<void(Content&)> breakIt;
        std::vector<std::string> args;
        std::vector<std::string> expected;   // parts of the message, in order
    };
    const std::vector<std::string> game = {"--scene", "GameScene", "--frames", "5"};
    // The numbers hit different limits: 1e309 is above the largest double, about 1.8e308, while
    // 5e77 and 1.8e20 fit a double but not an int. 1e9 fits both, so that map has to be refused
    // for its extent.
    const std::vector<Case> cases = {
        {"a rotation beyond a double in the first map",
         [](Content& c) { c.Write("maps/Map_1_.tmj", FirstMapWith(R"("rotation":\s*0)", R"("rotation": 1e309)")); }, game,
         {"maps/Map_1_.tmj: object ", " in layer ", ": \"rotation\": expected a number within the range of a double", "got 1e309"}},
        {"a name that is a number", [](Content& c) { c.Write("maps/Map_1_.tmj", FirstMapWith(R"("name":\s*"")", R"("name": 12)")); },
         game, {"maps/Map_1_.tmj: object ", ": \"name\": expected a string, got 12"}},
        {"an id beyond int", [](Content& c) { c.Write("maps/Map_1_.tmj", FirstMapWith(R"("id":\s*1,(\s*"name":""))", R"("id": 5e77,$1)")); }, game,
         {"maps/Map_1_.tmj: layer ", "\"id\": expected a whole number from 0 to 2147483647, got 5e+77"}},
        {"a ground 1e9 pixels wide", [](Content& c) { c.Write("maps/Map_1_.tmj", FirstMapWith(R"("width":\s*[0-9.]+,)", R"("width": 1e9,)")); },
         game, {"maps/Map_1_.tmj: object ", "reaches too far"}},
        {"the first map missing", [](Content& c) { c.Remove("maps/Map_1_.tmj"); }, game, {"maps/Map_1_.tmj: no such map file"}},
        {"project.json missing", [](Content& c) { c.Remove("project.json"); }, {}, {"project.json: no such file"}},
        {"a phrase beyond a double", [](Content& c) { c.Write("locale/ko.json", R"({"version": 1, "language": "ko", "phrases": {"Chest": 1e309}})"); },
         {}, {"locale/ko.json: phrase \"Chest\" is a number, expected a string"}},
        {"a replay whose format is a number", [](Content& c) { WriteFile(c / "broken.jsonl", "{\"format\": 1, \"version\": 1}\n"); },
         {"--replay", "@/broken.jsonl"}, {"broken.jsonl:1: \"format\": expected \"slingcell-replay\", got 1"}},
        {"a replay version beyond int",
         [](Content& c) { WriteFile(c / "broken.jsonl", "{\"format\": \"slingcell-replay\", \"version\": 1.8e20}\n"); },
         {"--replay", "@/broken.jsonl"}, {"broken.jsonl:1: \"version\": expected a whole number"}},
    };
    // Every case gets a fresh folder, so one broken file never carries over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Content content;
        c.breakIt(content);
        std::vector<std::string> args = c.args;
        // The folder exists only once the case runs, so the table writes "@/" for it:
        // "@/broken.jsonl" loses two characters and becomes broken.jsonl inside this case's
        // folder.
        for (std::string& a : args)
            if (a.rfind("@/", 0) == 0) a = (content / a.substr(2)).string();
        const Outcome run = RunGame(content.Path(), args);
        EXPECT_EQ(run.Status, 1) << run.Output;
        // Each search starts behind the previous match, which enforces the order: a 24-character
        // part found at 10 moves the start to 34. A missing part leaves it in place, so the
        // remaining parts are still checked.
        size_t at = 0;
        for (const std::string& part : c.expected) {
            const size_t found = run.Output.find(part, at);
            EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in:\n" << run.Output;
            if (found != std::string::npos) at = found + part.size();
        }
        // The expected parts hold only relative names; this asks for the full folder path as well.
        EXPECT_NE(run.Output.find(content.Path().string()), std::string::npos) << "the file is named by its path:\n" << run.Output;
        EXPECT_EQ(run.Output.find("json.exception"), std::string::npos) << run.Output;
    }
}

}  // namespace
