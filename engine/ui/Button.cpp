#include "engine/ui/Button.h"

#include "engine/core/PointerEvent.h"

namespace engine {

void Button::Click() {
    if (!IsActiveAndEnabled() || !Interactable) return;
    ClickListeners.Invoke();
}

void Button::OnClick(PointerEvent& event) {
    // Handled even when not interactable: a greyed-out button does not pass the
    // click on to whatever lies behind it.
    event.Used = true;
    Click();
}

Color Button::CurrentTint() const {
    if (!Interactable) return DisabledColor;
    return pressed ? PressedColor : NormalColor;
}

void Button::Describe(TypeBuilder<Button>& t) {
    t.Field("Interactable", &Button::Interactable);
    t.Field("Cancel", &Button::Cancel);
    t.Field("NormalColor", &Button::NormalColor);
    t.Field("PressedColor", &Button::PressedColor);
    t.Field("DisabledColor", &Button::DisabledColor);
    t.Field("OnClick", &Button::ClickListeners);
    t.Method("Click", &Button::Click);
}

}  // namespace engine
