// Fuzz targets for the data file loaders: one program per format, chosen at compile
// time (FUZZ_MAP, FUZZ_SCENE, FUZZ_PROJECT, FUZZ_PHRASES, FUZZ_REPLAY). Each feeds
// the bytes to the loader as a file of that format and accepts exactly two outcomes:
// the file loads, or it is refused with an engine::LoadError (or the phrase table's
// false) whose message names the file. Anything else (another exception, a crash, a
// leak, a sanitizer report, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/GameSetup.h"
#include "engine/core/LoadError.h"
#include "engine/core/Project.h"
#include "engine/core/Replay.h"
#include "engine/core/Resources.h"
#include "engine/platform/Localization.h"
#include "world/TiledMapLoader.h"

namespace {

constexpr const char* NAME = "fuzz-input";

// A refusal must name the file it refuses.
void CheckMessage(const std::string& message) {
    if (message.rfind(NAME, 0) != 0) {
        std::fprintf(stderr, "a refusal that does not start with the file's name: %s\n", message.c_str());
        std::abort();
    }
}

struct Content {
    engine::ProjectSettings Project;
    std::unique_ptr<engine::Resources> Prefabs;
    Content() {
        slingcell::app::RegisterAllComponents();
        Project = engine::ProjectSettings::Load(std::string(SLINGCELL_CONTENT_DIR) + "/project.json");
        Prefabs = std::make_unique<engine::Resources>(SLINGCELL_CONTENT_DIR, Project);
    }
};

Content& TheContent() {
    static Content content;
    return content;
}

void Load(std::string_view text) {
#if defined(FUZZ_MAP)
    Content& c = TheContent();
    (void)slingcell::TiledMapLoader::Parse(text, NAME, "Map_1_", *c.Prefabs, c.Project);
#elif defined(FUZZ_SCENE)
    Content& c = TheContent();
    (void)c.Prefabs->ParseJson(text, NAME);
#elif defined(FUZZ_PROJECT)
    (void)engine::ProjectSettings::Parse(text, NAME);
#elif defined(FUZZ_PHRASES)
    engine::Localization table;
    std::string error;
    if (!table.LoadText(text, NAME, &error)) CheckMessage(error);
#elif defined(FUZZ_REPLAY)
    engine::ReplayReader reader{std::string(text), NAME, slingcell::app::APP_NAME};
    // Every frame is read, as a replay plays; the count is bounded by the reader.
    engine::FrameInput frame;
    int64_t frames = 0;
    while (frames < 100000 && reader.Next(frame)) ++frames;
#else
#error "define the format: FUZZ_MAP, FUZZ_SCENE, FUZZ_PROJECT, FUZZ_PHRASES or FUZZ_REPLAY"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#if defined(FUZZ_MAP) || defined(FUZZ_SCENE)
    TheContent();
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        Load(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const engine::LoadError& e) {
        CheckMessage(e.what());
    }
    return 0;
}
