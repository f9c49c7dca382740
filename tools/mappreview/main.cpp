// mappreview: draws whole maps (content/maps/Map_N_.tmj) as the game draws them, one
// PNG per map, with the map's own objects only (no player, no interface), and the
// entry points at x = -30.5 and 30.5 marked. No window is opened.
//   mappreview OUT_DIR [MAP_NUMBER...] [--content DIR]     (default: every map)
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/GameSetup.h"
#include "engine/core/LoadError.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/desktop/SceneRenderer.h"
#include "engine/platform/Paths.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "game/GameManager.h"

namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 1920, HEIGHT = 1080;

// Each call builds its own Runtime, so objects of one map cannot turn up in the next picture. A
// map that cannot be loaded or a PNG that cannot be written is reported on stderr and returns
// false.
bool Preview(const fs::path& content, int map, const fs::path& out) {
    engine::RuntimeOptions options;
    options.ContentDir = content;
    engine::Runtime rt(options);
    slingcell::app::AppOptions appOptions;
    appOptions.ContentDir = content;
    const fs::path data = fs::temp_directory_path() / "slingcell-mappreview";
    slingcell::app::InstallSystems(rt, appOptions, engine::Paths(slingcell::app::APP_NAME, data), /*persistent=*/false);

    // The whole 64 x 32 map in a 16:9 view.
    engine::SceneObject& camera = rt.CreateObject("Main Camera");
    // 18 is half the view height: 36 units high and 36 * 16 / 9 = 64 wide, so the map's width fits
    // exactly and 4 units of height are left over.
    camera.AddComponentWith<engine::Camera>([](engine::Camera& c) { c.OrthographicSize = 18.0f; });
    for (float x : {-30.5f, 30.5f}) {
        engine::SceneObject& mark = rt.CreateObject("EntryPoint");
        mark.SetPosition({x, -3.22f});
        mark.AddComponentWith<engine::SpriteRenderer>([](engine::SpriteRenderer& s) {
            s.Sprite = "sprites/cell.svg";
            s.Size = {0.55f, 0.55f};
            s.Order = 10;
        });
    }
    // MapNum is static and still holds the previous map's number here, so it is set before the map
    // is instantiated and the frame is run.
    slingcell::GameManager::MapNum = map;
    try {
        rt.Instantiate("Map/Map_" + std::to_string(map) + "_");
    } catch (const engine::LoadError& e) {
        std::fprintf(stderr, "mappreview: %s\n", e.what());
        return false;
    }
    rt.RunFrame();

    // The software renderer draws straight into this surface, which is why no window is needed and
    // the finished pixels can be saved from it.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    bool ok = false;
    {
        // The inner block ends the SceneRenderer's life before the SDL_Renderer it was built on is
        // destroyed.
        engine::desktop::SceneRenderer scene(rt, renderer);
        scene.Render();
        // SDL may queue draw commands, and presenting flushes them into the surface, so this has
        // to come before the save.
        SDL_RenderPresent(renderer);
        ok = IMG_SavePNG(surface, out.c_str()) == 0;
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    if (!ok) std::fprintf(stderr, "mappreview: cannot write %s: %s\n", out.c_str(), IMG_GetError());
    else std::printf("%s\n", out.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path content = SLINGCELL_DEFAULT_CONTENT_DIR;
    fs::path outDir;
    std::vector<int> maps;
    constexpr const char* usage =
        "usage: mappreview OUT_DIR [MAP_NUMBER...] [--content DIR]\n"
        "  Writes a whole-map picture of each map (every map by default) into OUT_DIR.\n";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        // A "--content" with no word after it fails this test and ends up as an unknown option,
        // with exit code 2.
        if (arg == "--content" && i + 1 < argc) {
            content = argv[++i];
        } else if (arg.starts_with("-")) {
            std::fprintf(stderr, "mappreview: unknown option %s\n%s", arg.c_str(), usage);
            return 2;
        } else if (outDir.empty()) {
            outDir = arg;
        } else {
            const int n = std::atoi(arg.c_str());
            // Converting back catches what atoi lets through: "12abc" and "007" differ from "12"
            // and "7", and are refused.
            if (n < 1 || std::to_string(n) != arg) {
                std::fprintf(stderr, "mappreview: %s is not a map number\n%s", arg.c_str(), usage);
                return 2;
            }
            maps.push_back(n);
        }
    }
    if (outDir.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (maps.empty()) {
        const std::regex pattern(R"(Map_([0-9]+)_\.tmj)");
        for (const auto& entry : fs::directory_iterator(content / "maps")) {
            std::smatch m;
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, m, pattern)) maps.push_back(std::stoi(m[1].str()));
        }
        // Directory order is unspecified; sorting the numbers puts map 2 before map 10. Maps named
        // on the command line keep their given order.
        std::sort(maps.begin(), maps.end());
    }
    fs::create_directories(outDir);
    slingcell::app::RegisterAllComponents();
    IMG_Init(IMG_INIT_PNG);
    int failed = 0;
    // A failed map adds 1 and the loop goes on, so one bad map does not stop the others but still
    // makes the exit code 1.
    for (int map : maps) failed += !Preview(content, map, outDir / ("Map_" + std::to_string(map) + "_.png"));
    IMG_Quit();
    return failed ? 1 : 0;
}
