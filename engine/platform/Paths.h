#pragma once
// Where a program keeps the user's files: one data folder per user, named after the
// program (its name, given by the program: "slingcell"), by default
// $XDG_DATA_HOME/<name>, else ~/.local/share/<name>; an override folder (the game's
// --data-dir) replaces it. Resolving the folder touches nothing on disk; EnsureDataDir
// creates it.
// Plain value type, usable from any thread (it holds no state beyond the paths).

#include <cstdint>
#include <filesystem>
#include <string>

namespace engine {

class Paths {
public:
    // Resolves the data folder of the program named appName from the environment at
    // construction: overrideDir when it is not empty (used as given, relative paths
    // relative to the working folder), else DefaultDataDir(appName,
    // getenv("XDG_DATA_HOME"), home), where home is $HOME or, when that is unset, the
    // home folder of the user's passwd entry.
    explicit Paths(std::string appName, std::filesystem::path overrideDir = {});

    // The default data folder for the given environment values (either may be null):
    // <XDG_DATA_HOME>/<appName>. XDG_DATA_HOME counts only when it is an absolute path,
    // as the XDG base-directory rules say; otherwise <home>/.local/share/<appName>.
    // Empty when neither gives a folder.
    static std::filesystem::path DefaultDataDir(const std::string& appName, const char* xdgDataHome, const char* home);

    // The data folder; empty when no folder could be resolved.
    [[nodiscard]] const std::filesystem::path& DataDir() const { return dataDir; }

    // Creates the data folder and any missing parents, each with mode 0700, and checks
    // that it is a writable folder. An existing folder keeps its mode. Returns false and
    // sets *error (when given) to a sentence naming the folder and the reason on failure.
    bool EnsureDataDir(std::string* error = nullptr) const;

    // <data folder>/preferences.db, the default file of the preferences store.
    [[nodiscard]] std::filesystem::path PreferencesFile() const;

    // <data folder>/<name>.log, the log file ("slingcell.log").
    [[nodiscard]] std::filesystem::path LogFile() const;

    // Free space below which a disk counts as full: less than SQLite needs to set up a
    // store or a journal.
    static constexpr std::uintmax_t FULL_DISK_BYTES = 1024 * 1024;
    // Whether the file system holding path (a file or a folder, or its nearest
    // existing parent) has less than FULL_DISK_BYTES free for this user. Used to
    // explain a failed write, not to predict one.
    [[nodiscard]] static bool IsDiskFull(const std::filesystem::path& path);

private:
    std::string appName;
    std::filesystem::path dataDir;
};

}  // namespace engine
