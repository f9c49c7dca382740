/*
 * Finds component types by name and turns values read from files into what their fields hold. The
 * work has two stages: a Check function judges a value and returns an error text or an empty
 * string, and later a To function or BindListener converts it. The converters dereference the
 * value without testing it, so they may run only on values that passed the matching check.
 * Listener checks consult the global registry, so a component must be registered before a listener
 * naming it is checked.
 */
#include "engine/core/Registry.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/core/Runtime.h"

namespace engine {

// The result points into the Fields vector, so adding a field or registering the type again
// invalidates it.
const FieldInfo* ComponentType::FindField(std::string_view name) const {
    for (const FieldInfo& f : Fields)
        if (f.Name == name) return &f;
    return nullptr;
}

const MethodInfo* ComponentType::FindMethod(std::string_view name) const {
    for (const MethodInfo& m : Methods)
        if (m.Name == name) return &m;
    return nullptr;
}

Registry& Registry::Global() {
    // Built on the first call, so it is ready even for code that runs before main.
    static Registry registry;
    return registry;
}

const ComponentType* Registry::Find(std::string_view name) const {
    // The map's transparent comparison lets a string_view be looked up without building a string,
    // and the address found stays valid while other types are added.
    auto it = types.find(name);
    return it == types.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::Names() const {
    std::vector<std::string> names;
    // Names come out sorted, since the map is ordered by key.
    for (const auto& [name, type] : types) names.push_back(name);
    return names;
}

namespace detail {

namespace {
std::string Expected(const char* what, const Value& v) { return std::string("expected ") + what + ", got " + v.KindName(); }

// Fields hold floats: a larger number would not convert (the conversion is undefined).
bool IsFloat(const Value& v) {
    const double* d = v.AsNumber();
    // Infinity and NaN fail this comparison too.
    return d && std::fabs(*d) <= static_cast<double>(FLT_MAX);
}

bool ParseHexColor(const std::string& s, Color& out) {
    if (s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    // Every digit is checked first because strtol would accept a sign or stop quietly at a bad
    // character.
    for (size_t i = 1; i < s.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    // Two hex digits become 0..1: "#ff8000" gives 1, 128/255 (about 0.502) and 0, with alpha 1
    // because no fourth pair is present.
    auto byte = [&](size_t at) { return static_cast<float>(std::strtol(s.substr(at, 2).c_str(), nullptr, 16)) / 255.0f; };
    out = {byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : 1.0f};
    return true;
}

// "path:Component.Method" -> parts; false when malformed.
bool SplitListener(const std::string& s, std::string& path, std::string& component, std::string& method) {
    // The last colon ends the path and the dot is sought only after it, so a path may hold both:
    // "UI/v1.2:Door.Open" splits into "UI/v1.2", "Door" and "Open". An empty path is accepted; an
    // empty component or method is not.
    size_t colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    size_t dot = s.find('.', colon);
    if (dot == std::string::npos) return false;
    path = s.substr(0, colon);
    component = s.substr(colon + 1, dot - colon - 1);
    method = s.substr(dot + 1);
    return !component.empty() && !method.empty();
}
}  // namespace

std::string CheckBool(const Value& v) { return v.AsBool() ? std::string() : Expected("true or false", v); }
std::string CheckNumber(const Value& v) {
    const double* d = v.AsNumber();
    if (!d) return Expected("a number", v);
    if (!IsFloat(v)) return "expected a number within the range of a float (about 3.4e38)";
    return {};
}
std::string CheckInt(const Value& v) {
    const double* d = v.AsNumber();
    if (!d) return Expected("a whole number", v);
    // Keeps the later cast to int defined: NaN fails the first test and infinity the second. The
    // limit is symmetric, so -2147483648 is refused as well.
    if (*d != std::floor(*d) || std::fabs(*d) > 2147483647.0) return "expected a whole number";
    return {};
}
std::string CheckString(const Value& v) { return v.AsString() ? std::string() : Expected("a string", v); }
std::string CheckVec2(const Value& v) {
    const ValueList* l = v.AsList();
    if (!l || l->size() != 2 || !(*l)[0].AsNumber() || !(*l)[1].AsNumber()) return Expected("[x, y]", v);
    if (!IsFloat((*l)[0]) || !IsFloat((*l)[1])) return "expected [x, y] within the range of a float (about 3.4e38)";
    return {};
}
std::string CheckColor(const Value& v) {
    if (const std::string* s = v.AsString()) {
        Color c;
        return ParseHexColor(*s, c) ? std::string() : "expected a colour \"#rrggbb\" or \"#rrggbbaa\"";
    }
    const ValueList* l = v.AsList();
    if (!l || (l->size() != 3 && l->size() != 4)) return Expected("a colour [r, g, b] or [r, g, b, a]", v);
    for (const Value& e : *l)
        if (!IsFloat(e)) return "expected colour components as numbers 0..1";
    return {};
}
std::string CheckRef(const Value& v) {
    // Only the shape is judged here; whether the path leads to an object shows when the field is
    // applied.
    if (v.IsNull() || v.AsString()) return {};
    return Expected("an object path or null", v);
}
std::string CheckListener(const Value& v) {
    const std::string* s = v.AsString();
    if (!s) return Expected("\"path:Component.Method\"", v);
    std::string path, component, method;
    if (!SplitListener(*s, path, component, method)) return "expected \"path:Component.Method\", got \"" + *s + "\"";
    // Component and method are checked against the registered types, with no object needed, which
    // is what lets BindListener use both lookups without a null test.
    const ComponentType* type = Registry::Global().Find(component);
    if (!type) return "unknown component \"" + component + "\" in \"" + *s + "\"";
    if (!type->FindMethod(method)) return "component " + component + " has no bindable method \"" + method + "\"";
    return {};
}

Vec2 ToVec2(const Value& v) {
    const ValueList& l = *v.AsList();
    return {static_cast<float>(*l[0].AsNumber()), static_cast<float>(*l[1].AsNumber())};
}

Color ToColor(const Value& v) {
    Color c;
    if (const std::string* s = v.AsString()) {
        // The result can be ignored because CheckColor has already parsed the same text.
        ParseHexColor(*s, c);
        return c;
    }
    const ValueList& l = *v.AsList();
    c.r = static_cast<float>(*l[0].AsNumber());
    c.g = static_cast<float>(*l[1].AsNumber());
    c.b = static_cast<float>(*l[2].AsNumber());
    c.a = l.size() == 4 ? static_cast<float>(*l[3].AsNumber()) : 1.0f;
    return c;
}

// Every failure returns before out is written, so a listener that cannot be bound keeps its
// previous content.
std::string BindListener(const Value& v, const RefResolver& resolver, Listener& out) {
    std::string path, component, method;
    SplitListener(*v.AsString(), path, component, method);
    SceneObject* target = resolver.Resolve(path);
    if (!target) return "no object at path \"" + path + "\"";
    Component* c = target->GetComponentByName(component);
    if (!c) return "object \"" + path + "\" has no component " + component;
    const MethodInfo* info = Registry::Global().Find(component)->FindMethod(method);
    out.Description = *v.AsString();
    // The listener holds a weak handle: once the target is gone it does nothing.
    Handle<Component> handle(c);
    // The function is copied so that the listener does not depend on the MethodInfo staying where
    // it is.
    auto invoke = info->Invoke;
    out.Call = [handle, invoke](const MethodArg& arg) {
        if (Component* live = handle.Get()) invoke(*live, arg);
    };
    return {};
}

}  // namespace detail
}  // namespace engine
