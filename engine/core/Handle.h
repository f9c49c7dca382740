#pragma once
// Weak references to scene objects and components.
//
// Every live SceneObject owns a slot in a process-wide table; a slot's generation
// grows each time the slot is reused. A Handle remembers (slot, generation), so once
// its target is destroyed it reads as empty instead of dangling. Components live
// exactly as long as their object, so a component handle is valid while its object's
// handle is. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class SceneObject;
class Component;

struct ObjectId {
    uint32_t index = 0;       // 0 is never a live slot
    uint32_t generation = 0;
    constexpr bool operator==(const ObjectId&) const = default;
    [[nodiscard]] constexpr bool IsNull() const { return index == 0; }
};

// The table of live objects. Used by SceneObject's constructor and destructor.
class ObjectTable {
public:
    static ObjectId Add(SceneObject* object);
    static void Remove(ObjectId id);
    // The live object for id, or nullptr when it was destroyed.
    static SceneObject* Get(ObjectId id) {
        auto& s = Slots();
        if (id.index == 0 || id.index >= s.size()) return nullptr;
        const Slot& slot = s[id.index];
        return slot.generation == id.generation ? slot.object : nullptr;
    }
    [[nodiscard]] static size_t LiveCount();

private:
    struct Slot {
        SceneObject* object = nullptr;
        uint32_t generation = 0;
    };
    static std::vector<Slot>& Slots();
    static std::vector<uint32_t>& FreeList();
};

// Weak handle to a SceneObject (T = SceneObject) or to a component of type T.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    explicit Handle(T* target);

    // The target, or nullptr once it (or, for a component, its object) is destroyed.
    [[nodiscard]] T* Get() const;
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    [[nodiscard]] ObjectId Id() const { return id; }
    bool operator==(const Handle& o) const { return id == o.id && raw == o.raw; }

private:
    ObjectId id;
    T* raw = nullptr;
};

using ObjectHandle = Handle<SceneObject>;

}  // namespace engine
