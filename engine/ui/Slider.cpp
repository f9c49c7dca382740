/*
 * Keeps a number inside a range and shows it by moving the anchors of a fill and a handle. Pointer
 * input becomes a range value and goes through SetValue, so it is clamped, rounded and reported
 * like a change from code. A loaded value stays raw until OnEnable clamps it.
 */
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"

namespace engine {

float Slider::Clamp(float v) const {
    // The bounds may be given in either order; std::clamp needs lo <= hi. NaN becomes lo, since it
    // would pass through the clamp and never equal the stored value.
    float lo = std::min(MinValue, MaxValue), hi = std::max(MinValue, MaxValue);
    if (std::isnan(v)) v = lo;
    v = std::clamp(v, lo, hi);
    return WholeNumbers ? std::round(v) : v;
}

void Slider::SetValue(float v) {
    float next = Clamp(v);
    if (next == value) return;
    value = next;
    UpdateVisuals();
    OnValueChanged.Invoke(value);
}

void Slider::SetValueWithoutNotify(float v) {
    value = Clamp(v);
    UpdateVisuals();
}

float Slider::NormalizedValue() const {
    float lo = std::min(MinValue, MaxValue), hi = std::max(MinValue, MaxValue);
    // An empty range reads 0 instead of dividing by zero.
    return hi > lo ? (value - lo) / (hi - lo) : 0.0f;
}

void Slider::SetValueFromPointer(Vec2 screen) {
    if (!Interactable || !IsActiveAndEnabled()) return;
    engine::Rect r = Canvas::RectOf(Object());
    float t = r.width > 0.0f ? std::clamp((screen.x - r.x) / r.width, 0.0f, 1.0f) : 0.0f;
    float lo = std::min(MinValue, MaxValue), hi = std::max(MinValue, MaxValue);
    // With r.x 100, width 200 and range 0..10, screen.x 150 gives t 0.25 and value 2.5, or 3 with
    // WholeNumbers.
    SetValue(lo + (hi - lo) * t);
}

void Slider::UpdateVisuals() {
    float n = NormalizedValue();
    if (SceneObject* fill = FillRect.Get()) fill->EnsureRect().AnchorMax.x = n;
    if (SceneObject* handle = HandleRect.Get()) {
        RectTransform& r = handle->EnsureRect();
        r.AnchorMin.x = n;
        r.AnchorMax.x = n;
    }
}

void Slider::Describe(TypeBuilder<Slider>& t) {
    t.Field("MinValue", &Slider::MinValue);
    t.Field("MaxValue", &Slider::MaxValue);
    t.Field("WholeNumbers", &Slider::WholeNumbers);
    t.Field("Interactable", &Slider::Interactable);
    t.Field("FillRect", &Slider::FillRect);
    t.Field("HandleRect", &Slider::HandleRect);
    // Raw while loading (the range may come later in the file); clamped on enable.
    t.Property("Value", &Slider::LoadValue);
    t.Field("OnValueChanged", &Slider::OnValueChanged);
    t.Method("SetValue", &Slider::SetValue);
}

}  // namespace engine
