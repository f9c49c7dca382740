/*
 * Holds one on/off state and mirrors it in the checkmark; clicks go through SetIsOn, while loading
 * uses the silent setter, so it raises no event.
 */
#include "engine/ui/Toggle.h"

#include "engine/core/PointerEvent.h"
#include "engine/core/SceneObject.h"

namespace engine {

void Toggle::SetIsOn(bool value) {
    if (value == isOn) return;
    isOn = value;
    UpdateVisuals();
    // Listeners run last, so they find the new state and checkmark in place.
    OnValueChanged.Invoke(isOn);
}

void Toggle::SetIsOnWithoutNotify(bool value) {
    isOn = value;
    UpdateVisuals();
}

void Toggle::OnClick(PointerEvent& event) {
    // The event is marked used even when the toggle is not interactable.
    event.Used = true;
    if (Interactable) SetIsOn(!isOn);
}

void Toggle::UpdateVisuals() {
    if (SceneObject* mark = Checkmark.Get(); mark && mark->ActiveSelf() != isOn) mark->SetActive(isOn);
}

void Toggle::Describe(TypeBuilder<Toggle>& t) {
    t.Field("Interactable", &Toggle::Interactable);
    t.Field("Checkmark", &Toggle::Checkmark);
    t.Property("IsOn", &Toggle::SetIsOnWithoutNotify);
    t.Field("OnValueChanged", &Toggle::OnValueChanged);
    t.Method("SetIsOn", &Toggle::SetIsOn);
}

}  // namespace engine
