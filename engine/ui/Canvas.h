#pragma once
// The root of a screen-space interface. The canvas covers the 1920x1080 reference
// canvas (canvas pixels, origin bottom left, y up, the space of Input's positions),
// whatever the window's real size; the drawing side scales it to the window.
//
// Layout: an object under a canvas with a RectTransform takes the rectangle
// RectTransform::Resolve(parent's rectangle); one without a RectTransform takes its
// parent's rectangle. The object's local position is added as an offset in canvas
// pixels (so moving an interface object with SetLocalPosition/Translate moves it and
// its children on screen); rotation and scale of interface objects are ignored.
// Canvases draw in SortOrder (higher on top; equal orders in scene order); within a
// canvas, children draw over their parent and later siblings over earlier ones.
// Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

class SceneObject;

class Canvas : public Component {
public:
    static constexpr float REFERENCE_WIDTH = 1920.0f;
    static constexpr float REFERENCE_HEIGHT = 1080.0f;

    int SortOrder = 0;

    // The rectangle of the whole canvas: (0, 0, 1920, 1080).
    [[nodiscard]] static engine::Rect CanvasRect() { return {0.0f, 0.0f, REFERENCE_WIDTH, REFERENCE_HEIGHT}; }
    // The screen rectangle of an interface object (the canvas rectangle for the
    // canvas itself, and for an object under no canvas).
    [[nodiscard]] static engine::Rect RectOf(const SceneObject& object);
    // The rectangle a child with this layout gets inside parentRect (offset included).
    [[nodiscard]] static engine::Rect ChildRect(const SceneObject& child, const engine::Rect& parentRect);
    // The nearest canvas at or above object, or nullptr.
    [[nodiscard]] static Canvas* Of(const SceneObject& object);

    void OnEnable() override;
    void OnDisable() override;

    static void Describe(TypeBuilder<Canvas>& t);
};

// Clips the drawing and the hit tests of its object's children to its rectangle
// (a scroll view's viewport).
class RectMask : public Component {
public:
    static void Describe(TypeBuilder<RectMask>&) {}
};

}  // namespace engine
