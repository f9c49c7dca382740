#pragma once
// The command line of the game.

#include <filesystem>
#include <optional>
#include <string>

namespace slingcell::app {

// The program's name, which the engine is given wherever a name of the program is
// part of stored data: the data folder (~/.local/share/slingcell), the log file
// (slingcell.log) and the log's own lines, the replays' format ("slingcell-replay"),
// and the window's title.
inline constexpr const char* APP_NAME = "slingcell";

struct AppOptions {
    std::filesystem::path ContentDir;   // scenes, templates, maps, locale, sprites
    std::filesystem::path DataDir;      // preferences, log, local server data; empty: the user's data folder
    std::string Scene;                  // first scene; empty: the game's first scene
    bool Headless = false;              // no window, no sound, fixed frame time, as fast as possible
    double FrameTime = 1.0 / 60.0;      // frame duration of a headless run
    int Frames = -1;                    // headless: frames to run (-1: until quit, or the replay's end)
    std::string RecordFile;             // --record: write every frame's input here
    std::string ReplayFile;             // --replay: play this recorded input
    long SkipTo = 0;                    // --skip-to: a windowed replay's frames run undrawn up to this one
    std::string DumpStateFile;          // --dump-state: JSON snapshot at exit
    std::string FrameStatsFile;         // --frame-stats: per-frame timing trace and summary
    bool Fullscreen = false;
    bool DevKeys = false;               // --dev-keys: the developer keys P, R, C and O act
    // Online.
    std::string TitleId;                // a hosted title: https://<id>.playfabapi.com
    std::string ServerUrl;              // any compatible server
    bool NoPlayGames = false;           // the device sign-in fails (to try the failure path)
};

// Parses argv. Returns the options, or an exit code when the program should stop
// (--help printed: 0; a usage error printed: 2).
struct ParseResult {
    std::optional<AppOptions> Options;
    int ExitCode = 0;
};
ParseResult ParseOptions(int argc, char** argv);

}  // namespace slingcell::app
