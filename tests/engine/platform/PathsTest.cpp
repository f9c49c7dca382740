/*
 * Checks where the program keeps its data and what becomes of the folder on disk. The first tests
 * compare computed paths: the static function takes its inputs as arguments, while a Paths object
 * looks at the real environment, which ScopedEnv changes for the length of one test. The later
 * tests create folders inside a TempDir and read their permission bits back through ModeOf. An
 * override folder replaces the computed one as it stands, without the program's name added.
 */
#include "engine/platform/Paths.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>

namespace engine {
namespace {

using test::TempDir;

// Returns just the permission bits, without the file type. If stat fails, the test is marked
// failed and the zeroed struct makes the result 0.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name(name) {
        // The old value is copied before the change, since setenv may invalidate the pointer that
        // getenv gave.
        if (const char* old = std::getenv(name)) previous = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (previous) ::setenv(name, previous->c_str(), 1);
        else ::unsetenv(name);
    }

private:
    // Kept as a bare pointer, so the name must outlive the object; the string literals used here
    // do.
    const char* name;
    // Empty means the variable was not set, which differs from set to an empty string: the
    // destructor then unsets it.
    std::optional<std::string> previous;
};

TEST(PathsTest, DefaultDataDirFollowsXdgRules) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
        const char* why;
    };
    // A null stands for a variable that is not set, "" for one that is set but empty.
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg/slingcell", "XDG_DATA_HOME wins when absolute"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/slingcell", "a relative XDG_DATA_HOME is ignored"},
        {"", "/home/u", "/home/u/.local/share/slingcell", "an empty XDG_DATA_HOME is ignored"},
        {nullptr, "/home/u", "/home/u/.local/share/slingcell", "no XDG_DATA_HOME: under home"},
        {"/data/xdg", nullptr, "/data/xdg/slingcell", "no home needed with XDG_DATA_HOME"},
        {nullptr, nullptr, "", "nothing to go on"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Paths::DefaultDataDir("slingcell", c.xdg, c.home), std::filesystem::path(c.expected)) << c.why;
    }
}

TEST(PathsTest, ReadsTheEnvironmentUnlessOverridden) {
    TempDir dir;
    // Declared after dir, so the variable is restored before the folder it names is removed.
    ScopedEnv xdg("XDG_DATA_HOME", dir.Path().c_str());
    EXPECT_EQ(Paths("slingcell").DataDir(), dir / "slingcell");
    EXPECT_EQ(Paths("slingcell", dir / "custom").DataDir(), dir / "custom");
    EXPECT_EQ(Paths("slingcell", dir / "custom").PreferencesFile(), dir / "custom" / "preferences.db");
    EXPECT_EQ(Paths("slingcell", dir / "custom").LogFile(), dir / "custom" / "slingcell.log");
}

TEST(PathsTest, TheProgramsNameNamesItsFolderAndItsLogFile) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.Path().c_str());
    EXPECT_EQ(Paths("cellgame").DataDir(), dir / "cellgame");
    EXPECT_EQ(Paths("cellgame").LogFile(), dir / "cellgame" / "cellgame.log");
    EXPECT_EQ(Paths("cellgame", dir / "custom").LogFile(), dir / "custom" / "cellgame.log");
    EXPECT_EQ(Paths::DefaultDataDir("cellgame", nullptr, "/home/u"), std::filesystem::path("/home/u/.local/share/cellgame"));
}

TEST(PathsTest, EnsureDataDirCreatesPrivateFoldersAndKeepsExistingOnes) {
    TempDir dir;
    // The mode of a created folder depends on the umask, so chmod then fixes it at 0755.
    std::filesystem::create_directory(dir / "shared");
    ::chmod((dir / "shared").c_str(), 0755);
    const Paths paths("slingcell", dir / "shared" / "a" / "b");

    std::string error;
    ASSERT_TRUE(paths.EnsureDataDir(&error)) << error;
    EXPECT_EQ(ModeOf(dir / "shared" / "a"), 0700u);
    EXPECT_EQ(ModeOf(dir / "shared" / "a" / "b"), 0700u);
    EXPECT_EQ(ModeOf(dir / "shared"), 0755u) << "an existing folder keeps its mode";
    EXPECT_TRUE(paths.EnsureDataDir(&error)) << "a second call finds the folder in place: " << error;
}

TEST(PathsTest, EnsureDataDirExplainsWhyItFails) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so "data" cannot be created below it.
    test::WriteFile(dir / "file", "x");

    std::string error;
    EXPECT_FALSE(Paths("slingcell", dir / "file" / "data").EnsureDataDir(&error));
    EXPECT_NE(error.find((dir / "file" / "data").string()), std::string::npos) << error;
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace engine
