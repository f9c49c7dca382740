#pragma once
// The component registry: type name -> factory, fields and bindable methods.
//
// Each component type describes itself once, at start-up:
//
//   void PlayerController::Describe(engine::TypeBuilder<PlayerController>& t) {
//       t.Field("Speed", &PlayerController::Speed);
//       t.Field("TrajectoryPt", &PlayerController::TrajectoryPt);
//       t.Method("InactivateTouchDown", &PlayerController::InactivateTouchDown);
//   }
//   registry.Register<PlayerController>("PlayerController");
//
// The scene and template loader (and the map loader) build components from data with
// it; interface controls bind their listeners to "object path:Component.Method"
// through it. Field kinds: bool, int, float, string, Vec2 ([x, y]), Color ([r, g, b]
// or [r, g, b, a], or "#rrggbb[aa]"), object references (a path, or null), component
// references (the path of an object holding that component), templates (a resource
// path), lists of those, enums (a name from a fixed table) and listener lists.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Value.h"

namespace engine {

class Runtime;

// A resource path naming a template ("Map/Map_7_"), instantiated through the Runtime.
struct TemplateRef {
    std::string Path;
    [[nodiscard]] bool Empty() const { return Path.empty(); }
    bool operator==(const TemplateRef&) const = default;
};

// The argument a bound method is called with: none (buttons), a float (sliders), a
// bool (toggles), a string (text inputs) or a 2D vector (scroll views).
using MethodArg = std::variant<std::monostate, float, bool, std::string, Vec2>;

// A listener bound to a method of a component on some object; safe to call after the
// target is gone (it then does nothing).
struct Listener {
    std::string Description;  // "path:Component.Method", for logs and errors
    std::function<void(const MethodArg&)> Call;
};

// Resolves object paths while a file is being instantiated.
class RefResolver {
public:
    virtual ~RefResolver() = default;
    // The object for a path, or nullptr. Paths are relative to the file being loaded
    // first, then absolute in the scene; "/Path" is only absolute.
    virtual SceneObject* Resolve(std::string_view path) const = 0;
    virtual Runtime& GetRuntime() const = 0;
};

struct FieldInfo {
    std::string Name;
    std::string Kind;  // for messages: "float", "object", "list of object"...
    // Checks the value's shape; returns an error message or "".
    std::function<std::string(const Value&)> Check;
    // Applies the value to the component; returns an error message or "" (e.g. a
    // reference that resolves to nothing).
    std::function<std::string(Component&, const Value&, const RefResolver&)> Apply;
};

struct MethodInfo {
    std::string Name;
    std::function<void(Component&, const MethodArg&)> Invoke;
};

struct ComponentType {
    std::string Name;
    std::function<std::unique_ptr<Component>()> Create;
    uint32_t Hooks = 0;
    std::vector<FieldInfo> Fields;
    std::vector<MethodInfo> Methods;

    [[nodiscard]] const FieldInfo* FindField(std::string_view name) const;
    [[nodiscard]] const MethodInfo* FindMethod(std::string_view name) const;
};

namespace detail {
std::string CheckBool(const Value& v);
std::string CheckNumber(const Value& v);
std::string CheckInt(const Value& v);
std::string CheckString(const Value& v);
std::string CheckVec2(const Value& v);
std::string CheckColor(const Value& v);
std::string CheckRef(const Value& v);
std::string CheckListener(const Value& v);
Vec2 ToVec2(const Value& v);
Color ToColor(const Value& v);
std::string BindListener(const Value& v, const RefResolver& r, Listener& out);

template <class F>
struct FieldTraits;  // specialised below per supported field type

template <> struct FieldTraits<bool> {
    static constexpr const char* KIND = "bool";
    static std::string Check(const Value& v) { return CheckBool(v); }
    static std::string Apply(bool& f, const Value& v, const RefResolver&) { f = *v.AsBool(); return {}; }
};
template <> struct FieldTraits<int> {
    static constexpr const char* KIND = "int";
    static std::string Check(const Value& v) { return CheckInt(v); }
    static std::string Apply(int& f, const Value& v, const RefResolver&) { f = static_cast<int>(*v.AsNumber()); return {}; }
};
template <> struct FieldTraits<float> {
    static constexpr const char* KIND = "float";
    static std::string Check(const Value& v) { return CheckNumber(v); }
    static std::string Apply(float& f, const Value& v, const RefResolver&) { f = static_cast<float>(*v.AsNumber()); return {}; }
};
template <> struct FieldTraits<std::string> {
    static constexpr const char* KIND = "string";
    static std::string Check(const Value& v) { return CheckString(v); }
    static std::string Apply(std::string& f, const Value& v, const RefResolver&) { f = *v.AsString(); return {}; }
};
template <> struct FieldTraits<Vec2> {
    static constexpr const char* KIND = "vector [x, y]";
    static std::string Check(const Value& v) { return CheckVec2(v); }
    static std::string Apply(Vec2& f, const Value& v, const RefResolver&) { f = ToVec2(v); return {}; }
};
template <> struct FieldTraits<Color> {
    static constexpr const char* KIND = "colour";
    static std::string Check(const Value& v) { return CheckColor(v); }
    static std::string Apply(Color& f, const Value& v, const RefResolver&) { f = ToColor(v); return {}; }
};
template <> struct FieldTraits<TemplateRef> {
    static constexpr const char* KIND = "template path";
    static std::string Check(const Value& v) { return CheckString(v); }
    static std::string Apply(TemplateRef& f, const Value& v, const RefResolver&) { f.Path = *v.AsString(); return {}; }
};
template <> struct FieldTraits<Listener> {
    static constexpr const char* KIND = "listener \"path:Component.Method\"";
    static std::string Check(const Value& v) { return CheckListener(v); }
    static std::string Apply(Listener& f, const Value& v, const RefResolver& r) { return BindListener(v, r, f); }
};
template <class T> struct FieldTraits<Handle<T>> {
    static constexpr const char* KIND = "object path";
    static std::string Check(const Value& v) { return CheckRef(v); }
    static std::string Apply(Handle<T>& f, const Value& v, const RefResolver& r) {
        if (v.IsNull()) { f = Handle<T>(); return {}; }
        SceneObject* o = r.Resolve(*v.AsString());
        if (!o) return "no object at path \"" + *v.AsString() + "\"";
        if constexpr (std::is_same_v<T, SceneObject>) {
            f = Handle<T>(o);
        } else {
            T* c = o->GetComponent<T>();
            if (!c) return "object \"" + *v.AsString() + "\" has no component of the field's type";
            f = Handle<T>(c);
        }
        return {};
    }
};
template <class E> requires std::is_enum_v<E>
struct FieldTraits<E> {};  // enums are registered with TypeBuilder::Enum

template <class T> struct FieldTraits<std::vector<T>> {
    static constexpr const char* KIND = "list";
    static std::string Check(const Value& v) {
        const ValueList* l = v.AsList();
        if (!l) return std::string("expected a list, got ") + v.KindName();
        for (size_t i = 0; i < l->size(); ++i)
            if (auto e = FieldTraits<T>::Check((*l)[i]); !e.empty()) return "entry " + std::to_string(i) + ": " + e;
        return {};
    }
    static std::string Apply(std::vector<T>& f, const Value& v, const RefResolver& r) {
        const ValueList& l = *v.AsList();
        f.clear();
        f.resize(l.size());
        for (size_t i = 0; i < l.size(); ++i)
            if (auto e = FieldTraits<T>::Apply(f[i], l[i], r); !e.empty()) return "entry " + std::to_string(i) + ": " + e;
        return {};
    }
};
}  // namespace detail

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& type) : type(type) {}

    // A data member of T (or of a base class of T).
    template <class F, class C>
        requires std::is_base_of_v<C, T>
    TypeBuilder& Field(std::string name, F C::*member) {
        using Traits = detail::FieldTraits<F>;
        type.Fields.push_back(FieldInfo{
            std::move(name), Traits::KIND, [](const Value& v) { return Traits::Check(v); },
            [member](Component& c, const Value& v, const RefResolver& r) {
                return Traits::Apply(static_cast<T&>(c).*member, v, r);
            }});
        return *this;
    }

    // An enum field read from a name ("dynamic", "kinematic", "static").
    template <class E, class C>
        requires std::is_base_of_v<C, T>
    TypeBuilder& Enum(std::string name, E C::*member, std::vector<std::pair<std::string, E>> names) {
        auto table = std::make_shared<std::vector<std::pair<std::string, E>>>(std::move(names));
        type.Fields.push_back(FieldInfo{
            std::move(name), "name",
            [table](const Value& v) -> std::string {
                const std::string* s = v.AsString();
                if (!s) return std::string("expected a name, got ") + v.KindName();
                for (auto& [n, e] : *table) if (n == *s) return {};
                std::string options;
                for (auto& [n, e] : *table) options += (options.empty() ? "" : ", ") + n;
                return "unknown name \"" + *s + "\" (one of: " + options + ")";
            },
            [member, table](Component& c, const Value& v, const RefResolver&) -> std::string {
                for (auto& [n, e] : *table)
                    if (n == *v.AsString()) { static_cast<T&>(c).*member = e; return {}; }
                return "unknown name";
            }});
        return *this;
    }

    // A field applied through a setter (for values that need work when set).
    template <class F>
    TypeBuilder& Property(std::string name, void (T::*setter)(F)) {
        using Plain = std::remove_cvref_t<F>;
        using Traits = detail::FieldTraits<Plain>;
        type.Fields.push_back(FieldInfo{
            std::move(name), Traits::KIND, [](const Value& v) { return Traits::Check(v); },
            [setter](Component& c, const Value& v, const RefResolver& r) {
                Plain value{};
                if (auto e = Traits::Apply(value, v, r); !e.empty()) return e;
                (static_cast<T&>(c).*setter)(std::move(value));
                return std::string();
            }});
        return *this;
    }

    // A method that buttons, sliders, toggles and text inputs can call.
    TypeBuilder& Method(std::string name, void (T::*method)()) {
        type.Methods.push_back(MethodInfo{std::move(name), [method](Component& c, const MethodArg&) {
            (static_cast<T&>(c).*method)();
        }});
        return *this;
    }
    template <class A>
    TypeBuilder& Method(std::string name, void (T::*method)(A)) {
        using P = std::remove_cvref_t<A>;
        static_assert(std::is_same_v<P, float> || std::is_same_v<P, bool> || std::is_same_v<P, std::string> ||
                          std::is_same_v<P, Vec2>,
                      "a bindable method takes nothing, a float, a bool, a string or a Vec2");
        type.Methods.push_back(MethodInfo{std::move(name), [method](Component& c, const MethodArg& arg) {
            auto& self = static_cast<T&>(c);
            if (auto* p = std::get_if<P>(&arg)) (self.*method)(*p);
            else (self.*method)(P{});
        }});
        return *this;
    }

private:
    ComponentType& type;
};

class Registry {
public:
    // The process-wide registry (type descriptions are static facts of the program).
    static Registry& Global();

    // Registers T under name, described by T::Describe(TypeBuilder<T>&) when T has it.
    template <class T>
    ComponentType& Register(std::string name) {
        ComponentType& type = types[name];
        type = ComponentType{};
        type.Name = name;
        type.Create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
        type.Hooks = HookMaskOf<T>();
        TypeBuilder<T> builder(type);
        if constexpr (requires { T::Describe(builder); }) T::Describe(builder);
        return type;
    }

    [[nodiscard]] const ComponentType* Find(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> Names() const;

private:
    std::map<std::string, ComponentType, std::less<>> types;
};

}  // namespace engine
