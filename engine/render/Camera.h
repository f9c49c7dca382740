#pragma once
// An orthographic 2D camera. The camera object's world position is the centre of the
// view; OrthographicSize is half the view's height in world units, and the width
// follows the 1920x1080 reference canvas (16:9). BackgroundColor fills the frame
// before anything is drawn. A BackgroundColor that is not opaque is also a tint of the
// scenery: once the sprites of Order BACKDROP_ORDER and below (the backgrounds) are
// drawn, the colour is laid over the whole view at its alpha, so the scenery takes
// the tint everywhere while the play drawn in front keeps its own colours.
//
// The main camera is the one on the object tagged "MainCamera", or else the first
// camera found in the scene. Screen positions are pixels of the reference canvas,
// origin at the bottom left, y up, the same space as Input. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

class Runtime;

class Camera : public Component {
public:
    static constexpr float REFERENCE_WIDTH = 1920.0f;
    static constexpr float REFERENCE_HEIGHT = 1080.0f;
    // Sprites of this Order and below are the backdrop that a translucent
    // BackgroundColor tints.
    static constexpr int BACKDROP_ORDER = -100;

    engine::Color BackgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
    float OrthographicSize = 5.0f;

    // The main camera of the runtime's scene, or nullptr when there is none.
    [[nodiscard]] static Camera* Main(const Runtime& runtime);

    // World units per reference-canvas pixel is 2*OrthographicSize/1080.
    [[nodiscard]] float PixelsPerUnit() const;
    [[nodiscard]] Vec2 WorldToScreen(Vec2 world) const;
    [[nodiscard]] Vec2 ScreenToWorld(Vec2 screen) const;
    // The visible world rectangle.
    [[nodiscard]] engine::Rect ViewRect() const;

    static void Describe(TypeBuilder<Camera>& t);
};

}  // namespace engine
