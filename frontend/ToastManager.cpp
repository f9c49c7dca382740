#include "frontend/ToastManager.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/ToastService.h"

namespace slingcell {

void ToastManager::Describe(engine::TypeBuilder<ToastManager>&) {}

void ToastManager::Show(const std::string& message) {
    engine::Runtime& runtime = GetRuntime();
    // The platform's toast records the text itself; without one (a runtime with no
    // interface) the log is all there is to show it.
    if (engine::ToastService* service = engine::ToastService::Of(runtime)) service->Show(message);
    else engine::LogInfo("toast: " + message);
}

}  // namespace slingcell
