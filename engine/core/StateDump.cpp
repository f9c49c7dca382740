// The JSON snapshot written by --dump-state: what a test or a user wants to see.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/core/StateWriter.h"

namespace engine {

namespace {

using nlohmann::json;

// StateWriter carries a void pointer to keep nlohmann out of its header, so a writer has to be
// built from the address of a json, as Object and DumpState do.
json& Node(void* node) { return *static_cast<json*>(node); }

// Prints with nine significant digits and parses the text back, which drops the noise of a float
// widened to double: 0.1f comes out as 0.100000001, not 0.10000000149011612.
json Float(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    const std::string text = buffer;
    if (text.find_first_of("ni") != std::string::npos) return nullptr;  // nan, inf
    // An integral value is written as an integer ("1", not "1.0").
    if (text.find_first_of(".e") == std::string::npos) {
        // Text without a point or exponent has at most nine digits, so neither conversion can
        // overflow; "-0" becomes plain 0.
        if (text[0] == '-') return json(std::strtoll(buffer, nullptr, 10));
        return json(std::strtoull(buffer, nullptr, 10));
    }
    // Large values also end here: 1000000000 prints as "1e+09" and stays a floating-point number.
    return json(std::strtod(buffer, nullptr));
}

}  // namespace

void StateWriter::Number(std::string_view key, double value) { Node(node)[std::string(key)] = Float(value); }
void StateWriter::Integer(std::string_view key, int64_t value) { Node(node)[std::string(key)] = value; }
void StateWriter::Bool(std::string_view key, bool value) { Node(node)[std::string(key)] = value; }
void StateWriter::String(std::string_view key, std::string_view value) { Node(node)[std::string(key)] = value; }
void StateWriter::Null(std::string_view key) { Node(node)[std::string(key)] = nullptr; }
void StateWriter::Vector(std::string_view key, Vec2 value) {
    Node(node)[std::string(key)] = json::array({Float(value.x), Float(value.y)});
}
void StateWriter::Strings(std::string_view key, const std::vector<std::string>& values) {
    Node(node)[std::string(key)] = values;
}
void StateWriter::Bools(std::string_view key, const std::vector<bool>& values) {
    json list = json::array();
    for (bool v : values) list.push_back(v);
    Node(node)[std::string(key)] = std::move(list);
}
StateWriter StateWriter::Object(std::string_view key) {
    json& child = Node(node)[std::string(key)];
    // Indexing a missing key creates a null, which becomes an empty object here. A scalar or array
    // already under the key is discarded, while an existing object keeps its entries.
    if (!child.is_object()) child = json::object();
    return StateWriter(&child);
}

std::string Runtime::DumpState() const {
    json root;
    root["frame"] = time.FrameCount;
    root["physicsSteps"] = time.PhysicsStepCount;
    root["scene"] = sceneName;
    root["timeScale"] = time.TimeScale;
    root["gameTime"] = time.GameTime;
    json objects = json::array();
    ForEachObject([&](SceneObject& o) {
        Vec2 p = o.Position();
        // nlohmann turns a brace list into an object when every element is a pair led by a string,
        // so the outer list is an object and {p.x, p.y} an array.
        objects.push_back({{"path", o.Path()}, {"position", {p.x, p.y}}, {"active", o.ActiveInHierarchy()}});
    });
    root["objects"] = std::move(objects);
    // The records are always there, empty when no system keeps them.
    root["records"] = {{"effects", json::array()}, {"music", json::array()}, {"toasts", json::array()}};
    StateWriter writer(&root);
    for (const auto& [key, provider] : stateProviders) {
        StateWriter section = writer.Object(key);
        provider(section);
    }
    // Systems write to the top object itself and run last, so a key they share with the values
    // above replaces them.
    for (const auto& s : systems) s->WriteState(writer);
    // Strings must be valid UTF-8, since dump throws on anything else.
    return root.dump(2);
}

}  // namespace engine
