#pragma once
// The demo scene's control panel: what its button, slider, toggle and text input do.
// Every method is bound to a control in content/scenes/Demo.json.
//   Greet()            the button: shows Greeting as a toast.
//   SetGravity(value)  the slider: the cell's gravity scale, shown in GravityLabel.
//   SetWhite(on)       the toggle: the cell's animator bool "IsWhite" (its white pose).
//   SetName(name)      the text input, when editing ends: greets the name in NameLabel.
// When it starts it shows Welcome as a toast (nothing when empty).
// Main thread only.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace engine {
class Text;
}

namespace slingcell::demo {

class DemoHud final : public engine::Component {
public:
    std::string Greeting = "안녕하세요!";
    std::string Welcome;
    engine::ObjectHandle Cell;                 // the object with the Body and the Animator
    engine::Handle<engine::Text> GravityLabel;
    engine::Handle<engine::Text> NameLabel;

    void OnStart() override;
    void Greet();
    void SetGravity(float value);
    void SetWhite(bool on);
    void SetName(std::string name);

    static void Describe(engine::TypeBuilder<DemoHud>& t);
};

}  // namespace slingcell::demo
