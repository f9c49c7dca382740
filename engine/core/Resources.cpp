// Scene, template and project files (JSON). The only place the core parses JSON
// besides the state dump and replays.
#include "engine/core/Resources.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/LoadError.h"
#include "engine/core/Project.h"
#include "engine/core/Registry.h"

namespace engine {

using nlohmann::json;

namespace {

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LoadError(file.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

json ParseText(std::string_view text, const std::string& file) {
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // Turn the byte offset into a line and column a person can find.
        size_t line = 1, column = 1;
        for (size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
            if (text[i] == '\n') { ++line; column = 1; } else { ++column; }
        }
        throw LoadError(file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": not valid JSON");
    }
}

const char* JsonKind(const json& j) { return j.type_name(); }

// Converts JSON to a field value; objects are not field values.
bool ToValue(const json& j, Value& out, std::string& error) {
    switch (j.type()) {
        case json::value_t::null: out = Value(); return true;
        case json::value_t::boolean: out = Value(j.get<bool>()); return true;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: out = Value(j.get<double>()); return true;
        case json::value_t::string: out = Value(j.get<std::string>()); return true;
        case json::value_t::array: {
            ValueList list;
            for (const json& e : j) {
                Value v;
                if (!ToValue(e, v, error)) return false;
                list.push_back(std::move(v));
            }
            out = Value(std::move(list));
            return true;
        }
        default: error = "an object is not a field value"; return false;
    }
}

struct Parser {
    const std::string& file;
    const ProjectSettings& project;

    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw LoadError(file + ": " + where + ": " + what);
    }

    Vec2 ReadVec2(const json& j, const std::string& where, const char* key) const {
        if (j.is_number()) return {j.get<float>(), j.get<float>()};
        if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
            Fail(where, std::string("\"") + key + "\": expected [x, y], got " + JsonKind(j));
        return {j[0].get<float>(), j[1].get<float>()};
    }

    ObjectDesc ReadObject(const json& j, const std::string& parentPath) const {
        if (!j.is_object()) Fail(parentPath.empty() ? "objects" : "object \"" + parentPath + "\"", std::string("expected an object, got ") + JsonKind(j));
        ObjectDesc d;
        auto nameIt = j.find("name");
        if (nameIt == j.end() || !nameIt->is_string() || nameIt->get<std::string>().empty())
            Fail(parentPath.empty() ? "object" : "a child of \"" + parentPath + "\"", "needs a \"name\" string");
        d.Name = nameIt->get<std::string>();
        std::string path = parentPath.empty() ? d.Name : parentPath + "/" + d.Name;
        std::string where = "object \"" + path + "\"";

        for (const auto& [key, value] : j.items()) {
            if (key == "name") continue;
            if (key == "tag") {
                if (!value.is_string()) Fail(where, "\"tag\": expected a string");
                d.Tag = value.get<std::string>();
                if (!project.HasTag(d.Tag)) Fail(where, "unknown tag \"" + d.Tag + "\" (tags are listed in project.json)");
            } else if (key == "layer") {
                if (!value.is_string()) Fail(where, "\"layer\": expected a layer name");
                d.Layer = project.LayerIndex(value.get<std::string>());
                if (d.Layer < 0) Fail(where, "unknown layer \"" + value.get<std::string>() + "\" (layers are listed in project.json)");
            } else if (key == "active") {
                if (!value.is_boolean()) Fail(where, "\"active\": expected true or false");
                d.Active = value.get<bool>();
            } else if (key == "position") {
                d.Position = ReadVec2(value, where, "position");
            } else if (key == "rotation") {
                if (!value.is_number()) Fail(where, "\"rotation\": expected degrees as a number");
                d.Rotation = value.get<float>();
            } else if (key == "scale") {
                d.Scale = ReadVec2(value, where, "scale");
            } else if (key == "rect") {
                d.Rect = ReadRect(value, where);
            } else if (key == "components") {
                if (!value.is_array()) Fail(where, "\"components\": expected a list");
                for (const json& c : value) d.Components.push_back(ReadComponent(c, where));
            } else if (key == "children") {
                if (!value.is_array()) Fail(where, "\"children\": expected a list");
                for (const json& c : value) d.Children.push_back(ReadObject(c, path));
            } else {
                Fail(where, "unknown key \"" + key + "\"");
            }
        }
        return d;
    }

    RectTransform ReadRect(const json& j, const std::string& where) const {
        if (!j.is_object()) Fail(where, "\"rect\": expected an object");
        RectTransform r;
        for (const auto& [key, value] : j.items()) {
            std::string w = where + ": rect";
            if (key == "anchorMin") r.AnchorMin = ReadVec2(value, w, "anchorMin");
            else if (key == "anchorMax") r.AnchorMax = ReadVec2(value, w, "anchorMax");
            else if (key == "anchor") r.AnchorMin = r.AnchorMax = ReadVec2(value, w, "anchor");
            else if (key == "pivot") r.Pivot = ReadVec2(value, w, "pivot");
            else if (key == "position") r.AnchoredPosition = ReadVec2(value, w, "position");
            else if (key == "size") r.SizeDelta = ReadVec2(value, w, "size");
            else Fail(w, "unknown key \"" + key + "\"");
        }
        return r;
    }

    ComponentDesc ReadComponent(const json& j, const std::string& where) const {
        if (!j.is_object()) Fail(where, "a component must be an object with a \"type\"");
        auto typeIt = j.find("type");
        if (typeIt == j.end() || !typeIt->is_string()) Fail(where, "a component needs a \"type\" string");
        std::string typeName = typeIt->get<std::string>();
        const ComponentType* type = Registry::Global().Find(typeName);
        if (!type) Fail(where, "unknown component type \"" + typeName + "\"");
        ComponentDesc c;
        c.Type = type;
        std::string w = where + ": component " + typeName;
        for (const auto& [key, value] : j.items()) {
            if (key == "type") continue;
            if (key == "enabled") {
                if (!value.is_boolean()) Fail(w, "\"enabled\": expected true or false");
                c.Enabled = value.get<bool>();
                continue;
            }
            const FieldInfo* field = type->FindField(key);
            if (!field) Fail(w, "unknown field \"" + key + "\"");
            Value v;
            std::string error;
            if (!ToValue(value, v, error)) Fail(w + ": field \"" + key + "\"", error);
            error = field->Check(v);
            if (!error.empty()) Fail(w + ": field \"" + key + "\"", error);
            c.Fields.emplace_back(field, std::move(v));
        }
        return c;
    }
};

void CheckVersion(const json& j, const std::string& file) {
    auto v = j.find("version");
    if (v == j.end() || !v->is_number_integer()) throw LoadError(file + ": needs \"version\": 1");
    if (v->get<int>() != 1) throw LoadError(file + ": version " + std::to_string(v->get<int>()) + " is not supported (expected 1)");
}

}  // namespace

// ---- project ----

int ProjectSettings::LayerIndex(std::string_view name) const {
    for (size_t i = 0; i < Layers.size(); ++i)
        if (Layers[i] == name) return static_cast<int>(i);
    return -1;
}

std::string_view ProjectSettings::LayerName(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= Layers.size()) return {};
    return Layers[static_cast<size_t>(index)];
}

uint32_t ProjectSettings::LayerMask(std::initializer_list<std::string_view> names) const {
    uint32_t mask = 0;
    for (std::string_view n : names) {
        int i = LayerIndex(n);
        if (i >= 0) mask |= 1u << i;
    }
    return mask;
}

bool ProjectSettings::HasTag(std::string_view tag) const {
    for (const std::string& t : Tags)
        if (t == tag) return true;
    return false;
}

ProjectSettings ProjectSettings::Load(const std::filesystem::path& path) {
    std::string file = path.string();
    json j = ParseText(ReadFile(path), file);
    if (!j.is_object()) throw LoadError(file + ": expected an object");
    CheckVersion(j, file);
    ProjectSettings p;
    auto fail = [&](const std::string& what) { throw LoadError(file + ": " + what); };
    // Layers first: the collision matrix names them.
    std::vector<std::pair<std::string, json>> entries;
    for (const auto& [key, value] : j.items()) entries.emplace_back(key, value);
    std::stable_partition(entries.begin(), entries.end(), [](const auto& e) { return e.first == "layers"; });
    for (const auto& [key, value] : entries) {
        if (key == "version") continue;
        if (key == "layers") {
            if (!value.is_array() || value.empty() || value.size() > MAX_LAYERS) fail("\"layers\": expected a list of 1 to 32 names");
            p.Layers.clear();
            for (const json& n : value) {
                if (!n.is_string()) fail("\"layers\": every layer is a name");
                p.Layers.push_back(n.get<std::string>());
            }
        } else if (key == "tags") {
            if (!value.is_array()) fail("\"tags\": expected a list of names");
            p.Tags = {"Untagged"};
            for (const json& n : value) {
                if (!n.is_string()) fail("\"tags\": every tag is a name");
                if (!p.HasTag(n.get<std::string>())) p.Tags.push_back(n.get<std::string>());
            }
        } else if (key == "collisions") {
            if (!value.is_object()) fail("\"collisions\": expected an object");
            for (const auto& [ck, cv] : value.items()) {
                if (ck != "ignore") fail("\"collisions\": unknown key \"" + ck + "\"");
                if (!cv.is_array()) fail("\"collisions\": \"ignore\" is a list of [layer, layer] pairs");
                for (const json& pair : cv) {
                    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                        fail("\"collisions\": \"ignore\" is a list of [layer, layer] pairs");
                    int a = p.LayerIndex(pair[0].get<std::string>());
                    int b = p.LayerIndex(pair[1].get<std::string>());
                    if (a < 0 || b < 0) fail("\"collisions\": unknown layer in [" + pair[0].get<std::string>() + ", " + pair[1].get<std::string>() + "]");
                    p.CollisionMatrix[a] &= ~(1u << b);
                    p.CollisionMatrix[b] &= ~(1u << a);
                }
            }
        } else if (key == "physics") {
            if (!value.is_object()) fail("\"physics\": expected an object");
            for (const auto& [pk, pv] : value.items()) {
                if (pk == "gravity") {
                    if (!pv.is_array() || pv.size() != 2 || !pv[0].is_number() || !pv[1].is_number()) fail("\"physics\": \"gravity\": expected [x, y]");
                    p.Physics.Gravity = {pv[0].get<float>(), pv[1].get<float>()};
                } else if (pk == "fixedDeltaTime") {
                    if (!pv.is_number() || pv.get<double>() <= 0.0) fail("\"physics\": \"fixedDeltaTime\": expected seconds > 0");
                    p.Physics.FixedDeltaTime = pv.get<float>();
                } else if (pk == "velocityIterations" || pk == "positionIterations") {
                    if (!pv.is_number_integer() || pv.get<int>() < 1) fail("\"physics\": \"" + pk + "\": expected a whole number >= 1");
                    (pk == "velocityIterations" ? p.Physics.VelocityIterations : p.Physics.PositionIterations) = pv.get<int>();
                } else {
                    fail("\"physics\": unknown key \"" + pk + "\"");
                }
            }
        } else {
            fail("unknown key \"" + key + "\"");
        }
    }
    return p;
}

// ---- resources ----

Resources::Resources(std::filesystem::path dir, const ProjectSettings& projectSettings)
    : contentDir(std::move(dir)), project(projectSettings) {
    // Built-in source: content/templates/<path>.json.
    sources.push_back([this](std::string_view path) -> std::shared_ptr<const FileDesc> {
        std::filesystem::path file = contentDir / "templates" / (std::string(path) + ".json");
        if (!std::filesystem::exists(file)) return nullptr;
        auto desc = ParseJson(ReadFile(file), file.string());
        if (desc->Roots.size() != 1) throw LoadError(file.string() + ": a template holds exactly one root object");
        return desc;
    });
}

std::filesystem::path Resources::FindAsset(std::string_view relative) const {
    std::filesystem::path first = contentDir / relative;
    if (std::filesystem::exists(first)) return first;
    for (const auto& dir : assetDirs) {
        std::filesystem::path p = dir / relative;
        if (std::filesystem::exists(p)) return p;
    }
    return {};
}

std::shared_ptr<const FileDesc> Resources::ParseJson(std::string_view text, const std::string& file) const {
    json j = ParseText(text, file);
    if (!j.is_object()) throw LoadError(file + ": expected an object");
    CheckVersion(j, file);
    Parser parser{file, project};
    auto desc = std::make_shared<FileDesc>();
    desc->File = file;
    for (const auto& [key, value] : j.items()) {
        if (key == "version") continue;
        if (key == "objects") {
            if (!value.is_array()) throw LoadError(file + ": \"objects\": expected a list");
            for (const json& o : value) desc->Roots.push_back(parser.ReadObject(o, ""));
        } else if (key == "root") {
            desc->Roots.push_back(parser.ReadObject(value, ""));
        } else {
            throw LoadError(file + ": unknown key \"" + key + "\"");
        }
    }
    return desc;
}

std::shared_ptr<const FileDesc> Resources::Scene(std::string_view name) {
    std::string key = "scene:" + std::string(name);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    std::filesystem::path file = contentDir / "scenes" / (std::string(name) + ".json");
    if (!std::filesystem::exists(file)) throw LoadError(file.string() + ": no scene named \"" + std::string(name) + "\"");
    auto desc = ParseJson(ReadFile(file), file.string());
    cache.emplace(key, desc);
    return desc;
}

std::shared_ptr<const FileDesc> Resources::Template(std::string_view path) {
    std::string key = "template:" + std::string(path);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    for (const TemplateSource& source : sources) {
        if (auto desc = source(path)) {
            cache.emplace(key, desc);
            return desc;
        }
    }
    throw LoadError("no template at resource path \"" + std::string(path) + "\"");
}

}  // namespace engine
