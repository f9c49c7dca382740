// Scene, template and project files, read through engine/core/JsonReader.
#include "engine/core/Resources.h"

#include <algorithm>

#include "engine/core/JsonReader.h"
#include "engine/core/LoadError.h"
#include "engine/core/Project.h"
#include "engine/core/Registry.h"

namespace engine {

namespace {

// Turns JSON values into object and component descriptions. It borrows the project for tag and
// layer names and the Resources for templates, so reading an object may lead through
// Resources::Template into ParseJson and a second Parser before it returns.
struct Parser {
    const ProjectSettings& project;
    Resources& templates;

    static Vec2 ReadVec2(const JsonValue& j) {
        // One number serves both axes: "scale": 2 means (2, 2). This holds for positions, anchors
        // and sizes too, as they all come through here.
        if (j.IsNumber()) return {j.Float(), j.Float()};
        if (!j.IsList() || j.Size() != 2) j.Fail(std::string("expected [x, y], got ") + j.KindName());
        return {j.Entry(0).Float(), j.Entry(1).Float()};
    }

    // Builds the description in layers: the template's copy first if there is one, then the name,
    // then the object's other members on top. The parent path serves error messages and is handed
    // on to the children, growing by one name at each level.
    ObjectDesc ReadObject(const JsonValue& j, const std::string& parentPath) const {
        if (!j.IsObject()) j.Fail(std::string("expected an object, got ") + j.KindName());
        auto name = j.Find("name");
        auto templatePath = j.Find("template");
        if (!name && !templatePath) j.Fail("an object needs a \"name\"");
        if (name && name->String().empty()) name->Fail("an object's name is not empty");
        // A root has no parent and gets no slash: "Canvas" at the top, "Canvas/PauseButton" below
        // it.
        const std::string parent = parentPath.empty() ? "" : parentPath + "/";
        ObjectDesc d;
        if (templatePath) {
            // Until the template is read, the object is known by its template's path.
            const std::string named = name ? name->String() : templatePath->String();
            d = FromTemplate(*templatePath, j.At("object \"" + parent + named + "\""));
        }
        // Comes after the template copy, which would otherwise overwrite the name. Without a name
        // of its own the object keeps that of the template's root.
        if (name) d.Name = name->String();
        const std::string path = parent + d.Name;
        // The same JSON value with the final path as its place in messages. It has to wait until
        // here because d.Name may have come from the template.
        const JsonValue object = j.At("object \"" + path + "\"");

        object.ForEachMember([&](const std::string& key, const JsonValue& value) {
            // Both were dealt with above, before the walk over the members, and must not fall
            // through to the unknown key failure.
            if (key == "name" || key == "template") return;
            // Tag, layer, active, transform and rect may still be given beside a template and then
            // replace its values.
            if (templatePath && (key == "components" || key == "children"))
                value.Fail("an object made from a template takes its components and children from the template");
            if (key == "tag") {
                d.Tag = value.String();
                if (!project.HasTag(d.Tag)) value.Fail("unknown tag \"" + d.Tag + "\" (tags are listed in project.json)");
            } else if (key == "layer") {
                d.Layer = project.LayerIndex(value.String());
                // LayerIndex answers -1 for an unknown name; failing here keeps that value out of
                // a finished description.
                if (d.Layer < 0) value.Fail("unknown layer \"" + value.String() + "\" (layers are listed in project.json)");
            } else if (key == "active") {
                d.Active = value.Bool();
            } else if (key == "position") {
                d.Position = ReadVec2(value);
            } else if (key == "rotation") {
                d.Rotation = value.Float();
            } else if (key == "scale") {
                d.Scale = ReadVec2(value);
            } else if (key == "rect") {
                // Replaces the whole rect, also one copied from a template: fields not listed here
                // fall back to the defaults of RectTransform, not to the template's values.
                d.Rect = ReadRect(value);
            } else if (key == "components") {
                value.ForEachEntry([&](size_t, const JsonValue& c) { d.Components.push_back(ReadComponent(c, object.Where())); });
            } else if (key == "children") {
                // Children are read by this same method, so a child may itself be made from a
                // template.
                value.ForEachEntry([&](size_t, const JsonValue& c) { d.Children.push_back(ReadObject(c, path)); });
            } else {
                value.Fail("unknown key");
            }
        });
        return d;
    }

    // The root of the template at the path `at` names, as a description of its own: it
    // keeps the template root's name for the references inside the template.
    ObjectDesc FromTemplate(const JsonValue& pathValue, const JsonValue& at) const {
        const std::string& templatePath = pathValue.String();
        std::shared_ptr<const FileDesc> file;
        try {
            file = templates.Template(templatePath);
        } catch (const LoadError& e) {
            // Throws again with the place of the object that asked. With templates inside
            // templates each level adds its own place, so the message leads from the outer object
            // to the cause.
            at.Fail("template \"" + templatePath + "\": " + e.what());
        }
        // The built-in source insists on one root, but Template passes on what any source gives,
        // so the front is not taken unchecked.
        if (file->Roots.empty()) at.Fail("template \"" + templatePath + "\" holds no object");
        // A copy, since the file is const and shared through the cache; the caller goes on to
        // change name, position and other members.
        ObjectDesc d = file->Roots.front();
        d.Template = templatePath;
        // Taken before ReadObject puts in the object's own name. If the template's root was itself
        // made from a template, this line and the one above replace what it recorded, so the
        // outermost template is the one kept.
        d.TemplateRoot = d.Name;
        return d;
    }

    // Starts from a default rect and sets what is listed. "anchor" is short for both corners:
    // "anchor": [0.5, 0.5] puts AnchorMin and AnchorMax on the same point. Given along with
    // "anchorMin" or "anchorMax", the member visited last wins.
    static RectTransform ReadRect(const JsonValue& j) {
        RectTransform r;
        j.ForEachMember([&](const std::string& key, const JsonValue& value) {
            if (key == "anchorMin") r.AnchorMin = ReadVec2(value);
            else if (key == "anchorMax") r.AnchorMax = ReadVec2(value);
            else if (key == "anchor") r.AnchorMin = r.AnchorMax = ReadVec2(value);
            else if (key == "pivot") r.Pivot = ReadVec2(value);
            else if (key == "position") r.AnchoredPosition = ReadVec2(value);
            else if (key == "size") r.SizeDelta = ReadVec2(value);
            else value.Fail("unknown key");
        });
        return r;
    }

    // Looks up the type first, since the fields can be checked only against it. The where text
    // names the owning object and is extended with component and field for messages.
    static ComponentDesc ReadComponent(const JsonValue& j, const std::string& where) {
        const JsonValue at = j.At(where);
        if (!j.IsObject()) at.Fail("a component must be an object with a \"type\"");
        auto typeName = j.Find("type");
        if (!typeName) at.Fail("a component needs a \"type\" string");
        const ComponentType* type = Registry::Global().Find(typeName->At(where + ": \"type\"").String());
        if (!type) at.Fail("unknown component type \"" + typeName->String() + "\"");
        ComponentDesc c;
        c.Type = type;
        const std::string w = where + ": component " + type->Name;
        j.ForEachMember([&](const std::string& key, const JsonValue& value) {
            if (key == "type") return;
            // Handled ahead of the field lookup, so a component field registered as "enabled" or
            // "type" could not be set from a file.
            if (key == "enabled") {
                c.Enabled = value.At(w + ": \"enabled\"").Bool();
                return;
            }
            const JsonValue fieldValue = value.At(w + ": field \"" + key + "\"");
            const FieldInfo* field = type->FindField(key);
            if (!field) j.At(w).Fail("unknown field \"" + key + "\"");
            Value v = fieldValue.ToValue();
            // Check answers with the reason a value is refused, or an empty text when it fits. The
            // value is moved into the description only afterwards, as Check still has to read it.
            const std::string error = field->Check(v);
            if (!error.empty()) fieldValue.Fail(error);
            c.Fields.emplace_back(field, std::move(v));
        });
        return c;
    }
};

// Shared by project files and by scene and template files. A missing version is refused and not
// taken as 1.
void CheckVersion(const JsonValue& j) {
    auto v = j.Find("version");
    if (!v) j.Fail("needs \"version\": 1");
    if (v->Int() != 1) v->Fail("version " + v->Text() + " is not supported (expected 1)");
}

}  // namespace

// ---- project ----

int ProjectSettings::LayerIndex(std::string_view name) const {
    // The index returned doubles as the bit number in layer masks and in the collision matrix, so
    // the order of the layers carries meaning. Of two equal names the first is found.
    for (size_t i = 0; i < Layers.size(); ++i)
        if (Layers[i] == name) return static_cast<int>(i);
    return -1;
}

std::string_view ProjectSettings::LayerName(int index) const {
    // An index out of range, such as the -1 from LayerIndex, gives an empty name. Otherwise the
    // view points into Layers and holds only while that list is unchanged.
    if (index < 0 || static_cast<size_t>(index) >= Layers.size()) return {};
    return Layers[static_cast<size_t>(index)];
}

// Sets one bit for each known name. With the layers Default, Ball, Wall, the names Ball and Wall
// give 2 | 4 = 6. An unknown name adds no bit and raises no error, so a mask of only unknown names
// is 0.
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
    // Checked ahead of the read so that the message can say what the file is for.
    if (!std::filesystem::exists(path))
        throw LoadError(path.string() + ": no such file (every content folder has a project.json with its layers and tags)");
    return Parse(ReadDataFile(path), path.string());
}

ProjectSettings ProjectSettings::Parse(std::string_view text, const std::string& file) {
    const JsonDocument doc = JsonDocument::Parse(text, file);
    const JsonValue j = doc.Root();
    if (!j.IsObject()) j.Fail("expected an object");
    CheckVersion(j);
    // Starts from the defaults, so a key the file leaves out keeps its default value.
    ProjectSettings p;
    // Layers first: the collision matrix names them.
    if (auto layers = j.Find("layers")) {
        if (!layers->IsList() || layers->Size() == 0 || layers->Size() > MAX_LAYERS) layers->Fail("expected a list of 1 to 32 names");
        // Drops the default layers, so the first name listed gets index 0 instead of following
        // them.
        p.Layers.clear();
        layers->ForEachEntry([&](size_t, const JsonValue& n) { p.Layers.push_back(n.String()); });
    }
    j.ForEachMember([&](const std::string& key, const JsonValue& value) {
        if (key == "version" || key == "layers") return;
        if (key == "tags") {
            // "Untagged" is put in first and repeats are skipped: the list ["Ball", "Untagged",
            // "Ball"] ends as Untagged, Ball.
            p.Tags = {"Untagged"};
            value.ForEachEntry([&](size_t, const JsonValue& n) {
                if (!p.HasTag(n.String())) p.Tags.push_back(n.String());
            });
        } else if (key == "collisions") {
            value.ForEachMember([&](const std::string& ck, const JsonValue& cv) {
                if (ck != "ignore") cv.Fail("unknown key");
                cv.ForEachEntry([&](size_t, const JsonValue& pair) {
                    if (!pair.IsList() || pair.Size() != 2) pair.Fail("expected a [layer, layer] pair");
                    const std::string& first = pair.Entry(0).String();
                    const std::string& second = pair.Entry(1).String();
                    const int a = p.LayerIndex(first);
                    const int b = p.LayerIndex(second);
                    if (a < 0 || b < 0) pair.Fail("unknown layer in [" + first + ", " + second + "]");
                    // Clears the bit on both sides to keep the matrix symmetric. Ignoring layers 1
                    // and 2 takes bit 2 out of row 1 and bit 1 out of row 2; pairs not listed stay
                    // as they were.
                    p.CollisionMatrix[static_cast<size_t>(a)] &= ~(1u << b);
                    p.CollisionMatrix[static_cast<size_t>(b)] &= ~(1u << a);
                });
            });
        } else if (key == "physics") {
            value.ForEachMember([&](const std::string& pk, const JsonValue& pv) {
                if (pk == "gravity") {
                    if (!pv.IsList() || pv.Size() != 2) pv.Fail("expected [x, y]");
                    p.Physics.Gravity = {static_cast<float>(pv.Entry(0).Number(-1000.0, 1000.0)),
                                         static_cast<float>(pv.Entry(1).Number(-1000.0, 1000.0))};
                } else if (pk == "fixedDeltaTime") {
                    // Shorter steps would run thousands of steps a frame; longer ones skip whole frames.
                    p.Physics.FixedDeltaTime = static_cast<float>(pv.Number(0.001, 1.0));
                } else if (pk == "velocityIterations" || pk == "positionIterations") {
                    (pk == "velocityIterations" ? p.Physics.VelocityIterations : p.Physics.PositionIterations) = pv.Int(1, 100);
                } else {
                    pv.Fail("unknown key");
                }
            });
        } else {
            value.Fail("unknown key");
        }
    });
    return p;
}

// ---- resources ----

Resources::Resources(std::filesystem::path dir, const ProjectSettings& projectSettings)
    : contentDir(std::move(dir)), project(projectSettings) {
    // Built-in source: content/templates/<path>.json.
    sources.push_back([this](std::string_view path) -> std::shared_ptr<const FileDesc> {
        // The source holds this, so it is tied to the Resources it was made in and has to be gone
        // before that object is. A path with slashes leads into subfolders of templates.
        std::filesystem::path file = contentDir / "templates" / (std::string(path) + ".json");
        // Null means this source does not have the template, and Template asks the next one. A
        // file that exists but does not read throws instead and ends the search.
        if (!std::filesystem::exists(file)) return nullptr;
        auto desc = ParseJson(ReadDataFile(file), file.string());
        if (desc->Roots.size() != 1) throw LoadError(file.string() + ": a template holds exactly one root object");
        return desc;
    });
}

// The content folder wins over the asset folders, which are tried in list order. When none has the
// file the result is an empty path, which the caller has to test for.
std::filesystem::path Resources::FindAsset(std::string_view relative) const {
    std::filesystem::path first = contentDir / relative;
    if (std::filesystem::exists(first)) return first;
    for (const auto& dir : assetDirs) {
        std::filesystem::path p = dir / relative;
        if (std::filesystem::exists(p)) return p;
    }
    return {};
}

// Does no caching itself; Scene and Template store what it returns. It can be entered again before
// it is done, when an object in the text names a template not yet in the cache.
std::shared_ptr<const FileDesc> Resources::ParseJson(std::string_view text, const std::string& file) {
    const JsonDocument doc = JsonDocument::Parse(text, file);
    const JsonValue j = doc.Root();
    if (!j.IsObject()) j.Fail("expected an object");
    CheckVersion(j);
    Parser parser{project, *this};
    auto desc = std::make_shared<FileDesc>();
    desc->File = file;
    j.ForEachMember([&](const std::string& key, const JsonValue& value) {
        if (key == "version") return;
        if (key == "objects") {
            // Both "objects" and "root" append to Roots, and an empty parent path marks these
            // objects as the top level.
            value.ForEachEntry([&](size_t, const JsonValue& o) { desc->Roots.push_back(parser.ReadObject(o, "")); });
        } else if (key == "root") {
            desc->Roots.push_back(parser.ReadObject(value, ""));
        } else {
            value.Fail("unknown key");
        }
    });
    return desc;
}

std::shared_ptr<const FileDesc> Resources::Scene(std::string_view name) {
    // The prefix keeps a scene and a template of the same name apart in the one cache they share.
    std::string key = "scene:" + std::string(name);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    std::filesystem::path file = contentDir / "scenes" / (std::string(name) + ".json");
    if (!std::filesystem::exists(file)) throw LoadError(file.string() + ": no scene named \"" + std::string(name) + "\"");
    auto desc = ParseJson(ReadDataFile(file), file.string());
    // Reached only after a successful parse, so a scene that failed to load is read afresh on the
    // next request.
    cache.emplace(key, desc);
    return desc;
}

// Looks in the cache, then for a cycle, then asks the sources. A template enters the cache once it
// is completely read, so one still being read is found in reading and not in the cache.
std::shared_ptr<const FileDesc> Resources::Template(std::string_view path) {
    std::string key = "template:" + std::string(path);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // A template made (through others) from itself would never end.
    if (std::find(reading.begin(), reading.end(), path) != reading.end()) {
        std::string chain;
        // Spells out the way round: if A uses B and B uses A, reading holds A and B when A is
        // asked for again, and the message shows "A" -> "B" -> "A".
        for (const std::string& p : reading) chain += "\"" + p + "\" -> ";
        throw LoadError("the template \"" + std::string(path) + "\" is made from itself (" + chain + "\"" + std::string(path) + "\")");
    }
    reading.emplace_back(path);
    // Takes the path off the list on return and on a throw alike. Left there after a failure, it
    // would make the next request for the same template look like a cycle. Nested calls have
    // removed their own entries by then, so the last one is this call's.
    struct Done {
        std::vector<std::string>& reading;
        ~Done() { reading.pop_back(); }
    } done{reading};
    // The first source to return a description decides, and later ones are not asked.
    for (const TemplateSource& source : sources) {
        if (auto desc = source(path)) {
            cache.emplace(key, desc);
            return desc;
        }
    }
    throw LoadError("no template at resource path \"" + std::string(path) + "\"");
}

}  // namespace engine
