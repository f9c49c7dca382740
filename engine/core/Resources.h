#pragma once
// Finds and caches scene files and templates.
//
// A scene "GameScene" is content/scenes/GameScene.json. A template path
// ("Dots/TrajectoryPt", "Map/Map_7_") is looked up through the registered sources in
// order; the built-in source reads content/templates/<path>.json. Other modules add
// sources (the map loader serves "Map/..." from Tiled files). Parsed files are cached,
// so instantiating a template again costs no parsing.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ObjectDesc.h"

namespace engine {

struct ProjectSettings;

class Resources {
public:
    // Returns the parsed file for a path, or nullptr when this source does not serve
    // it; throws LoadError when it serves it but the file is broken.
    using TemplateSource = std::function<std::shared_ptr<const FileDesc>(std::string_view path)>;

    Resources(std::filesystem::path contentDir, const ProjectSettings& project);

    [[nodiscard]] const std::filesystem::path& ContentDir() const { return contentDir; }
    // Directories searched for assets (sprites, audio) after the content folder.
    void AddAssetDir(std::filesystem::path dir) { assetDirs.push_back(std::move(dir)); }
    // The first existing file for a relative asset path, or an empty path.
    [[nodiscard]] std::filesystem::path FindAsset(std::string_view relative) const;

    // Sources added later are asked first.
    void AddTemplateSource(TemplateSource source) { sources.insert(sources.begin(), std::move(source)); }

    // Throws LoadError when the scene or template is missing or broken.
    std::shared_ptr<const FileDesc> Scene(std::string_view name);
    std::shared_ptr<const FileDesc> Template(std::string_view path);

    // Parses scene or template JSON text (file names the source in messages). An
    // object written {"template": "Services/AudioManager"} is that template's root,
    // read through Template(); it may set its own name, tag, layer, active flag,
    // placement and rect, not its components or children.
    std::shared_ptr<const FileDesc> ParseJson(std::string_view text, const std::string& file);

private:
    std::filesystem::path contentDir;
    std::vector<std::filesystem::path> assetDirs;
    const ProjectSettings& project;
    std::vector<TemplateSource> sources;
    std::map<std::string, std::shared_ptr<const FileDesc>, std::less<>> cache;
    std::vector<std::string> reading;   // templates being read, outermost first
};

}  // namespace engine
