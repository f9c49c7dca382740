/*
 * Prepares the folders and the runtime that a whole-game test runs on. A test links the real
 * content into a temporary folder, leaves out the entries it wants to change, and puts its own in
 * their place, with scene text edited by plain string search rather than a JSON parser.
 * MakeHeadlessGame then builds a runtime over that folder, with no scene loaded yet. An entry to
 * be written must first be left out of the links, since a link leads to the real file.
 */
#include "tests/kit/HeadlessGame.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

#include "app/GameSetup.h"
#include "engine/platform/Paths.h"

namespace fs = std::filesystem;

namespace slingcell::test {

TempFolder::TempFolder(std::string_view what) {
    std::random_device rd;
    path = fs::temp_directory_path() / ("slingcell-" + std::string(what) + "-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // remove_all deletes links without following them, so the real content they point to stays.
    // The error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ec);
}

void ContentFolder::LinkEntries(const fs::path& realDir, const fs::path& sub, std::initializer_list<std::string_view> except) {
    fs::create_directories(Path() / sub);
    for (const auto& entry : fs::directory_iterator(realDir)) {
        const std::string name = entry.path().filename().string();
        // The link stores the path as given, so realDir must be absolute: a relative one would be
        // resolved from the link's own folder.
        if (std::find(except.begin(), except.end(), name) == except.end()) fs::create_symlink(entry.path(), Path() / sub / name);
    }
}

void ContentFolder::Link(const fs::path& target, const fs::path& name) {
    fs::create_directories((Path() / name).parent_path());
    fs::create_symlink(target, Path() / name);
}

void ContentFolder::Write(const fs::path& name, const std::string& text) {
    fs::create_directories((Path() / name).parent_path());
    std::ofstream out(Path() / name, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + (Path() / name).string());
}

std::string WithStartMap(std::string scene, int map) {
    const std::string setting = "\"StartMapNum\": 1";
    const size_t at = scene.find(setting);
    if (at == std::string::npos) throw std::runtime_error("the game scene no longer holds " + setting);
    scene.replace(at, setting.size(), "\"StartMapNum\": " + std::to_string(map));
    return scene;
}

void RemoveObject(std::string& scene, const std::string& name) {
    const size_t named = scene.find("\"name\": \"" + name + "\"");
    if (named == std::string::npos) return;
    // The nearest brace before the name opens the object, provided no nested object stands ahead
    // of the name.
    const size_t open = scene.rfind('{', named);
    int depth = 0;
    size_t end = open;
    for (; end < scene.size(); ++end) {
        if (scene[end] == '{') ++depth;
        if (scene[end] == '}' && --depth == 0) break;
    }
    // With {"name": "A"}, {"name": "B"} and the name A, open is 0, end 12 and comma 13, so 14
    // characters go.
    const size_t comma = scene.find_first_not_of(" \n\r\t", end + 1);
    scene.erase(open, (comma != std::string::npos && scene[comma] == ',' ? comma + 1 : end + 1) - open);
}

std::unique_ptr<engine::Runtime> MakeHeadlessGame(const fs::path& content, const fs::path& data, const fs::path& audioDir,
                                                  app::AppOptions options, bool persistentData) {
    // Static state would otherwise carry over from a game made earlier in the same process.
    app::ResetCrossSceneState();
    app::RegisterAllComponents();
    engine::RuntimeOptions runtimeOptions;
    runtimeOptions.ContentDir = content;
    runtimeOptions.FixedFrameTime = 1.0 / 60.0;
    auto runtime = std::make_unique<engine::Runtime>(runtimeOptions);
    // The generated audio, as the program adds it: "effects/jump_06.ogg", "music/menu.ogg".
    runtime->GetResources().AddAssetDir(audioDir);
    options.ContentDir = content;
    options.DataDir = data;
    app::InstallSystems(*runtime, options, engine::Paths(slingcell::app::APP_NAME, data), persistentData);
    return runtime;
}

}  // namespace slingcell::test
