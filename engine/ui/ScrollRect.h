#pragma once
// A scroll view: Content, a child rectangle larger than the Viewport (its own object
// when unset), moves inside it. The content moves by pointer drag (along the enabled
// axes), by the mouse wheel over it (ScrollSensitivity canvas pixels per notch), and
// coasts after a drag with Inertia. Past either end it follows the pointer with
// growing resistance and springs back when let go (Elasticity: seconds to settle).
// It moves the content's RectTransform::AnchoredPosition. The wheel can push the
// content at most one notch past an end, from where it springs back.
//
// Normalised position, per axis: VerticalNormalizedPosition is 1 with the content's
// top at the viewport's top, 0 with its bottom at the viewport's bottom, below 0 while
// pulled past the bottom and above 1 past the top (horizontal: 0 left end, 1 right
// end). Content that fits in the viewport rests at 1 (vertical) / 0 (horizontal) and
// reports pulls as the pulled distance over the viewport size, so pulling a short list
// past its end still reads below 0. OnValueChanged(position) is raised once per frame
// in which the position changed (by input, the spring, inertia, code, or content
// resizing), not for the initial position.
//
// Runs on real time: it scrolls while the game is frozen. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/ui/ListenerList.h"

namespace engine {

class ScrollRect : public Component {
public:
    ObjectHandle Content;
    ObjectHandle Viewport;
    bool Horizontal = false;
    bool Vertical = true;
    float Elasticity = 0.1f;
    bool Inertia = true;
    float DecelerationRate = 0.135f;   // velocity kept after one second of coasting
    float ScrollSensitivity = 40.0f;
    ListenerList<Vec2> OnValueChanged;

    [[nodiscard]] Vec2 NormalizedPosition() const;
    [[nodiscard]] float VerticalNormalizedPosition() const { return NormalizedPosition().y; }
    [[nodiscard]] float HorizontalNormalizedPosition() const { return NormalizedPosition().x; }
    // Moves the content to this position (0..1 inside the ends) and stops its motion.
    void SetVerticalNormalizedPosition(float value);
    void SetHorizontalNormalizedPosition(float value);
    [[nodiscard]] bool IsDragging() const { return dragging; }
    [[nodiscard]] Vec2 Velocity() const { return velocity; }

    // Driven by the interface event system, in canvas pixels.
    void BeginDrag(Vec2 pointer);
    void Drag(Vec2 pointer);
    void EndDrag();
    void Scroll(float notches);
    // Spring, inertia and the change report for one frame of dt real seconds.
    void UpdateMotion(float dt);

    void OnEnable() override;
    void OnDisable() override;

    static void Describe(TypeBuilder<ScrollRect>& t);

private:
    struct Bounds {
        engine::Rect View;
        engine::Rect Content;   // padded to at least the view's size
        bool Valid = false;
    };
    [[nodiscard]] Bounds GetBounds() const;
    // How far the content must move to be back inside the view (0 when inside).
    [[nodiscard]] Vec2 OutOfBounds(const Bounds& b) const;
    void MoveContent(Vec2 delta);
    void Report();

    bool dragging = false;
    Vec2 dragStartPointer{};
    Vec2 dragStartPosition{};
    Vec2 lastDragPosition{};
    Vec2 velocity{};
    Vec2 lastReported{};
    bool reportedOnce = false;
    bool warnedNoContent = false;
};

}  // namespace engine
