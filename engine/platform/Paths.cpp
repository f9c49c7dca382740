/*
 * Picks the program's data folder, creates it on request and names the files inside it, using
 * POSIX calls. The constructor only works out the path and touches no folder, so on a first run
 * EnsureDataDir has to succeed before files can be written there. An empty path means no folder
 * could be determined, which is reported by EnsureDataDir and not at construction.
 */
#include "engine/platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// Copies the folder name out because getpwuid's entry lives in storage that a later call may
// overwrite. Empty when the user has no entry.
std::string HomeFromPasswd() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? std::string(entry->pw_dir) : std::string();
}

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

// An override is used exactly as given, without the program's name appended.
Paths::Paths(std::string name, std::filesystem::path overrideDir) : appName(std::move(name)) {
    if (!overrideDir.empty()) {
        dataDir = std::move(overrideDir);
        return;
    }
    const char* home = std::getenv("HOME");
    // Declared outside the if because home may point into it until DefaultDataDir has run.
    std::string passwdHome;
    if (!home || !*home) {
        passwdHome = HomeFromPasswd();
        home = passwdHome.c_str();
    }
    dataDir = DefaultDataDir(appName, std::getenv("XDG_DATA_HOME"), home);
}

// A relative XDG_DATA_HOME is ignored in favour of home. With the name "slingcell", "/data" gives
// "/data/slingcell", while "data" and home "/home/u" give "/home/u/.local/share/slingcell".
std::filesystem::path Paths::DefaultDataDir(const std::string& appName, const char* xdgDataHome, const char* home) {
    if (xdgDataHome && *xdgDataHome) {
        std::filesystem::path xdg(xdgDataHome);
        if (xdg.is_absolute()) return xdg / appName;
    }
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / appName;
    return {};
}

bool Paths::EnsureDataDir(std::string* error) const {
    if (dataDir.empty()) {
        SetError(error, "no data folder: neither XDG_DATA_HOME nor HOME gives one; pass --data-dir");
        return false;
    }
    // mkdir one level at a time so that every folder we create gets 0700 from the
    // start (create_directories would use 0777 and the umask).
    std::filesystem::path partial;
    for (const auto& part : dataDir.lexically_normal()) {
        partial /= part;
        // For "/a/b/" the parts are "/", "a", "b" and an empty one; the root and the empty part
        // need no folder.
        if (part.empty() || part == partial.root_path()) continue;
        // stat follows symbolic links, so a link to a folder passes. Existing folders keep their
        // mode.
        struct stat info {};
        if (::stat(partial.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                SetError(error, "cannot create the data folder " + dataDir.string() + ": " +
                                    partial.string() + " exists and is not a folder");
                return false;
            }
            continue;
        }
        // EEXIST is accepted since another process may create the folder between stat and mkdir.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            SetError(error, "cannot create the data folder " + dataDir.string() + ": mkdir " +
                                partial.string() + ": " + std::strerror(errno));
            return false;
        }
    }
    if (::access(dataDir.c_str(), W_OK | X_OK) != 0) {
        SetError(error, "the data folder " + dataDir.string() + " is not writable: " + std::strerror(errno));
        return false;
    }
    return true;
}

// Space can only be queried on an existing path, so this climbs to the nearest existing ancestor.
// A relative "new/file" may climb to an empty path, which becomes the current folder. The root is
// its own parent, hence the break. A failed query counts as not full.
bool Paths::IsDiskFull(const std::filesystem::path& path) {
    std::filesystem::path probe = path;
    std::error_code ec;
    while (!probe.empty() && !std::filesystem::exists(probe, ec)) {
        if (probe == probe.parent_path()) break;
        probe = probe.parent_path();
    }
    if (probe.empty()) probe = ".";
    const std::filesystem::space_info space = std::filesystem::space(probe, ec);
    return !ec && space.available < FULL_DISK_BYTES;
}

std::filesystem::path Paths::PreferencesFile() const { return dataDir / "preferences.db"; }

std::filesystem::path Paths::LogFile() const { return dataDir / (appName + ".log"); }

}  // namespace engine
