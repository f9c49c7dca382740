#pragma once
// A parsed, checked description of objects from a scene, template or map file.
// Descriptions are built once per file and instantiated as often as needed.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Value.h"

namespace engine {

struct ComponentType;
struct FieldInfo;

struct ComponentDesc {
    const ComponentType* Type = nullptr;
    bool Enabled = true;
    std::vector<std::pair<const FieldInfo*, Value>> Fields;  // checked at parse time
};

struct ObjectDesc {
    std::string Name;
    std::string Tag = "Untagged";
    int Layer = 0;
    bool Active = true;
    Vec2 Position{};
    float Rotation = 0.0f;   // degrees
    Vec2 Scale{1.0f, 1.0f};
    std::optional<RectTransform> Rect;
    std::vector<ComponentDesc> Components;
    std::vector<ObjectDesc> Children;
    // Set on an object a file takes from a template: the template's resource path (for
    // messages) and its root's own name. References inside the template resolve among
    // its own objects first, by that name, whatever the object is called in the file.
    std::string Template;
    std::string TemplateRoot;
};

// The contents of one file: its root objects (a template has exactly one).
struct FileDesc {
    std::string File;   // for error messages
    std::vector<ObjectDesc> Roots;
};

}  // namespace engine
