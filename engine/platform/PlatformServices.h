#pragma once
// The platform services of a runtime, reached by components through it: the user's
// data folder, the preferences store and the phrase table.
//
//   auto& services = engine::PlatformServices::Of(GetRuntime());
//   int reached = services.Prefs().GetInt("StoryNum", 0);

#include <filesystem>

#include "engine/core/System.h"
#include "engine/platform/Localization.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Preferences.h"

namespace engine {

class Runtime;

class PlatformServices final : public System {
public:
    // Preferences in memory only (tests that must not touch the disk).
    PlatformServices(Paths paths, Preferences preferences, Localization phrases)
        : paths(std::move(paths)), preferences(std::move(preferences)), phrases(std::move(phrases)) {}

    // Throws std::logic_error when the runtime has none.
    static PlatformServices& Of(Runtime& runtime);
    // Installs the services on a runtime: preferences in the data folder (or in
    // memory when persistent is false), phrases from <content>/locale/ko.json. Throws
    // LoadError naming the file when the phrase table is missing or broken.
    static PlatformServices& Install(Runtime& runtime, const Paths& paths, bool persistent);

    [[nodiscard]] const Paths& GetPaths() const { return paths; }
    [[nodiscard]] Preferences& Prefs() { return preferences; }
    [[nodiscard]] const Localization& Phrases() const { return phrases; }
    [[nodiscard]] Localization& Phrases() { return phrases; }

    // When the program goes to the background, the preferences are flushed into their
    // file (installed services only: they know the runtime's input).
    void AfterInput() override;

private:
    Runtime* runtime = nullptr;
    Paths paths;
    Preferences preferences;
    Localization phrases;
};

}  // namespace engine
