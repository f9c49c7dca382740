#pragma once
// A horizontal slider from MinValue (left) to MaxValue (right). SetValue clamps the
// value and raises OnValueChanged(value) only when the value changes;
// SetValueWithoutNotify changes it silently. Pressing on the slider and dragging sets
// the value from the pointer's x across the slider's rectangle (when interactable).
// The value shows through two optional children it keeps in place: FillRect, whose
// right anchor follows the value, and HandleRect, whose anchors sit at the value.
// Data fields: Value (set without notifying), MinValue, MaxValue, WholeNumbers,
// Interactable, FillRect, HandleRect, OnValueChanged (listeners taking a float).
// Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/ui/ListenerList.h"

namespace engine {

class Slider : public Component {
public:
    float MinValue = 0.0f;
    float MaxValue = 1.0f;
    bool WholeNumbers = false;
    bool Interactable = true;
    ObjectHandle FillRect;
    ObjectHandle HandleRect;
    ListenerList<float> OnValueChanged;

    [[nodiscard]] float Value() const { return value; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    // The value as a fraction 0..1 of the range.
    [[nodiscard]] float NormalizedValue() const;
    // The event system: the pointer is at this screen position while pressed.
    void SetValueFromPointer(Vec2 screen);

    void OnEnable() override { SetValueWithoutNotify(value); }

    static void Describe(TypeBuilder<Slider>& t);

private:
    void LoadValue(float v) { value = v; }
    [[nodiscard]] float Clamp(float v) const;
    void UpdateVisuals();

    float value = 0.0f;
};

}  // namespace engine
