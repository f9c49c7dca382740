#pragma once
// Registration of the interface components (Canvas, RectMask, Image, Text, Button,
// Slider, Toggle, InputField, ScrollRect) in the global registry, and installation of
// the interface systems in a runtime.
//   RegisterUiComponents(): once at start-up, before loading scenes.
//   InstallUi(runtime): adds the UiSystem and a ToastService (unless one is there),
//   before the first scene loads.

namespace engine {

class Runtime;
class UiSystem;

void RegisterUiComponents();
UiSystem& InstallUi(Runtime& runtime);

}  // namespace engine
