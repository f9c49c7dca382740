/*
 * Turns the command line into an AppOptions. Each option is bound to a variable that already holds
 * its default, so parsing overwrites only what was typed. The two folders go through local strings
 * and become paths after a successful parse. The default content folder is looked up first, from
 * where the running program sits.
 */
#include "app/AppOptions.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <system_error>

namespace slingcell::app {

namespace {

// The content an installed game carries (<prefix>/share/slingcell/content beside
// <prefix>/bin/slingcell), else the source tree's content the program was built from.
std::filesystem::path DefaultContentDir() {
    // For a program at /usr/bin/slingcell the candidate is /usr/bin/../share/slingcell/content,
    // returned without the dots as /usr/share/slingcell/content. A link that cannot be read, or a
    // folder that is not there, throws nothing and falls through to the folder compiled in.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed = exe.parent_path() / ".." / "share" / "slingcell" / "content";
        if (std::filesystem::is_directory(installed, ec)) return std::filesystem::weakly_canonical(installed, ec);
    }
    return SLINGCELL_DEFAULT_CONTENT_DIR;
}

}  // namespace

ParseResult ParseOptions(int argc, char** argv) {
    CLI::App cli{"slingcell: fling a small cell through a chain of maps"};
    AppOptions o;
    o.ContentDir = DefaultContentDir();
    std::string content = o.ContentDir.string(), data;
    // The check runs on a value given on the command line, not on the default, so a missing
    // default folder is not reported here.
    cli.add_option("--content", content, "Folder with the game's content")->check(CLI::ExistingDirectory);
    cli.add_option("--data-dir", data, "Folder for preferences, log and local server data (default: the user's data folder)");
    cli.add_option("--scene", o.Scene, "Scene to start in");
    cli.add_flag("--headless", o.Headless, "Run without window or sound, as fast as possible");
    cli.add_option("--frame-time", o.FrameTime, "Seconds per frame of a headless run")->check(CLI::Range(0.001, 0.25));
    cli.add_option("--frames", o.Frames, "Frames to run headless (default: until the replay ends or the game quits)");
    cli.add_option("--record", o.RecordFile, "Record every frame's input to this file");
    cli.add_option("--replay", o.ReplayFile, "Play recorded input from this file")->check(CLI::ExistingFile);
    cli.add_option("--skip-to", o.SkipTo,
                   "In a window, run a replay's frames before this one at once without drawing them, then play on")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--dump-state", o.DumpStateFile, "Write a JSON snapshot of the game's state here at exit");
    cli.add_option("--frame-stats", o.FrameStatsFile,
                   "Write one JSON line per frame (main-thread CPU time, frame interval, allocations, memory, scene, map) "
                   "and a summary at exit here");
    cli.add_flag("--fullscreen", o.Fullscreen, "Start in full screen");
    cli.add_flag("--dev-keys", o.DevKeys,
                 "Developer mode: P toggles the pause every frame it is held, R restarts the run at once, "
                 "C moves the player to (30, 0), O opens every chest");
    cli.add_option("--title-id", o.TitleId, "Play online against this hosted title");
    cli.add_option("--server-url", o.ServerUrl, "Play online against this compatible server");
    cli.add_flag("--no-play-games", o.NoPlayGames, "Make the device sign-in fail");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help arrives here too: CLI11 throws it as a ParseError, for which exit prints the help
        // text and returns 0. For a usage error it prints the message and returns a nonzero code.
        return {std::nullopt, cli.exit(e)};
    }
    o.ContentDir = content;
    o.DataDir = data;
    return {o, 0};
}

}  // namespace slingcell::app
