#pragma once
// A node of the scene tree: name, tag, layer, active flag, transform, children and
// components. Objects are created and destroyed only through the Runtime, which owns
// them (its scene, or the persistent set for objects kept across scene loads).

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"

namespace engine {

class Routine;
class Runtime;

// Layout of an interface object on the screen-space canvas (reference resolution
// 1920x1080, y up). Anchors are fractions of the parent's rectangle; the pivot is a
// fraction of this rectangle; AnchoredPosition is the pivot's offset from the anchor
// point in canvas pixels; SizeDelta is the size added to the anchors' span (with both
// anchors equal it is the rectangle's size).
struct RectTransform {
    Vec2 AnchorMin{0.5f, 0.5f};
    Vec2 AnchorMax{0.5f, 0.5f};
    Vec2 Pivot{0.5f, 0.5f};
    Vec2 AnchoredPosition{};
    Vec2 SizeDelta{100.0f, 100.0f};

    // The rectangle in the same space as parentRect.
    [[nodiscard]] Rect Resolve(const Rect& parentRect) const;
};

// Identifies a running timed routine on its object; used to stop it early.
struct RoutineId {
    uint64_t value = 0;
    [[nodiscard]] bool IsNull() const { return value == 0; }
};

class SceneObject {
public:
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    [[nodiscard]] const std::string& Name() const { return name; }
    void SetName(std::string value) { name = std::move(value); }
    [[nodiscard]] const std::string& Tag() const { return tag; }
    void SetTag(std::string value) { tag = std::move(value); }
    [[nodiscard]] bool CompareTag(std::string_view value) const { return tag == value; }
    // Physics layer index 0..31 (names come from the project file).
    [[nodiscard]] int Layer() const { return layer; }
    void SetLayer(int value);

    // Active flags: the object's own, and whether it and all its ancestors are active.
    [[nodiscard]] bool ActiveSelf() const { return activeSelf; }
    [[nodiscard]] bool ActiveInHierarchy() const { return activeInHierarchy; }
    // Activating runs OnCreate (first time) and OnEnable on the subtree's components
    // that become live; deactivating runs OnDisable and stops the subtree's routines.
    void SetActive(bool value);

    [[nodiscard]] SceneObject* Parent() const { return parent; }
    [[nodiscard]] const std::vector<SceneObject*>& Children() const { return children; }
    // Makes room for that many children, so adding them allocates once.
    void ReserveChildren(size_t count) { children.reserve(count); }
    // Re-parents, keeping the world position, rotation and scale when keepWorld is set.
    void SetParent(SceneObject* newParent, bool keepWorld = true);
    // Direct child by name, or a path of names separated by '/'. Inactive ones included.
    [[nodiscard]] SceneObject* FindChild(std::string_view nameOrPath) const;
    // Path of names from the root ("Canvas/HealthHolder/HealthBar").
    [[nodiscard]] std::string Path() const;
    [[nodiscard]] SceneObject& Root();

    // Transform. Positions in world units, rotation in degrees counter-clockwise,
    // scale as factors (a negative x mirrors). World values include all ancestors.
    [[nodiscard]] Vec2 LocalPosition() const { return localPosition; }
    void SetLocalPosition(Vec2 value);
    [[nodiscard]] float LocalRotation() const { return localRotation; }
    void SetLocalRotation(float degrees);
    [[nodiscard]] Vec2 LocalScale() const { return localScale; }
    void SetLocalScale(Vec2 value);
    [[nodiscard]] Vec2 Position() const;
    void SetPosition(Vec2 world);
    [[nodiscard]] float Rotation() const;
    void SetRotation(float worldDegrees);
    // Product of the local scales up the tree (ignores shear from rotated parents).
    [[nodiscard]] Vec2 WorldScale() const;
    [[nodiscard]] Vec2 TransformPoint(Vec2 local) const;
    [[nodiscard]] Vec2 InverseTransformPoint(Vec2 world) const;
    // Moves by delta along the object's own axes (selfSpace) or the world axes.
    void Translate(Vec2 delta, bool selfSpace = true);
    void Rotate(float degrees) { SetLocalRotation(localRotation + degrees); }
    // Grows whenever the world transform changes (own or an ancestor's move).
    [[nodiscard]] uint64_t TransformVersion() const { return transformVersion; }
    // Grows whenever any object's transform is changed other than by the physics
    // write-back: lets systems skip looking for moved objects when nothing moved.
    [[nodiscard]] static uint64_t TransformEpoch() { return transformEpoch; }
    // Physics write-back: sets the world pose to exactly these values without
    // counting as a move (no TransformVersion change for this object).
    void SetWorldPoseFromPhysics(Vec2 worldPosition, float worldDegrees);

    // Interface layout, present on objects of the canvas.
    [[nodiscard]] RectTransform* Rect() const { return rect.get(); }
    RectTransform& EnsureRect();

    // Components. On an active object in the scene the new component's OnCreate and
    // OnEnable run before AddComponent returns (a collider builds its shape then), so
    // fields that matter at creation are set in AddComponentWith's init, which runs first:
    //   object.AddComponentWith<BoxCollider>([](BoxCollider& c) { c.Size = {4, 1}; });
    template <class T, class... Args>
    T& AddComponent(Args&&... args);
    template <class T, class Init>
    T& AddComponentWith(Init&& init);
    template <class T>
    [[nodiscard]] T* GetComponent() const;
    template <class T>
    [[nodiscard]] T* GetComponentInParent() const;   // self first, then ancestors
    template <class T>
    [[nodiscard]] T* GetComponentInChildren(bool includeInactive = false) const;  // self first
    template <class T>
    void GetComponents(std::vector<T*>& out) const;
    [[nodiscard]] Component* GetComponentByName(std::string_view typeName) const;
    [[nodiscard]] const std::vector<std::unique_ptr<Component>>& Components() const { return components; }
    // Adds a component made elsewhere (the data loader); the object takes ownership.
    Component& AddComponentInstance(std::unique_ptr<Component> component, std::string_view typeName, uint32_t hooks);

    // Timed routines run on this object: started at once (until their first wait),
    // resumed by the runtime, destroyed with the object or when it is deactivated.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

    // Destruction takes effect at the end of the frame (children first).
    void Destroy();
    [[nodiscard]] bool IsDestroying() const { return destroying; }

    [[nodiscard]] ObjectId Id() const { return id; }
    [[nodiscard]] ObjectHandle GetHandle() { return ObjectHandle(this); }
    [[nodiscard]] Runtime& GetRuntime() const { return *runtime; }
    [[nodiscard]] bool IsPersistent() const { return persistent; }

private:
    friend class Runtime;
    SceneObject(Runtime& runtime, std::string name);

    void MarkTransformDirty(bool countsAsMove = true);
    void UpdateWorld() const;
    void RefreshActiveInHierarchy(bool parentActive);

    Runtime* runtime;
    ObjectId id;
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;
    bool activeSelf = true;
    bool activeInHierarchy = false;  // set when the object joins the scene
    bool destroying = false;
    bool tornDown = false;           // its teardown hooks have run (it is freed this frame)
    bool persistent = false;
    bool inScene = false;            // OnCreate may run only once the object is in a scene
    size_t ownedIndex = 0;           // slot in the runtime's list of live objects
    SceneObject* parent = nullptr;
    std::vector<SceneObject*> children;
    std::vector<std::unique_ptr<Component>> components;
    std::unique_ptr<RectTransform> rect;

    Vec2 localPosition{};
    float localRotation = 0.0f;
    Vec2 localScale{1.0f, 1.0f};
    // World transform cache: world = parent.world * T * R * S.
    mutable bool worldDirty = true;
    mutable float m[6] = {1, 0, 0, 1, 0, 0};  // a b c d tx ty (column-major 2x3)
    mutable float worldRotation = 0.0f;
    mutable float trigAngle = 0.0f;       // local rotation the cached cosine and sine belong to
    mutable float trigCos = 1.0f, trigSin = 0.0f;
    mutable Vec2 worldScale{1.0f, 1.0f};
    uint64_t transformVersion = 1;
    static inline uint64_t transformEpoch = 1;
};

// ---- templates ----

template <class T>
Handle<T>::Handle(T* target) : raw(target) {
    if (target) {
        if constexpr (std::is_same_v<T, SceneObject>) id = target->Id();
        else id = target->Object().Id();
    }
}

template <class T>
T* Handle<T>::Get() const {
    if (raw == nullptr) return nullptr;
    return ObjectTable::Get(id) != nullptr ? raw : nullptr;
}

template <class T, class... Args>
T& SceneObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    AddComponentInstance(std::move(component), {}, HookMaskOf<T>());
    return ref;
}

template <class T, class Init>
T& SceneObject::AddComponentWith(Init&& init) {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_unique<T>();
    T& ref = *component;
    init(ref);
    AddComponentInstance(std::move(component), {}, HookMaskOf<T>());
    return ref;
}

template <class T>
T* SceneObject::GetComponent() const {
    for (const auto& c : components)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
T* SceneObject::GetComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->parent)
        if (auto* t = o->GetComponent<T>()) return t;
    return nullptr;
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (const SceneObject* child : children)
        if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
void SceneObject::GetComponents(std::vector<T*>& out) const {
    for (const auto& c : components)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
}

}  // namespace engine
