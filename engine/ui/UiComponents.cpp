/*
 * Connects the interface to the engine: component types enter the global registry by name, and a
 * runtime receives the systems behind them.
 */
#include "engine/ui/UiComponents.h"

#include <memory>

#include "engine/core/Registry.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/ToastService.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiSystem.h"

namespace engine {

void RegisterUiComponents() {
    Registry& r = Registry::Global();
    r.Register<Canvas>("Canvas");
    r.Register<RectMask>("RectMask");
    r.Register<Image>("Image");
    r.Register<Text>("Text");
    r.Register<Button>("Button");
    r.Register<Slider>("Slider");
    r.Register<Toggle>("Toggle");
    r.Register<InputField>("InputField");
    r.Register<ScrollRect>("ScrollRect");
}

UiSystem& InstallUi(Runtime& runtime) {
    // Checked before the early return below, so a runtime that already has a UiSystem still gets
    // its toast service. Calling this again adds nothing and returns the same UiSystem.
    if (!ToastService::Of(runtime)) runtime.AddSystem(std::make_unique<ToastService>(runtime));
    if (UiSystem* existing = UiSystem::Of(runtime)) return *existing;
    return runtime.AddSystem(std::make_unique<UiSystem>(runtime));
}

}  // namespace engine
