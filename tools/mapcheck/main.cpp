// mapcheck: checks the game's maps (content/maps/Map_N_.tmj) against what the game
// relies on; docs/maps.md lists the rules. Prints every problem and the pending
// content, and exits with 1 when there is a problem.
//
//   mapcheck [--content DIR]
#include <cstdio>
#include <cstring>
#include <string>

#include "app/GameSetup.h"
#include "tools/mapcheck/MapChecker.h"
#include "world/WorldComponents.h"

int main(int argc, char** argv) {
    slingcell::MapChecker::Options options;
    options.ContentDir = SLINGCELL_DEFAULT_CONTENT_DIR;
    constexpr const char* usage =
        "usage: mapcheck [--content DIR]\n"
        "  Checks every map of the content folder against the map rules.\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--content") == 0 && i + 1 < argc) {
            options.ContentDir = argv[++i];
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    slingcell::app::RegisterAllComponents();
    slingcell::RegisterWorldComponents();
    const slingcell::MapChecker::Report report = slingcell::MapChecker::Check(options);
    for (const std::string& note : report.Notes) std::printf("pending: %s\n", note.c_str());
    for (const std::string& error : report.Errors) std::printf("error: %s\n", error.c_str());
    std::printf("%s: maps 1 to %d of %d checked, %zu problem(s)\n", report.Ok() ? "ok" : "FAILED", report.HighestMap,
                report.EndMapNum, report.Errors.size());
    return report.Ok() ? 0 : 1;
}
