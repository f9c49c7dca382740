#pragma once
// Maps the 1920x1080 reference canvas onto a window or render target of any size:
// the canvas is scaled uniformly to fit (the largest scale at which all of it shows)
// and centred, with bars on the two sides that are left over (letterbox or
// pillarbox).
//
// Two spaces: target pixels (the window's points for input, the renderer's output
// pixels for drawing; origin top left, y down) and canvas pixels (origin bottom left,
// y up, the space of Input and Canvas). Plain value type, any thread.

#include "engine/core/Math.h"

namespace engine::desktop {

class Letterbox {
public:
    static constexpr float CANVAS_WIDTH = 1920.0f;
    static constexpr float CANVAS_HEIGHT = 1080.0f;

    // A target of width x height pixels; a target with no area gets scale 0 and maps
    // every point to the canvas centre.
    Letterbox(float width, float height);

    // Target pixels per canvas pixel.
    [[nodiscard]] float Scale() const { return scale; }
    // The canvas's rectangle in target pixels (x, y is its top-left corner).
    [[nodiscard]] engine::Rect Viewport() const { return viewport; }

    // A target point (y down) to canvas pixels (y up). Points on the bars map outside
    // 0..1920 x 0..1080, so a drag that leaves the canvas keeps its distance.
    [[nodiscard]] Vec2 ToCanvas(Vec2 target) const;
    // A canvas point (y up) to target pixels (y down).
    [[nodiscard]] Vec2 ToTarget(Vec2 canvas) const;
    // A canvas rectangle (lower-left corner, y up) to a target rectangle (top-left, y down).
    [[nodiscard]] engine::Rect ToTarget(const engine::Rect& canvas) const;

private:
    float scale = 0.0f;
    engine::Rect viewport{};
};

}  // namespace engine::desktop
