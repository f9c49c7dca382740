#include "engine/platform/PlatformServices.h"

#include <stdexcept>

#include "engine/core/LoadError.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace engine {

PlatformServices& PlatformServices::Of(Runtime& runtime) {
    auto* services = runtime.GetSystem<PlatformServices>();
    if (!services) throw std::logic_error("this runtime has no platform services (PlatformServices::Install was not called)");
    return *services;
}

PlatformServices& PlatformServices::Install(Runtime& runtime, const Paths& paths, bool persistent) {
    Preferences prefs;
    if (persistent) {
        std::string error;
        if (paths.EnsureDataDir(&error)) prefs = Preferences(paths.PreferencesFile());
        else LogError(error + "; settings are kept for this run only");
    }
    Localization phrases;
    std::filesystem::path file = runtime.Options().ContentDir / "locale" / "ko.json";
    // The texts are content like the scenes: a missing or broken phrase table stops
    // the game with the message (the loader names the file and the phrase).
    std::string error;
    if (!phrases.Load(file, &error)) throw LoadError(error);
    PlatformServices& services =
        runtime.AddSystem(std::make_unique<PlatformServices>(paths, std::move(prefs), std::move(phrases)));
    services.runtime = &runtime;
    return services;
}

void PlatformServices::AfterInput() {
    if (runtime && runtime->GetInput().WentToBackground()) preferences.Flush();
}

}  // namespace engine
