#pragma once
// A pointer click delivered to OnClick. The click bubbles from the object hit to the
// nearest ancestor (itself included) with a component that handles clicks.

#include "engine/core/Math.h"

namespace engine {

class SceneObject;

struct PointerEvent {
    SceneObject* Hit = nullptr;  // the object under the pointer (may be a child of the handler)
    Vec2 Position{};             // screen pixels of the reference canvas, y up
    int FingerId = -1;           // -1 for the mouse or an injected click
    bool Used = false;           // a handler may mark it used
};

}  // namespace engine
