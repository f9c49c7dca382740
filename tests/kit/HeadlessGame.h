#pragma once
// What every test of the whole game stands on: a content folder made of links to the
// real content with chosen entries replaced (fixture maps, a stand-in scene, a game
// scene whose run starts elsewhere), and a headless runtime of the program's own
// systems over it (preferences in memory, null audio, the generated audio clips), with
// the static state that passes between scenes set back to how a program starts.
//
//   ContentFolder content;
//   content.LinkEntries(SLINGCELL_TEST_CONTENT, "", {"scenes"});
//   content.Write("scenes/GameScene.json", WithStartMap(ReadFile(real / "scenes/GameScene.json"), 7));
//   TempFolder data("data");
//   auto runtime = MakeHeadlessGame(content.Path(), data.Path(), SLINGCELL_TEST_AUDIO);

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "app/AppOptions.h"
#include "engine/core/Runtime.h"
#include "tests/support/TestSupport.h"   // ReadFile

namespace slingcell::test {

// A fresh folder under the system's temp folder, removed with all it holds.
class TempFolder {
public:
    explicit TempFolder(std::string_view what);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};

// A content folder of links. Links and files are made below Path().
class ContentFolder : public TempFolder {
public:
    ContentFolder() : TempFolder("content") {}
    // Links every entry of realDir into the subfolder `sub` ("" for the top) but those
    // named in `except`.
    void LinkEntries(const std::filesystem::path& realDir, const std::filesystem::path& sub,
                     std::initializer_list<std::string_view> except = {});
    // A link named `name` to target (a file or a folder).
    void Link(const std::filesystem::path& target, const std::filesystem::path& name);
    void Write(const std::filesystem::path& name, const std::string& text);
};

// The game scene's text with its run starting on `map` instead of map 1; throws when
// the scene no longer says where its run starts.
std::string WithStartMap(std::string scene, int map);

// Cuts the root object of that name (and the comma after it) out of a scene's text.
void RemoveObject(std::string& scene, const std::string& name);

// A headless runtime at 60 frames a second over the content, with the state passed
// between scenes reset (app::ResetCrossSceneState), the program's systems installed
// (options.ContentDir and options.DataDir are set here) and the generated audio clips
// found in audioDir. With persistentData the preferences and the local server's
// database live in the data folder, as in the program's own runs; otherwise in memory
// and a temporary database.
std::unique_ptr<engine::Runtime> MakeHeadlessGame(const std::filesystem::path& content, const std::filesystem::path& data,
                                                  const std::filesystem::path& audioDir, app::AppOptions options = {},
                                                  bool persistentData = false);

}  // namespace slingcell::test
