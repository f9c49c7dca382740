/*
 * Scrolls a content object inside a view by changing its AnchoredPosition. Every movement is
 * judged by the same two steps: GetBounds resolves both rectangles, and OutOfBounds tells how far
 * the content must shift to cover the view again. Dragging and the wheel may leave it past an end;
 * UpdateMotion, run with the frame's time, then springs it back or lets it coast. UpdateMotion
 * also reports the position, so listeners hear of a move at the next update and not inside the
 * call that made it.
 */
#include "engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiSystem.h"

namespace engine {

namespace {

// Resistance past an end: the content follows the pointer less and less, never
// further than size.
float Rubber(float overshoot, float size) {
    // Guards the division below: a view without size shows no overshoot.
    if (size <= 0.0f) return 0.0f;
    float a = std::fabs(overshoot);
    // The first pixels follow at about 0.55 of the pointer's movement. With a size of 1000, an
    // overshoot of 100 shows as about 52 and one of 1000 as about 355.
    float r = (1.0f - 1.0f / (a * 0.55f / size + 1.0f)) * size;
    return overshoot < 0.0f ? -r : r;
}

// Critically damped approach of target in about smoothTime seconds.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // Keeps omega finite when the smoothing time is zero or negative; the approach is then almost
    // immediate.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    // Approximates exp(-x) and stays between 0 and 1 for positive x, so a long frame cannot make
    // the spring blow up.
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float result = target + (change + temp) * decay;
    // Do not overshoot the target.
    if ((target - current > 0.0f) == (result > target)) {
        result = target;
        velocity = 0.0f;
    }
    return result;
}

}  // namespace

ScrollRect::Bounds ScrollRect::GetBounds() const {
    Bounds b;
    SceneObject* content = Content.Get();
    // Valid is still unset here, and callers test it before using the rectangles.
    if (!content || !content->Rect()) return b;
    SceneObject* view = Viewport.Get() ? Viewport.Get() : &Object();
    b.View = Canvas::RectOf(*view);
    b.Content = Canvas::RectOf(*content);
    // Content smaller than the view behaves as if it filled it from its top / left.
    if (b.Content.height < b.View.height) {
        // With y up, lowering the bottom by the missing height keeps the top edge in place:
        // content at y 300, 200 high, in a view 500 high at y 0 becomes y 0, height 500. Only this
        // copy changes, not the object.
        b.Content.y -= b.View.height - b.Content.height;
        b.Content.height = b.View.height;
    }
    if (b.Content.width < b.View.width) b.Content.width = b.View.width;
    b.Valid = true;
    return b;
}

// The result is the shift that brings the content back, so its sign is opposite to the overshoot:
// a left edge 30 pixels inside the view gives -30. GetBounds made the content at least as large as
// the view, so one end per axis is enough to check.
Vec2 ScrollRect::OutOfBounds(const Bounds& b) const {
    Vec2 d{};
    if (!b.Valid) return d;
    if (Horizontal) {
        float left = b.Content.x, right = b.Content.x + b.Content.width;
        if (left > b.View.x) d.x = b.View.x - left;
        else if (right < b.View.x + b.View.width) d.x = b.View.x + b.View.width - right;
    }
    if (Vertical) {
        float bottom = b.Content.y, top = b.Content.y + b.Content.height;
        if (bottom > b.View.y) d.y = b.View.y - bottom;
        else if (top < b.View.y + b.View.height) d.y = b.View.y + b.View.height - top;
    }
    return d;
}

Vec2 ScrollRect::NormalizedPosition() const {
    Bounds b = GetBounds();
    // Left and top, the same values that resting content smaller than the view gives.
    if (!b.Valid) return {0.0f, 1.0f};
    Vec2 n{};
    // Within the ends: the distance from the rest position over the scroll range.
    // Content that fits sits at both ends at once: a pull either way counts from the
    // end it goes past, measured against the view size.
    float rangeX = b.Content.width - b.View.width;
    float dx = b.View.x - b.Content.x;
    // 0 is the left end and 1 the right; ranges up to half a pixel count as fitting, which avoids
    // dividing by almost nothing.
    if (rangeX > 0.5f) n.x = dx / rangeX;
    else if (b.View.width > 0.0f) n.x = dx > 0.0f ? 1.0f + dx / b.View.width : dx / b.View.width;
    float rangeY = b.Content.height - b.View.height;
    float dy = b.View.y - b.Content.y;
    // 0 is the bottom and 1 the top: with a range of 1000, content 250 below the view's bottom
    // gives 0.25. Fitting content rests at 1, and pulled up by 50 in a view 500 high it gives
    // -0.1.
    if (rangeY > 0.5f) n.y = dy / rangeY;
    else if (b.View.height > 0.0f) n.y = dy < 0.0f ? dy / b.View.height : 1.0f + dy / b.View.height;
    else n.y = 1.0f;
    return n;
}

void ScrollRect::MoveContent(Vec2 delta) {
    if (SceneObject* content = Content.Get(); content && content->Rect()) content->Rect()->AnchoredPosition += delta;
}

void ScrollRect::SetVerticalNormalizedPosition(float value) {
    Bounds b = GetBounds();
    if (!b.Valid || std::isnan(value)) return;
    // Stops a coast on this axis, which would otherwise carry the content away from the position
    // set here.
    velocity.y = 0.0f;
    float range = b.Content.height - b.View.height;
    if (range <= 0.5f) return;
    // The inverse of NormalizedPosition. The value is not clamped, so one outside 0 to 1 puts the
    // content past an end, from where UpdateMotion springs it back.
    float wantedY = b.View.y - value * range;
    MoveContent({0.0f, wantedY - b.Content.y});
}

void ScrollRect::SetHorizontalNormalizedPosition(float value) {
    Bounds b = GetBounds();
    if (!b.Valid || std::isnan(value)) return;
    velocity.x = 0.0f;
    float range = b.Content.width - b.View.width;
    if (range <= 0.5f) return;
    float wantedX = b.View.x - value * range;
    MoveContent({wantedX - b.Content.x, 0.0f});
}

void ScrollRect::BeginDrag(Vec2 pointer) {
    SceneObject* content = Content.Get();
    if (!content || !content->Rect() || !IsActiveAndEnabled()) return;
    dragging = true;
    dragStartPointer = pointer;
    dragStartPosition = content->Rect()->AnchoredPosition;
    lastDragPosition = dragStartPosition;
    // Taking hold of coasting content stops it.
    velocity = {};
}

void ScrollRect::Drag(Vec2 pointer) {
    SceneObject* content = Content.Get();
    if (!dragging || !content || !content->Rect()) return;
    Vec2 offset = pointer - dragStartPointer;
    if (!Horizontal) offset.x = 0.0f;
    if (!Vertical) offset.y = 0.0f;
    // Placed from the start of the drag, not from the last position, so the damping below does not
    // build up from one call to the next.
    content->Rect()->AnchoredPosition = dragStartPosition + offset;
    // Past an end, keep the part up to the end and damp the rest.
    Bounds b = GetBounds();
    Vec2 back = OutOfBounds(b);
    Vec2 adjust{};
    // Cancels the whole overshoot and adds back the damped one: 100 past the left end of a view
    // 1000 wide gives -100 + 52, leaving the content about 52 past.
    if (back.x != 0.0f) adjust.x = back.x + Rubber(-back.x, b.View.width);
    if (back.y != 0.0f) adjust.y = back.y + Rubber(-back.y, b.View.height);
    MoveContent(adjust);
}

// Velocity is kept, and UpdateMotion coasts on it.
void ScrollRect::EndDrag() { dragging = false; }

void ScrollRect::Scroll(float notches) {
    Bounds b = GetBounds();
    if (!b.Valid || notches == 0.0f || !IsActiveAndEnabled()) return;
    // Away from the user shows what lies above: the content moves down.
    float amount = notches * ScrollSensitivity;
    // Vertical wins when both axes are enabled, so the wheel then moves the content up and down
    // only.
    Vec2 delta = Vertical ? Vec2{0.0f, -amount} : Horizontal ? Vec2{amount, 0.0f} : Vec2{};
    MoveContent(delta);
    Vec2 back = OutOfBounds(GetBounds());
    // The wheel may push past an end by one notch's distance at most: with a limit of 40, content
    // 100 past is moved back by 60.
    float limit = std::fabs(ScrollSensitivity);
    Vec2 adjust{};
    if (std::fabs(back.x) > limit) adjust.x = back.x - std::copysign(limit, back.x);
    if (std::fabs(back.y) > limit) adjust.y = back.y - std::copysign(limit, back.y);
    MoveContent(adjust);
}

void ScrollRect::UpdateMotion(float dt) {
    SceneObject* content = Content.Get();
    if (!content || !content->Rect()) return;
    // Without elapsed time nothing moves, and the velocity division is avoided, but the position
    // is still reported.
    if (dt > 0.0f) {
        Vec2 position = content->Rect()->AnchoredPosition;
        if (dragging) {
            // Smoothed pointer velocity, for the coast after release.
            Vec2 now = (position - lastDragPosition) / dt;
            // The weight grows with the frame's time, about 0.16 at 16 ms, and is capped at 1 from
            // 100 ms on, so the average never overshoots the measured speed.
            velocity += (now - velocity) * std::min(1.0f, dt * 10.0f);
            lastDragPosition = position;
        } else {
            Vec2 back = OutOfBounds(GetBounds());
            Vec2 next = position;
            auto axis = [&](bool enabled, float backBy, float& p, float& v) {
                if (!enabled) {
                    v = 0.0f;
                } else if (backBy != 0.0f) {
                    // Past an end: spring back (a coast that ran past flows into it).
                    float target = p + backBy;
                    p = SmoothDamp(p, target, v, Elasticity, dt);
                    // Ends the spring, which would otherwise creep towards the end in ever smaller
                    // steps.
                    if (std::fabs(target - p) < 0.01f) {
                        p = target;
                        v = 0.0f;
                    }
                } else if (Inertia) {
                    // DecelerationRate is the share of speed left after one second, whatever the
                    // frame rate: at 0.25, a speed of 400 drops to 200 in half a second. The clamp
                    // keeps a coast from speeding up.
                    v *= std::pow(std::clamp(DecelerationRate, 0.0f, 1.0f), dt);
                    if (std::fabs(v) < 1.0f) v = 0.0f;
                    p += v * dt;
                } else {
                    v = 0.0f;
                }
            };
            axis(Horizontal, back.x, next.x, velocity.x);
            axis(Vertical, back.y, next.y, velocity.y);
            content->Rect()->AnchoredPosition = next;
        }
    }
    Report();
}

void ScrollRect::Report() {
    Vec2 n = NormalizedPosition();
    // The first call only records where the content starts, so listeners are not told of the
    // initial layout.
    if (!reportedOnce) {
        reportedOnce = true;
        lastReported = n;
        return;
    }
    if (std::fabs(n.x - lastReported.x) < 1e-6f && std::fabs(n.y - lastReported.y) < 1e-6f) return;
    // Stored before the listeners run, so a move they make is compared with the position they were
    // just given.
    lastReported = n;
    OnValueChanged.Invoke(n);
}

void ScrollRect::OnEnable() {
    // Registered even without content: the other methods read Content anew on each call, so it can
    // be set later.
    if (UiSystem* ui = UiSystem::Of(GetRuntime())) ui->AddScrollRect(*this);
    SceneObject* content = Content.Get();
    if ((!content || !content->Rect()) && !warnedNoContent) {
        warnedNoContent = true;
        LogError("scroll view \"" + Object().Path() + "\": Content is not set to an interface object with a rectangle; it cannot scroll");
    }
}

void ScrollRect::OnDisable() {
    // Clears the drag and the speed, so the view does not resume an old movement when enabled
    // again.
    dragging = false;
    velocity = {};
    if (UiSystem* ui = UiSystem::Of(GetRuntime())) ui->RemoveScrollRect(*this);
}

void ScrollRect::Describe(TypeBuilder<ScrollRect>& t) {
    t.Field("Content", &ScrollRect::Content);
    t.Field("Viewport", &ScrollRect::Viewport);
    t.Field("Horizontal", &ScrollRect::Horizontal);
    t.Field("Vertical", &ScrollRect::Vertical);
    t.Field("Elasticity", &ScrollRect::Elasticity);
    t.Field("Inertia", &ScrollRect::Inertia);
    t.Field("DecelerationRate", &ScrollRect::DecelerationRate);
    t.Field("ScrollSensitivity", &ScrollRect::ScrollSensitivity);
    t.Field("OnValueChanged", &ScrollRect::OnValueChanged);
}

}  // namespace engine
