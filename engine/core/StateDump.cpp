// The JSON snapshot written by --dump-state: what a test or a user wants to see.
#include <nlohmann/json.hpp>

#include "engine/core/Runtime.h"

namespace engine {

std::string Runtime::DumpState() const {
    using nlohmann::json;
    json root;
    root["frame"] = time.FrameCount;
    root["physicsSteps"] = time.PhysicsStepCount;
    root["scene"] = sceneName;
    root["timeScale"] = time.TimeScale;
    root["gameTime"] = time.GameTime;
    json objects = json::array();
    ForEachObject([&](SceneObject& o) {
        Vec2 p = o.Position();
        objects.push_back({{"path", o.Path()}, {"position", {p.x, p.y}}, {"active", o.ActiveInHierarchy()}});
    });
    root["objects"] = std::move(objects);
    for (const auto& [key, provider] : stateProviders) {
        std::string text = provider();
        json section = json::parse(text, nullptr, false);
        root[key] = section.is_discarded() ? json(text) : section;
    }
    for (const auto& s : systems) {
        std::string key = s->DumpKey();
        if (key.empty()) continue;
        json section = json::parse(s->DumpState(), nullptr, false);
        if (!section.is_discarded()) root[key] = section;
    }
    root["records"] = {{"effects", records.Effects}, {"music", records.Music}, {"toasts", records.Toasts}};
    return root.dump(2);
}

}  // namespace engine
