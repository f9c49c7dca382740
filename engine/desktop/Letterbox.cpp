/*
 * Fits the canvas into a target once, in the constructor; the conversions then only apply the
 * stored scale and offset and flip the y axis.
 */
#include "engine/desktop/Letterbox.h"

#include <algorithm>

namespace engine::desktop {

Letterbox::Letterbox(float width, float height) {
    // Negated comparisons also catch NaN, and scale then stays 0.
    if (!(width > 0.0f) || !(height > 0.0f)) {
        viewport = {std::max(width, 0.0f) * 0.5f, std::max(height, 0.0f) * 0.5f, 0.0f, 0.0f};
        return;
    }
    // For 1600x1200 the width decides: scale 0.833, canvas 1600x900, with 150 left above and
    // below.
    scale = std::min(width / CANVAS_WIDTH, height / CANVAS_HEIGHT);
    float w = CANVAS_WIDTH * scale, h = CANVAS_HEIGHT * scale;
    viewport = {(width - w) * 0.5f, (height - h) * 0.5f, w, h};
}

Vec2 Letterbox::ToCanvas(Vec2 target) const {
    if (scale <= 0.0f) return {CANVAS_WIDTH * 0.5f, CANVAS_HEIGHT * 0.5f};
    return {(target.x - viewport.x) / scale, CANVAS_HEIGHT - (target.y - viewport.y) / scale};
}

Vec2 Letterbox::ToTarget(Vec2 canvas) const {
    return {viewport.x + canvas.x * scale, viewport.y + (CANVAS_HEIGHT - canvas.y) * scale};
}

engine::Rect Letterbox::ToTarget(const engine::Rect& canvas) const {
    // With y up, the top edge is y + height.
    Vec2 topLeft = ToTarget(Vec2{canvas.x, canvas.y + canvas.height});
    return {topLeft.x, topLeft.y, canvas.width * scale, canvas.height * scale};
}

}  // namespace engine::desktop
