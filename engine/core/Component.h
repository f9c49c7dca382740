#pragma once
// Base class of every scene component.
//
// Lifecycle, all on the main thread, driven by the Runtime:
//   OnCreate   once, the first time the object is active in the hierarchy (at
//              instantiation for an active object), after all objects of the same
//              scene file or template exist and their fields are set.
//   OnEnable   after OnCreate and each time the component becomes active and enabled.
//   OnStart    once, before the component's first physics step or frame, the first
//              time it is active and enabled.
//   OnPhysicsStep  once per fixed physics step, before the world steps.
//   OnTriggerEnter / OnCollisionBegin / OnCollisionStay   after a world step, for
//              contacts of that step (stay: every step while touching, including
//              the step on which the contact began).
//   OnFrame    once per frame after the physics steps.
//   OnLateFrame    once per frame after timed routines resumed (follow cameras).
//   OnClick    when a pointer click on an interface object bubbles to this object.
//   OnDisable  when it stops being active and enabled (also before OnDestroy).
//   OnDestroy  when its object is destroyed, at the end of the frame.
// Hooks of inactive objects or disabled components are not called. A component
// overrides only the hooks it needs; the runtime calls only overridden per-frame and
// per-step hooks. Hooks are public so the runtime can detect overrides; only the
// runtime calls them.

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace engine {

class SceneObject;
class Runtime;
class Collider;
struct Collision;
struct PointerEvent;

// Which hooks a component type overrides (computed at compile time).
enum HookMask : uint32_t {
    HOOK_FRAME = 1u << 0,
    HOOK_LATE_FRAME = 1u << 1,
    HOOK_PHYSICS_STEP = 1u << 2,
    HOOK_TRIGGER_ENTER = 1u << 3,
    HOOK_COLLISION_BEGIN = 1u << 4,
    HOOK_COLLISION_STAY = 1u << 5,
    HOOK_CLICK = 1u << 6,
};

class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    [[nodiscard]] SceneObject& Object() const { return *owner; }
    [[nodiscard]] Runtime& GetRuntime() const;

    // The component's own switch; hooks run only while it and its object are active.
    [[nodiscard]] bool Enabled() const { return enabled; }
    void SetEnabled(bool value);
    [[nodiscard]] bool IsActiveAndEnabled() const;

    // The registered type name ("Body", "PlayerController"), or "" if unregistered.
    [[nodiscard]] std::string_view TypeName() const { return typeName; }
    [[nodiscard]] uint32_t Hooks() const { return hooks; }

    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnStart() {}
    virtual void OnPhysicsStep() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnCollisionBegin(Collision& /*collision*/) {}
    virtual void OnCollisionStay(Collision& /*collision*/) {}
    virtual void OnFrame() {}
    virtual void OnLateFrame() {}
    virtual void OnClick(PointerEvent& /*event*/) {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // The object's layer changed (colliders refresh their collision filter).
    virtual void OnLayerChanged() {}

private:
    friend class SceneObject;
    friend class Runtime;

    SceneObject* owner = nullptr;
    std::string_view typeName;
    uint32_t hooks = 0;
    bool enabled = true;
    bool created = false;     // OnCreate has run
    bool live = false;        // OnEnable has run without a matching OnDisable
    bool started = false;     // OnStart has run
    bool startQueued = false; // waiting in the runtime's start queue
};

// Compile-time detection of the hooks a component type overrides: &T::OnFrame names
// Component::OnFrame (type void (Component::*)()) unless T or a base between declares it.
template <class T>
constexpr uint32_t HookMaskOf() {
    uint32_t m = 0;
    if constexpr (!std::is_same_v<decltype(&T::OnFrame), void (Component::*)()>) m |= HOOK_FRAME;
    if constexpr (!std::is_same_v<decltype(&T::OnLateFrame), void (Component::*)()>) m |= HOOK_LATE_FRAME;
    if constexpr (!std::is_same_v<decltype(&T::OnPhysicsStep), void (Component::*)()>) m |= HOOK_PHYSICS_STEP;
    if constexpr (!std::is_same_v<decltype(&T::OnTriggerEnter), void (Component::*)(Collider&)>) m |= HOOK_TRIGGER_ENTER;
    if constexpr (!std::is_same_v<decltype(&T::OnCollisionBegin), void (Component::*)(Collision&)>) m |= HOOK_COLLISION_BEGIN;
    if constexpr (!std::is_same_v<decltype(&T::OnCollisionStay), void (Component::*)(Collision&)>) m |= HOOK_COLLISION_STAY;
    if constexpr (!std::is_same_v<decltype(&T::OnClick), void (Component::*)(PointerEvent&)>) m |= HOOK_CLICK;
    return m;
}

}  // namespace engine
