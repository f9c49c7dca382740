#pragma once
// A service component of which one instance lives for the whole program run (as an
// autoload does): the first copy created becomes T::Instance(), and its scene object
// (with everything under it) is kept across scene loads. A copy created while that
// instance is live (its scene loaded again) changes nothing and takes itself out, in
// the way the service chooses:
//
//   class ToastManager : public engine::SingleInstance<ToastManager, engine::Duplicate::DestroyObject> {
//       void OnInstanceCreate() override;   // the live copy only
//   };
//   if (ToastManager* toasts = ToastManager::Instance()) toasts->Show("...");
//
// Instance() is a weak reference: it reads as nullptr before the first copy is
// created and from the moment the instance's object is freed. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace engine {

// What a copy created while the instance is live does with itself.
enum class Duplicate {
    DisableComponent,  // only the component is disabled; its object stays in the scene, idle
    DestroyObject,  // its scene object is destroyed (at the end of the frame)
};

template <class T, Duplicate OnDuplicate>
class SingleInstance : public Component {
public:
    // The live instance, or nullptr before the first copy is created and after it is gone.
    [[nodiscard]] static T* Instance() { return live.Get(); }
    [[nodiscard]] bool IsInstance() const { return live.Get() == this; }

    void OnCreate() final {
        if (T* current = live.Get(); current && current != this) {
            if constexpr (OnDuplicate == Duplicate::DisableComponent) SetEnabled(false);
            else Object().Destroy();
            return;
        }
        live = Handle<T>(static_cast<T*>(this));
        GetRuntime().KeepAcrossLoads(Object());
        OnInstanceCreate();
    }

    void OnDestroy() final {
        if (!IsInstance()) return;
        OnInstanceDestroy();
        live = {};
    }

protected:
    // The service's own creation and teardown; called for the live instance only,
    // after it became Instance() and before it stops being it.
    virtual void OnInstanceCreate() {}
    virtual void OnInstanceDestroy() {}

private:
    static inline Handle<T> live;
};

}  // namespace engine
