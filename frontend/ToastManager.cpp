#include "frontend/ToastManager.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/ToastService.h"

namespace slingcell {

namespace {
ToastManager* instance = nullptr;
}

ToastManager* ToastManager::Instance() { return instance; }

void ToastManager::Describe(engine::TypeBuilder<ToastManager>&) {}

void ToastManager::OnCreate() {
    if (instance != nullptr && instance != this) {
        Object().Destroy();
        return;
    }
    instance = this;
    isInstance = true;
    GetRuntime().KeepAcrossLoads(Object());
}

void ToastManager::OnDestroy() {
    if (isInstance && instance == this) instance = nullptr;
    isInstance = false;
}

void ToastManager::Show(const std::string& message) {
    engine::Runtime& runtime = GetRuntime();
    // The platform's toast records the text itself; without one the record is all
    // there is to show.
    if (engine::ToastService* service = engine::ToastService::Of(runtime)) service->Show(message);
    else runtime.GetRecords().Toasts.push_back(message);
}

}  // namespace slingcell
