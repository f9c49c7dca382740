/*
 * Picks the camera to use and converts between world units and reference-canvas pixels. Both
 * conversions and the view rectangle take their scale from PixelsPerUnit and their centre from the
 * object's position, so they agree with each other and ScreenToWorld undoes WorldToScreen up to
 * rounding.
 */
#include "engine/render/Camera.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace engine {

Camera* Camera::Main(const Runtime& runtime) {
    if (SceneObject* tagged = runtime.FindWithTag("MainCamera"))
        if (auto* camera = tagged->GetComponent<Camera>(); camera && camera->IsActiveAndEnabled()) return camera;
    Camera* first = nullptr;
    runtime.ForEachObject([&](SceneObject& o) {
        // The walk is not cut short here, so once a camera is found the remaining objects are
        // passed over.
        if (first || !o.ActiveInHierarchy()) return;
        if (auto* camera = o.GetComponent<Camera>(); camera && camera->Enabled()) first = camera;
    });
    return first;
}

float Camera::PixelsPerUnit() const {
    // A size of 0 or less would divide by zero; such a camera sees a single point.
    float size = OrthographicSize > 1e-6f ? OrthographicSize : 1e-6f;
    return REFERENCE_HEIGHT / (2.0f * size);
}

Vec2 Camera::WorldToScreen(Vec2 world) const {
    Vec2 centre = Object().Position();
    float ppu = PixelsPerUnit();
    // With OrthographicSize 5 the scale is 1080 / 10 = 108, so a point 2 units right of the centre
    // lands at x = 216 + 960 = 1176.
    return {(world.x - centre.x) * ppu + REFERENCE_WIDTH * 0.5f, (world.y - centre.y) * ppu + REFERENCE_HEIGHT * 0.5f};
}

Vec2 Camera::ScreenToWorld(Vec2 screen) const {
    Vec2 centre = Object().Position();
    float ppu = PixelsPerUnit();
    return {(screen.x - REFERENCE_WIDTH * 0.5f) / ppu + centre.x, (screen.y - REFERENCE_HEIGHT * 0.5f) / ppu + centre.y};
}

engine::Rect Camera::ViewRect() const {
    float ppu = PixelsPerUnit();
    float w = REFERENCE_WIDTH / ppu, h = REFERENCE_HEIGHT / ppu;
    Vec2 centre = Object().Position();
    return {centre.x - w * 0.5f, centre.y - h * 0.5f, w, h};
}

void Camera::Describe(TypeBuilder<Camera>& t) {
    t.Field("BackgroundColor", &Camera::BackgroundColor);
    t.Field("OrthographicSize", &Camera::OrthographicSize);
}

}  // namespace engine
