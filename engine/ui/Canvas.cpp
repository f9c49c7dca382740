/*
 * Resolves interface rectangles from the canvas downwards and keeps enabled canvases registered
 * with the interface system.
 */
#include "engine/ui/Canvas.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/UiSystem.h"

namespace engine {

Rect Canvas::ChildRect(const SceneObject& child, const Rect& parentRect) {
    // The offset is added after the layout is resolved, so it also shifts whatever is laid out
    // inside this rectangle.
    Rect r = child.Rect() ? child.Rect()->Resolve(parentRect) : parentRect;
    Vec2 offset = child.LocalPosition();
    r.x += offset.x;
    r.y += offset.y;
    return r;
}

Rect Canvas::RectOf(const SceneObject& object) {
    // The recursion up the parents ends here; a canvas nested in another also starts again from
    // the full reference rectangle.
    if (object.GetComponent<Canvas>() || !object.Parent()) return CanvasRect();
    return ChildRect(object, RectOf(*object.Parent()));
}

Canvas* Canvas::Of(const SceneObject& object) { return object.GetComponentInParent<Canvas>(); }

void Canvas::OnEnable() {
    if (UiSystem* ui = UiSystem::Of(GetRuntime())) {
        ui->AddCanvas(*this);
        return;
    }
    // Shared by all canvases, so a missing system is logged once per run.
    static bool warned = false;
    if (!warned) {
        warned = true;
        LogError("canvas \"" + Object().Path() + "\": the interface system is not installed (InstallUi), so it gets no pointer events");
    }
}

void Canvas::OnDisable() {
    if (UiSystem* ui = UiSystem::Of(GetRuntime())) ui->RemoveCanvas(*this);
}

void Canvas::Describe(TypeBuilder<Canvas>& t) { t.Field("SortOrder", &Canvas::SortOrder); }

}  // namespace engine
