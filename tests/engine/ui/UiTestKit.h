#pragma once
// A headless runtime with the interface installed, and helpers that lay out
// interface objects and press the pointer like a player would.

#include <memory>
#include <string>

#include "engine/core/Input.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiComponents.h"

namespace uitest {

inline std::unique_ptr<engine::Runtime> MakeRuntime() {
    engine::RegisterUiComponents();
    engine::RuntimeOptions options;
    options.ContentDir = ENGINE_FIXTURES_DIR "/content";
    auto runtime = std::make_unique<engine::Runtime>(options);
    engine::InstallUi(*runtime);
    return runtime;
}

inline engine::SceneObject& MakeCanvas(engine::Runtime& rt, std::string name = "Canvas", int sortOrder = 0) {
    engine::SceneObject& o = rt.CreateObject(std::move(name));
    o.AddComponentWith<engine::Canvas>([&](engine::Canvas& c) { c.SortOrder = sortOrder; });
    return o;
}

// An object whose rectangle is (x, y, w, h) relative to its parent's lower-left corner.
inline engine::SceneObject& MakeBox(engine::Runtime& rt, std::string name, engine::SceneObject& parent, float x, float y,
                                    float w, float h) {
    engine::SceneObject& o = rt.CreateObject(std::move(name), &parent);
    engine::RectTransform& r = o.EnsureRect();
    r.AnchorMin = r.AnchorMax = {0.0f, 0.0f};
    r.Pivot = {0.0f, 0.0f};
    r.AnchoredPosition = {x, y};
    r.SizeDelta = {w, h};
    return o;
}

// MakeBox with an Image that catches pointers.
inline engine::SceneObject& MakePanel(engine::Runtime& rt, std::string name, engine::SceneObject& parent, float x,
                                      float y, float w, float h) {
    engine::SceneObject& o = MakeBox(rt, std::move(name), parent, x, y, w, h);
    o.AddComponent<engine::Image>();
    return o;
}

// One frame with these touches.
inline void Touch(engine::Runtime& rt, std::initializer_list<engine::Touch> touches) {
    for (const engine::Touch& t : touches) rt.NextInput().Touches.push_back(t);
    rt.RunFrame();
}

inline engine::Touch Finger(int id, engine::Vec2 at, engine::TouchPhase phase) { return {id, at, {}, phase}; }

// A press in one frame and a release in the next, at the same point.
inline void Tap(engine::Runtime& rt, engine::Vec2 at, int finger = 0) {
    Touch(rt, {Finger(finger, at, engine::TouchPhase::Began)});
    Touch(rt, {Finger(finger, at, engine::TouchPhase::Ended)});
}

}  // namespace uitest
