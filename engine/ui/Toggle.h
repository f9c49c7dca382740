#pragma once
// An on/off switch. A click flips it (when interactable). SetIsOn raises
// OnValueChanged(isOn) only when the state changes; SetIsOnWithoutNotify changes it
// silently. The optional Checkmark object is active exactly while the toggle is on.
// Data fields: IsOn (set without notifying), Interactable, Checkmark, OnValueChanged
// (listeners taking a bool). Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/ui/ListenerList.h"

namespace engine {

class Toggle : public Component {
public:
    bool Interactable = true;
    ObjectHandle Checkmark;
    ListenerList<bool> OnValueChanged;

    [[nodiscard]] bool IsOn() const { return isOn; }
    void SetIsOn(bool value);
    void SetIsOnWithoutNotify(bool value);

    void OnEnable() override { UpdateVisuals(); }
    void OnClick(PointerEvent& event) override;

    static void Describe(TypeBuilder<Toggle>& t);

private:
    void UpdateVisuals();

    bool isOn = false;
};

}  // namespace engine
